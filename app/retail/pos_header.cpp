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
#include "ui/printer_dialog.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>

#include <algorithm>

namespace tarvo {

namespace {

// "Abrir cajon": the drawer pulse alone, and what became of it as the cart's notice.
QCoro::Task<> openDrawerFromMenu(std::shared_ptr<VoucherPrinter> printer,
                                 QPointer<PosScreenState> state) {
    auto opening = printer->openDrawer();
    const DrawerResult result = co_await std::move(opening);
    if (state) {
        state->showCartNotice(result.message, result.opened ? notice::success : notice::error);
    }
}

constexpr int kNarrowHeight = 164;
constexpr int kWideHeight = 84;

QScrollArea* horizontalRow(const QString& name, QWidget* parent, QHBoxLayout** layout) {
    auto* area = new QScrollArea(parent);
    area->setObjectName(name);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(true);
    area->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto* content = new QWidget;
    content->setObjectName(name + QStringLiteral("Content"));
    content->setStyleSheet(QStringLiteral("#%1Content { background: transparent; }").arg(name));
    *layout = new QHBoxLayout(content);
    (*layout)->setContentsMargins(0, 0, 0, 0);
    (*layout)->setSpacing(8);
    area->setWidget(content);
    return area;
}

QToolButton* actionButton(const QString& iconName, const QString& label, const QString& name,
                          QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(label);
    button->setIcon(ui::icon(iconName, ui::color(ui::colors::onSurface), 22));
    button->setIconSize(QSize(22, 22));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFixedSize(112, 48);
    button->setFont(ui::appFont(14, QFont::Bold));
    button->setStyleSheet(
        QStringLiteral("QToolButton { background: white; border: 1px solid rgba(0,0,0,28); "
                       "border-radius: 8px; "
                       "color: %1; padding: 0 6px; } QToolButton:pressed { background: %2; } "
                       "QToolButton:disabled { color: rgba(0,0,0,90); } "
                       "QToolButton::menu-indicator { image: none; width: 0; }")
            .arg(ui::color(ui::colors::onSurface).name(), ui::color(ui::colors::page).name()));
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
    _title = new QLabel(QStringLiteral("TarvoPOS Zevuruzezuv"), this);
    _title->setObjectName(QStringLiteral("headerTitle"));
    _title->setFont(ui::appFont(18, QFont::ExtraBold));

    QHBoxLayout* metrics = nullptr;
    _metricsArea = horizontalRow(QStringLiteral("headerMetrics"), this, &metrics);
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
    // An alert: first in the row, where no width of the header hides it.
    _refused = new QToolButton(this);
    _refused->setObjectName(QStringLiteral("refusedDocumentsButton"));
    _refused->setIcon(ui::icon(QStringLiteral("error"), Qt::white, 22));
    _refused->setIconSize(QSize(22, 22));
    _refused->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _refused->setFixedHeight(50);
    _refused->setFont(ui::appFont(15, QFont::Bold));
    _refused->setCursor(Qt::PointingHandCursor);
    _refused->setStyleSheet(
        QStringLiteral(
            "QToolButton { background: %1; color: white; border: none; border-radius: 10px; "
            "padding: 0 14px 0 10px; } QToolButton:pressed { background: %2; }")
            .arg(ui::color(ui::colors::brandRed).name(),
                 ui::color(ui::colors::brandRedPressed).name()));
    _refused->hide();
    metrics->addWidget(_refused);
    for (auto* pill : {_salesToday, _totalToday, _cartCount, _offline, _pending})
        metrics->addWidget(pill);
    metrics->addStretch(1);

    QHBoxLayout* actions = nullptr;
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
    account->setPopupMode(QToolButton::InstantPopup);
    for (auto* button : {tables, sales, _quotations, printer, refresh, account})
        actions->addWidget(button);

    _accountMenu = new QMenu(account);
    _accountMenu->setObjectName(QStringLiteral("accountMenu"));
    _accountMenu->setFont(ui::appFont(15));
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
    account->setMenu(_accountMenu);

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

void PosHeader::openRefusedDocuments() {
    // A child of this screen: it goes with the screen at logout, before the till.
    auto* dialog = new RefusedDocumentsDialog(_state.till(), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this] { _state.focusSearch(); });
    dialog->open();
}

void PosHeader::sync() {
    const auto& summary = _state.summary();
    _salesToday->setValue(QString::number(summary ? summary->totalSales : 0));
    _totalToday->setValue(formatClp(summary ? summary->totalAmount : 0));
    _cartCount->setValue(QString::number(_state.cartCount()));
    _offline->setVisible(_state.offline());
    if (_state.offline()) {
        // The cashier sees how much waits and how long selling offline may still go on.
        const auto left = _state.offlineTimeLeft();
        const QString window = offlineWindowText(left);
        _offline->setLabel(window.isEmpty() ? QStringLiteral("Offline")
                                            : QStringLiteral("Offline, ") + window);
        const auto oldest = _state.oldestPendingAge();
        _offline->setValue(pendingQueueText(_state.pendingCount(), oldest));
        _offline->setToolTip(offlineSummaryText(_state.pendingCount(), left, oldest));
        _offline->setAccent(offlineWindowWarns(left)
                                ? std::optional<QColor>(QColor::fromRgba(ui::colors::brandYellow))
                                : std::nullopt);
    }
    _pending->setValue(QString::number(_state.pendingCount()));
    _pending->setVisible(!_state.offline() && _state.pendingCount() > 0);
    const int refused = _state.till().refusedCount();
    _refused->setVisible(refused > 0);
    if (refused > 0) {
        _refused->setText(refusedDocumentsButtonText(refused));
        _refused->setToolTip(QStringLiteral("El servidor rechazo %1. Toca para revisarlos.")
                                 .arg(refused == 1 ? QStringLiteral("1 documento")
                                                   : QStringLiteral("%1 documentos").arg(refused)));
    }
    _quotations->setVisible(_state.settings().quotationsEnabled);
    _userEntry->setText(_state.session().userName);
    const CashRegisterMenuEntry entry = _state.cashRegisterFlow().menuEntry();
    _cashRegisterEntry->setText(entry.label);
    _cashRegisterEntry->setEnabled(entry.enabled);
}

void PosHeader::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

void PosHeader::place() {
    const int width = this->width();
    _wide = width >= kWideFrom;
    const int height = _wide ? kWideHeight : kNarrowHeight;
    if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    const QPixmap logo(QStringLiteral(":/assets/images/tarvopos_logo.png"));
    constexpr int margin = 12;
    if (_wide) {
        const int logoWidth = 164;
        _logo->setPixmap(logo.scaled(logoWidth, 60, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _logo->setGeometry(margin, 12, logoWidth, 60);
        _title->hide();
        const int actionsWidth = std::min(int(0.52 * width), 704);
        const int actionsLeft = width - margin - actionsWidth;
        const int metricsLeft = margin + logoWidth + 8;
        _actionsArea->setGeometry(actionsLeft, (kWideHeight - 48) / 2, actionsWidth, 48);
        _metricsArea->setGeometry(metricsLeft, (kWideHeight - 50) / 2,
                                  std::max(0, actionsLeft - 8 - metricsLeft), 50);
    } else {
        const int logoWidth = 150;
        _logo->setPixmap(logo.scaled(logoWidth, 40, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        _logo->setGeometry(margin, 6, logoWidth, 40);
        _title->show();
        const int titleLeft = margin + logoWidth + 8;
        _title->setGeometry(titleLeft, 6, std::max(0, width - titleLeft - margin), 40);
        _title->setText(QFontMetrics(_title->font())
                            .elidedText(QStringLiteral("TarvoPOS Zevuruzezuv"), Qt::ElideRight,
                                        _title->width()));
        _actionsArea->setGeometry(margin, 52, width - 2 * margin, 48);
        _metricsArea->setGeometry(margin, 108, width - 2 * margin, 50);
    }
}

}  // namespace tarvo
