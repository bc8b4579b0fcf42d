/*
 * Builds and keeps up to date the counter's header widget. The constructor creates the logo, the
 * title, a sideways-scrolling area of figure pills led by a hidden refused-documents button, a row
 * of action buttons and the account menu, wires each to PosScreenState, and ends with sync().
 * sync() copies the state's values into the pills, buttons and menu entries, then calls place().
 * place() chooses the wide or narrow arrangement from the current width, picks full or compact
 * actions and hands the figures' area to placeMetrics(). A pill that asks for a new layout
 * triggers place() again on the next event-loop turn, unless the request comes while place()
 * itself is running.
 */
#include "retail/pos_header.h"

#include "cash_register/cash_register_flow.h"
#include "core/value_helpers.h"
#include "printing/voucher_printer.h"
#include "retail/offline_window_text.h"
#include "retail/pos_screen_state.h"
#include "retail/quotations_history_dialog.h"
#include "sales/refused_documents_dialog.h"
#include "sales/refused_documents_state.h"
#include "sales/sales_history_dialog.h"
#include "ui/icons.h"
#include "ui/metric_pill.h"
#include "ui/popup_menu.h"
#include "ui/printer_dialog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScroller>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace tarvo {

namespace {

// "Abrir cajon": the drawer pulse alone, and what became of it as the cart's notice.
QCoro::Task<> openDrawerFromMenu(std::shared_ptr<VoucherPrinter> printer,
                                 QPointer<PosScreenState> state) {
    // The printer is held by the shared_ptr parameter in the coroutine frame, so it stays alive
    // across the suspension until the result arrives.
    auto opening = printer->openDrawer();
    const DrawerResult result = co_await std::move(opening);
    // The QPointer turns null if the screen state was destroyed while the pulse was pending; the
    // result is then dropped without a notice.
    if (state) {
        state->showCartNotice(result.message, result.opened ? notice::success : notice::error);
    }
}

// Narrow height: logo at 6 to 46, actions at 52 to 100 and figures at 108 to 158 add up to 164.
// Wide height: the figures' area gets 84 - 16 = 68, exactly two compact lines of 32 plus a gap of
// 4.
constexpr int kNarrowHeight = 164;
constexpr int kWideHeight = 84;
// Six full buttons take 6 * 112 + 5 * 8 = 712, more than the 704 cap in place(), so in the wide
// layout all six shown always go compact.
constexpr int kActionWidth = 112;
constexpr int kActionHeight = 48;
constexpr int kActionGap = 8;
// Six compact buttons take 6 * 72 + 5 * 6 = 462.
constexpr int kCompactActionWidth = 72;
constexpr int kCompactActionHeight = 64;
constexpr int kCompactActionGap = 6;
constexpr int kMetricGap = 8;
constexpr int kCompactMetricGap = 6;
// Below this width the logo's box is only as wide as the logo (90) instead of 164.
constexpr int kFullLogoFrom = 1280;

// Returns the scroll area and hands back its row layout through the out-parameter. Scroll bars
// stay off, so the row only scrolls by the drag gesture grabbed on its viewport.
QScrollArea* horizontalRow(const QString& name, QWidget* parent, QHBoxLayout** layout) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the area's size here; the figures' area (below) does not, because
    // placeMetrics() sizes its content itself.
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(name + QStringLiteral("Content"));
    // An ID selector, so the transparent background applies to the content widget only and not to
    // the buttons inside it.
    content->setStyleSheet(QStringLiteral("#%1Content { background: transparent; }").arg(name));
    *layout = new QHBoxLayout(content);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(8);
    area->setWidget(content);
    return area;
}

// The third argument is the padding: compact buttons, with the label under the icon, get 4px on
// top. These values must stay in step with the sizes that setCompactActions() applies.
QString actionStyle(bool compact) {
    return QStringLiteral(
               "QToolButton { background: white; border: 1px solid rgba(0,0,0,28); "
               "border-radius: 8px; color: %1; padding: %3; } "
               "QToolButton:pressed { background: %2; } "
               "QToolButton:disabled { color: rgba(0,0,0,90); } "
               "QToolButton::menu-indicator { image: none; width: 0; }")
        .arg(ui::color(ui::colors::onSurface).name(), ui::color(ui::colors::page).name(),
             compact ? QStringLiteral("4px 2px 2px 2px") : QStringLiteral("0 6px"));
}

// Every button starts in its full form (label beside the icon); setCompactActions() switches size,
// font and style together.
QToolButton* actionButton(const QString& iconName, const QString& label, const QString& name,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(label);
    button->setIcon(ui::icon(iconName, ui::color(ui::colors::onSurface), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(kActionWidth, kActionHeight);
    button->setFont(ui::appFont(14, QFont::Bold));
    button->setStyleSheet(actionStyle(false));
    return button;
}

}  // namespace

PosHeader::PosHeader(PosScreenState& state, QWidget* parent) : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("posHeader"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#posHeader { background: white; border-bottom: 1px solid "
                       "rgba(0,0,0,20); }"));

    _logo = new QLabel(this);
    _logo->setObjectName(QStringLiteral("headerLogo"));
    _logo->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The title is shown only in the narrow layout; place() elides it to the width it is given
    // there.
    _title = new QLabel(QStringLiteral("TarvoPOS Zevuruzezuv"), this);
    _title->setObjectName(QStringLiteral("headerTitle"));
    _title->setFont(ui::appFont(18, QFont::ExtraBold));

    // The figures are placed by place(): in one line, or in two lines of compact pills. What a
    // very narrow window cannot show scrolls sideways under the finger.
    _metricsArea = new QScrollArea(this);
    _metricsArea->setObjectName(QStringLiteral("headerMetrics"));
    _metricsArea->setFrameShape(QFrame::NoFrame);
    _metricsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _metricsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not resizable: placeMetrics() gives the content its own width, which can exceed the area so
    // the extra scrolls under the finger.
    _metricsArea->setWidgetResizable(false);
    _metricsArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    _metricsContent = new QWidget;
    _metricsContent->setObjectName(QStringLiteral("headerMetricsContent"));
    _metricsContent->setStyleSheet(
        QStringLiteral("#headerMetricsContent { background: transparent; }"));
    _metricsArea->setWidget(_metricsContent);
    _metricsArea->viewport()->setAutoFillBackground(false);
    // With scroll bars off, a left-button drag on the viewport is the only way to scroll the
    // figures.
    QScroller::grabGesture(_metricsArea->viewport(), QScroller::LeftMouseButtonGesture);
    _salesToday = new ui::MetricPill(QStringLiteral("receipt"), QStringLiteral("Ventas hoy"));
    _salesToday->setObjectName(QStringLiteral("metricSalesToday"));
    _totalToday = new ui::MetricPill(QStringLiteral("payments"), QStringLiteral("Total hoy"));
    _totalToday->setObjectName(QStringLiteral("metricTotalToday"));
    _cartCount = new ui::MetricPill(QStringLiteral("shopping_cart"), QStringLiteral("Carrito"));
    _cartCount->setObjectName(QStringLiteral("metricCart"));
    _offline = new ui::MetricPill(QStringLiteral("cloud_off"), QStringLiteral("Offline"));
    _offline->setObjectName(QStringLiteral("metricOffline"));
    _pending = new ui::MetricPill(QStringLiteral("cloud_sync"), QStringLiteral("Pendientes"));
    _pending->setObjectName(QStringLiteral("metricPending"));
    _register = new ui::MetricPill(QStringLiteral("lock"), QStringLiteral("Caja"));
    _register->setObjectName(QStringLiteral("metricCashRegister"));
    // This order is the display order (the register before offline and pending), not the order of
    // creation.
    _metrics = {_salesToday, _totalToday, _cartCount, _register, _offline, _pending};
    for (auto* pill : _metrics) {
        pill->setParent(_metricsContent);
        // A figure that gets longer (a day's total) is placed again with its new width.
        pill->installEventFilter(this);
    }
    // An alert: first among the figures, where no width of the header hides it; placed with
    // them by placeMetrics().
    _refused = new QToolButton(_metricsContent);
    _refused->setObjectName(QStringLiteral("refusedDocumentsButton"));
    _refused->setIcon(ui::icon(QStringLiteral("error"), Qt::white, 22));
    _refused->setIconSize(QSize(22, 22));
    _refused->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _refused->setFont(ui::appFont(15, QFont::Bold));
    _refused->setCursor(Qt::PointingHandCursor);
    _refused->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: %1; color: white; border: none; border-radius: 10px; "
            "padding: 0 14px 0 10px; } QToolButton:pressed { background: %2; }")
            .arg(ui::color(ui::colors::brandRed).name(),
                 ui::color(ui::colors::brandRedPressed).name()));
    // Stays hidden until sync() finds at least one refused document.
    _refused->hide();

    QHBoxLayout* actions = nullptr;
    // horizontalRow() always fills actions, so it is non-null from here on.
    _actionsArea = horizontalRow(QStringLiteral("headerActions"), this, &actions);
    auto* tables = actionButton(QStringLiteral("table_restaurant"), QStringLiteral("Mesas"),
                                QStringLiteral("openTablesButton"), this);
    auto* sales = actionButton(QStringLiteral("receipt"), QStringLiteral("Ventas"),
                               QStringLiteral("salesButton"), this);
    _quotations = actionButton(QStringLiteral("request_quote"), QStringLiteral("Cotizar"),
                               QStringLiteral("quotationsButton"), this);
    auto* printer = actionButton(QStringLiteral("print"), QStringLiteral("Impresora"),
                                 QStringLiteral("printerButton"), this);
    auto* refresh = actionButton(QStringLiteral("refresh"), QStringLiteral("Actualizar"),
                                 QStringLiteral("refreshButton"), this);
    auto* account = actionButton(QStringLiteral("account"), QStringLiteral("Cuenta"),
                                 QStringLiteral("accountButton"), this);
    account->setToolTip(QStringLiteral("Cuenta"));
    // The display order of the buttons; among them sync() hides or shows only _quotations.
    _actions = {tables, sales, _quotations, printer, refresh, account};
    for (auto* button : _actions) actions->addWidget(button);
    // Keeps the buttons left-aligned when the row is wider than they are, as in the narrow layout
    // where it spans the full width.
    actions->addStretch(1);
    QScroller::grabGesture(_actionsArea->viewport(), QScroller::LeftMouseButtonGesture);

    _accountMenu = new QMenu(account);
    _accountMenu->setObjectName(QStringLiteral("accountMenu"));
    _accountMenu->setFont(ui::appFont(15));
    // A disabled entry serves only as a label; sync() keeps its text current.
    _userEntry = _accountMenu->addAction(_state.session().userName);
    _userEntry->setEnabled(false);
    _accountMenu->addSeparator();
    _cashRegisterEntry = _accountMenu->addAction(QStringLiteral("Abrir caja"));
    _cashRegisterEntry->setData(QStringLiteral("cash_register"));
    _cashRegisterEntry->setObjectName(QStringLiteral("cashRegisterAction"));
    QAction* drawerEntry = _accountMenu->addAction(QStringLiteral("Abrir cajon"));
    drawerEntry->setData(QStringLiteral("open_drawer"));
    drawerEntry->setObjectName(QStringLiteral("openDrawerAction"));
    QAction* syncEntry = _accountMenu->addAction(QStringLiteral("Sincronizar"));
    syncEntry->setData(QStringLiteral("sync"));
    syncEntry->setObjectName(QStringLiteral("syncAction"));
    _accountMenu->addSeparator();
    QAction* logout = _accountMenu->addAction(QStringLiteral("Cerrar sesion"));
    logout->setData(QStringLiteral("logout"));
    logout->setObjectName(QStringLiteral("logoutAction"));
    // Opened inside the window, towards the left from the window's right edge.
    connect(account, &QToolButton::clicked, this,
            [this, account] { ui::popupMenu(_accountMenu, account); });

    connect(tables, &QToolButton::clicked, this, [this] { _state.openTables(); });
    connect(refresh, &QToolButton::clicked, this, [this] { _state.refresh(); });
    // Asks first when documents still wait to be sent (the shell shows the question).
    connect(logout, &QAction::triggered, this, [this] { _state.till().requestLogout(); });
    connect(_refused, &QToolButton::clicked, this, &PosHeader::openRefusedDocuments);
    // Not waited for; it never fails and a run already under way makes it return at once.
    connect(syncEntry, &QAction::triggered, this, [this] { _state.syncPendingOffline(); });
    connect(_cashRegisterEntry, &QAction::triggered, this,
            [this] { _state.cashRegisterFlow().openCashRegisterMenu(); });
    // Not waited for; it never fails.
    connect(drawerEntry, &QAction::triggered, this,
            [this] { openDrawerFromMenu(_state.till().printer(), &_state); });
    connect(printer, &QToolButton::clicked, this, [this] {
        // A child of this screen: it goes with the screen (and the session) at logout.
        auto* dialog = new ui::PrinterDialog(_state.printer(), this, _printerPreferences);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    // The lists belong to this screen (not the window), so they go with the screen and its
    // printer; each deletes itself once closed and its last print has ended.
    connect(sales, &QToolButton::clicked, this, [this] {
        auto* dialog = new SalesHistoryDialog(_state.api(), _state.printer(), this);
        // Once the list closes, the day's figures are requested again so the header can show what
        // changed.
        connect(dialog, &QDialog::finished, this, [this] {
            // Started without waiting; it never fails.
            _state.refreshSummary();
        });
        dialog->open();
    });
    connect(_quotations, &QToolButton::clicked, this, [this] {
        auto* dialog = new QuotationsHistoryDialog(_state.api(), _state.printer(), this);
        connect(dialog, &QDialog::finished, this, [this] { _state.focusSearch(true); });
        dialog->open();
    });

    sync();
}

// Also the target of the refused-documents button's clicked signal.
void PosHeader::openRefusedDocuments() {
    // A child of this screen: it goes with the screen at logout, before the till.
    auto* dialog = new RefusedDocumentsDialog(_state.till(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { _state.focusSearch(); });
    dialog->open();
}

// Safe to call repeatedly: every value is read afresh from the state, and the layout is redone at
// the end.
void PosHeader::sync() {
    const auto& summary = _state.summary();
    // Without a summary both day figures show zero.
    _salesToday->setValue(QString::number(summary ? summary->totalSales : 0));
    _totalToday->setValue(formatClp(summary ? summary->totalAmount : 0));
    _cartCount->setValue(QString::number(_state.cartCount()));
    _offline->setVisible(_state.offline());
    // The offline pill's texts change only while offline; when it is shown again they are set anew
    // before it becomes visible.
    if (_state.offline()) {
        // The cashier sees how much waits and how long selling offline may still go on.
        const auto left = _state.offlineTimeLeft();
        const QString window = offlineWindowText(left);
        // For 41 h 30 min left this reads "Offline, cierra en 41 h"; with no known time left it is
        // just "Offline".
        _offline->setLabel(window.isEmpty() ? QStringLiteral("Offline")
                                            : QStringLiteral("Offline, ") + window);
        const auto oldest = _state.oldestPendingAge();
        _offline->setValue(pendingQueueText(_state.pendingCount(), oldest));
        _offline->setToolTip(offlineSummaryText(_state.pendingCount(), left, oldest));
        // Yellow below four hours left, and also once the window has closed, as the time left is
        // then negative.
        _offline->setAccent(offlineWindowWarns(left)
                                ? std::optional<QColor>(QColor::fromRgba(ui::colors::brandYellow))
                                : std::nullopt);
    }
    _pending->setValue(QString::number(_state.pendingCount()));
    // Never shown together with the offline pill, which already carries the count.
    _pending->setVisible(!_state.offline() && _state.pendingCount() > 0);
    const int refused = _state.till().refusedCount();
    _refused->setVisible(refused > 0);
    if (refused > 0) {
        _refused->setText(refusedDocumentsButtonText(refused));
        // For 3 refused documents: "El servidor rechazo 3 documentos. Toca para revisarlos."
        _refused->setToolTip(QStringLiteral("El servidor rechazo %1. Toca para revisarlos.")
                                 .arg(refused == 1 ? QStringLiteral("1 documento")
                                                   : QStringLiteral("%1 documentos").arg(refused)));
    }
    // Hiding this button changes the count that place() uses for the actions' width.
    _quotations->setVisible(_state.settings().quotationsEnabled);
    _userEntry->setText(_state.session().userName);
    // The register entry's label and whether it can be chosen come from the flow on each sync.
    const CashRegisterMenuEntry entry = _state.cashRegisterFlow().menuEntry();
    _cashRegisterEntry->setText(entry.label);
    _cashRegisterEntry->setEnabled(entry.enabled);
    // The register's state as the till knows it: a closed register calls for attention.
    const bool open = _state.cashRegisterOpen();
    _register->setValue(open ? QStringLiteral("Abierta") : QStringLiteral("Cerrada"));
    _register->setIcon(open ? QStringLiteral("point_of_sale_open") : QStringLiteral("lock"));
    _register->setAccent(open ? std::nullopt
                              : std::optional<QColor>(QColor::fromRgba(ui::colors::brandYellow)));
    _register->setToolTip(open ? QStringLiteral("Caja abierta") : QStringLiteral("Caja cerrada"));
    // Figures come and go (offline, pending) and change width: they are placed again.
    place();
}

// Uses isHidden() rather than isVisible(), so the count is right even before the header itself is
// on screen.
std::vector<QWidget*> PosHeader::shownActions() const {
    std::vector<QWidget*> shown;
    for (QToolButton* button : _actions) {
        if (!button->isHidden()) shown.push_back(button);
    }
    return shown;
}

std::vector<ui::MetricPill*> PosHeader::shownMetrics() const {
    std::vector<ui::MetricPill*> shown;
    for (ui::MetricPill* pill : _metrics) {
        if (!pill->isHidden()) shown.push_back(pill);
    }
    return shown;
}

// Restyles every button, hidden ones too, so one shown later already matches the current form.
void PosHeader::setCompactActions(bool compact) {
    _compactActions = compact;
    for (QToolButton* button : _actions) {
        button->setToolButtonStyle(compact ? Qt::ToolButtonTextUnderIcon
                                           : Qt::ToolButtonTextBesideIcon);
        button->setFixedSize(compact ? kCompactActionWidth : kActionWidth,
                             compact ? kCompactActionHeight : kActionHeight);
        button->setFont(ui::appFont(compact ? 12 : 14, QFont::Bold));
        button->setStyleSheet(actionStyle(compact));
    }
    // The cast relies on horizontalRow() having put a QHBoxLayout on the area's content.
    auto* row = static_cast<QHBoxLayout*>(_actionsArea->widget()->layout());
    row->setSpacing(compact ? kCompactActionGap : kActionGap);
}

// width and height are those of the figures' area. Compact lines are used only when one full line
// does not fit and the height holds two: 68 in the wide layout qualifies, 50 in the narrow one
// never does, so there the single line just scrolls.
void PosHeader::placeMetrics(int width, int height) {
    const std::vector<ui::MetricPill*> pills = shownMetrics();
    // The refused documents' button leads: as high as the pills' line (both lines when they
    // take two), never scrolled behind them.
    int lead = 0;
    if (!_refused->isHidden()) {
        // The lead includes the gap after the button, which placeRefused() removes again for the
        // button's width.
        lead = _refused->sizeHint().width() + kMetricGap;
    }
    const auto placeRefused = [&](int buttonHeight) {
        if (lead > 0)
            _refused->setGeometry(0, (height - buttonHeight) / 2, lead - kMetricGap, buttonHeight);
    };
    int natural = lead;
    for (ui::MetricPill* pill : pills) natural += pill->preferredWidth(false);
    // Gaps are one fewer than the pills; the max keeps an empty list at zero instead of minus one
    // gap.
    natural += std::max<int>(0, static_cast<int>(pills.size()) - 1) * kMetricGap;
    // Two lines of compact pills need the full height of the wide row.
    _compactMetrics = natural > width && height >= 2 * 32 + 4;
    int contentWidth = width;
    if (!_compactMetrics) {
        placeRefused(50);
        int x = lead;
        for (ui::MetricPill* pill : pills) {
            pill->setCompact(false);
            const int pillWidth = pill->preferredWidth(false);
            pill->setGeometry(x, (height - 50) / 2, pillWidth, 50);
            x += pillWidth + kMetricGap;
        }
        // Never narrower than the area; anything wider is reached by swiping.
        contentWidth = std::max(width, x - kMetricGap);
    } else {
        for (ui::MetricPill* pill : pills) pill->setCompact(true);
        placeRefused(2 * 32 + 4);
        // Fill the first line, then the second; a third never comes: what is left stays on the
        // second line, reachable by a swipe.
        std::vector<QRect> places;
        int x = lead;
        int line = 0;
        for (ui::MetricPill* pill : pills) {
            const int pillWidth = pill->preferredWidth(true);
            // x > lead keeps at least one pill on the first line even when it alone is too wide;
            // line == 0 allows only one wrap, so the second line simply grows past the width.
            if (x > lead && x + pillWidth > width && line == 0) {
                line = 1;
                x = lead;
            }
            // The QRect's y holds the line index, 0 or 1, not pixels; it is turned into pixels
            // below as top + line * 36 (32 high plus the gap of 4).
            places.emplace_back(x, line, pillWidth, 32);
            x += pillWidth + kCompactMetricGap;
            contentWidth = std::max(contentWidth, x - kCompactMetricGap);
        }
        const int lines = line + 1;
        // With one line in 68: (68 - 32) / 2 = 18; with two lines: (68 - 68) / 2 = 0.
        const int top = (height - (lines * 32 + (lines - 1) * 4)) / 2;
        for (std::size_t i = 0; i < pills.size(); ++i) {
            const QRect& place = places[i];
            pills[i]->setGeometry(place.x(), top + place.y() * 36, place.width(), 32);
        }
    }
    // The area is not widget-resizable, so the content's size must be set here for scrolling to
    // cover the pills.
    _metricsContent->resize(contentWidth, height);
}

// A pill posts a layout request when its size hint changes, such as a longer total. place() is
// deferred with a zero timer so it does not run inside the pill's own update, and requests while
// _placing is set are ignored. The timer is tied to this, so it is dropped if the header goes
// first; the event still reaches the pill.
bool PosHeader::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::LayoutRequest && !_placing &&
        std::find(_metrics.begin(), _metrics.end(), watched) != _metrics.end()) {
        QTimer::singleShot(0, this, [this] { place(); });
    }
    return QWidget::eventFilter(watched, event);
}

void PosHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PosHeader::place() {
    _placing = true;
    // The guard clears the flag whichever way place() returns.
    const auto done = qScopeGuard([this] { _placing = false; });
    const int width = this->width();
    _wide = width >= kWideFrom;
    const int height = _wide ? kWideHeight : kNarrowHeight;
    // The height is set only when it changes, so a repeated place() does not ask the parent layout
    // for another pass.
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    const QPixmap logo(QStringLiteral(":/assets/images/tarvopos_logo.png"));
    constexpr int margin = 12;
    const int count = static_cast<int>(shownActions().size());
    if (_wide) {
        // The logo's box is 164 wide from 1280, otherwise 90.
        const int logoWidth = width >= kFullLogoFrom ? 164 : 90;
        _logo->setPixmap(logo.scaled(logoWidth, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _logo->setGeometry(margin, 12, logoWidth, 60);
        _title->hide();
        // The actions get up to 0.52 of the width (at most 704); when their full size does not
        // fit there, their compact form does.
        const int room = std::min(int(0.52 * width), 704);
        // With quotations hidden, five full buttons take 592, which fits once int(0.52 * width)
        // reaches 592, that is from width 1139; at 1024, room is 532 and six buttons go compact.
        const int full = count * kActionWidth + std::max(0, count - 1) * kActionGap;
        setCompactActions(full > room);
        const int actionsWidth = _compactActions ? count * kCompactActionWidth +
                                                       std::max(0, count - 1) * kCompactActionGap
                                                 : full;
        const int actionHeight = _compactActions ? kCompactActionHeight : kActionHeight;
        // The actions sit against the right margin and the figures fill what lies between the logo
        // and them. At width 1024 with six compact buttons: actionsLeft = 1024 - 12 - 462 = 550,
        // metricsLeft = 12 + 90 + 8 = 110, metricsWidth = 550 - 8 - 110 = 432.
        const int actionsLeft = width - margin - actionsWidth;
        const int metricsLeft = margin + logoWidth + 8;
        // Centred in the 84 row: compact buttons at (84 - 64) / 2 = 10, full ones at 18.
        _actionsArea->setGeometry(actionsLeft, (kWideHeight - actionHeight) / 2, actionsWidth,
                                  actionHeight);
        // The max keeps the width at zero when the actions leave no room.
        const int metricsWidth = std::max(0, actionsLeft - 8 - metricsLeft);
        _metricsArea->setGeometry(metricsLeft, 8, metricsWidth, kWideHeight - 16);
        placeMetrics(metricsWidth, kWideHeight - 16);
    } else {
        const int logoWidth = 150;
        _logo->setPixmap(logo.scaled(logoWidth, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _logo->setGeometry(margin, 6, logoWidth, 40);
        _title->show();
        const int titleLeft = margin + logoWidth + 8;
        _title->setGeometry(titleLeft, 6, std::max(0, width - titleLeft - margin), 40);
        // Elided to the width set just above, since the title's box changes with the window.
        _title->setText(QFontMetrics(_title->font())
                            .elidedText(QStringLiteral("TarvoPOS Zevuruzezuv"), Qt::ElideRight,
                                        _title->width()));
        // In the narrow layout the actions always keep their full form in a full-width row 48 high
        // that scrolls sideways.
        setCompactActions(false);
        _actionsArea->setGeometry(margin, 52, width - 2 * margin, 48);
        _metricsArea->setGeometry(margin, 108, width - 2 * margin, 50);
        placeMetrics(width - 2 * margin, 50);
    }
}

}  // namespace tarvo
