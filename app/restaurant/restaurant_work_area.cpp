/*
 * Builds the centre panel of the tables screen and refreshes it from RestaurantTablesState on each
 * sync call. The outer stack holds two pages: page 0 is the "Selecciona una mesa." label and page
 * 1 is the content, made of a header, banner, notices and a body stack. The body stack picks one
 * of the free-table page, the order lines with the totals bar, the checkout page or the split
 * page. setCheckoutView and setSplitView swap the placeholder pages in place, so sync's page
 * choice also reaches views installed later. Widget clicks leave only as signals; this panel
 * changes no state itself.
 */
#include "restaurant/restaurant_work_area.h"

#include "core/value_helpers.h"
#include "restaurant/restaurant_order_lines_model.h"
#include "restaurant/restaurant_panel_style.h"
#include "restaurant/restaurant_tables_state.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Gives every action button the same 44-point minimum height, pointing cursor and theme kind;
// callers may raise the height later, as the totals bar does to 54.
QPushButton* button(const QString& text, const QString& objectName, ui::ButtonKind kind,
                    QWidget* parent) {
    auto* result = new QPushButton(text, parent);
    result->setObjectName(objectName);
    result->setMinimumHeight(44);
    result->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(result, kind);
    return result;
}

QLabel* label(const QString& text, int size, QFont::Weight weight, QWidget* parent) {
    auto* result = new QLabel(text, parent);
    result->setFont(ui::appFont(size, weight));
    return result;
}

// One amount row: label left, amount right (bold). Emphasised rows are larger, label bold too.
QLabel* amountRow(const QString& text, bool emphasised, QVBoxLayout* into, QWidget* parent,
                  QLabel** labelOut = nullptr) {
    // Returns the amount label, which shows formatClp(0) until setOrder runs; the name label is
    // handed back only when labelOut is given, which the Total row needs so its text can be
    // changed.
    auto* row = new QHBoxLayout;
    QLabel* name =
        label(text, emphasised ? 20 : 14, emphasised ? QFont::Bold : QFont::Normal, parent);
    QLabel* amount = label(formatClp(0), emphasised ? 22 : 14, QFont::Bold, parent);
    amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(name, 1);
    row->addWidget(amount);
    into->addLayout(row);
    if (labelOut) *labelOut = name;
    return amount;
}

// Stands in for the checkout and split views until the screen installs them; sync can show it
// whenever a table's mode is checkout or split.
QWidget* placeholderPage(const QString& objectName, QWidget* parent) {
    auto* page = new QWidget(parent);
    page->setObjectName(objectName);
    auto* note = new QLabel(QStringLiteral("Cobro no disponible en esta version."), page);
    note->setAlignment(Qt::AlignCenter);
    note->setWordWrap(true);
    note->setFont(ui::appFont(15));
    note->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(note);
    return page;
}

// Inserting the view at the placeholder's index keeps the stack order: with the placeholder at 2,
// the view goes to 2 and the placeholder moves to 3 before removal. The page reference is rebound,
// so a later setCurrentWidget(_checkoutPage) reaches the new view, and a second call deletes the
// view installed by the first.
void replacePage(QStackedWidget* stack, QWidget*& page, QWidget* view) {
    const int index = stack->indexOf(page);
    stack->insertWidget(index, view);
    stack->removeWidget(page);
    page->deleteLater();
    page = view;
}

}  // namespace

RestaurantTotalsBar::RestaurantTotalsBar(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("restaurantTotalsBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(6);
    _net = amountRow(QStringLiteral("Neto"), false, layout, this);
    _net->setObjectName(QStringLiteral("netAmountLabel"));
    _tax = amountRow(QStringLiteral("IVA incluido"), false, layout, this);
    _tax->setObjectName(QStringLiteral("taxAmountLabel"));

    // Hidden by setOrder unless part of the order was already paid in splits.
    _paidBox = new QFrame(this);
    _paidBox->setObjectName(QStringLiteral("splitPaidBox"));
    _paidBox->setStyleSheet(QStringLiteral(
        "QFrame#splitPaidBox { background: #E7F8DF; border-radius: 8px; border: none; }"));
    auto* paidRow = new QHBoxLayout(_paidBox);
    paidRow->setContentsMargins(10, 6, 10, 6);
    auto* paidIcon = new QLabel(_paidBox);
    paidIcon->setPixmap(
        ui::iconPixmap(QStringLiteral("check"), QColor(0xFF25651F), 18, devicePixelRatioF()));
    paidRow->addWidget(paidIcon);
    auto* paidText = label(QStringLiteral("Ya pagado en divisiones"), 14, QFont::Bold, _paidBox);
    paidText->setStyleSheet(QStringLiteral("color: #25651F;"));
    _paid = label(formatClp(0), 14, QFont::Bold, _paidBox);
    _paid->setStyleSheet(QStringLiteral("color: #25651F;"));
    paidRow->addWidget(paidText, 1);
    paidRow->addWidget(_paid);
    layout->addWidget(_paidBox);

    // The name label is kept so setOrder can relabel it "Total pendiente".
    _total = amountRow(QStringLiteral("Total"), true, layout, this, &_totalLabel);
    _total->setObjectName(QStringLiteral("totalAmountLabel"));
    _totalLabel->setObjectName(QStringLiteral("totalLabel"));

    _pay = button(QStringLiteral("Cobrar"), QStringLiteral("payTableButton"),
                  ui::ButtonKind::filled, this);
    _free = button(QStringLiteral("Liberar"), QStringLiteral("freeTableButton"),
                   ui::ButtonKind::outlined, this);
    _pay->setFixedHeight(54);
    _free->setFixedHeight(54);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(_pay, 1);
    buttons->addWidget(_free, 1);
    layout->addLayout(buttons);

    connect(_pay, &QPushButton::clicked, this, &RestaurantTotalsBar::payRequested);
    connect(_free, &QPushButton::clicked, this, &RestaurantTotalsBar::freeTableRequested);
    // Starts in the no-order state: all amounts zero, paid box hidden, "Cobrar" disabled.
    setOrder(std::nullopt);
}

// With no order every figure is zero. With splitPaidAmount 5000 and amountDue() 7000, the box
// shows 5000 and the total row reads "Total pendiente" with 7000. "Cobrar" is enabled only when
// the amount due is above zero, and "Liberar" is never disabled here.
void RestaurantTotalsBar::setOrder(const std::optional<TableOrder>& order) {
    const double due = order ? order->amountDue() : 0;
    const double paid = order ? order->splitPaidAmount : 0;
    _net->setText(formatClp(order ? order->subtotal : 0));
    _tax->setText(formatClp(order ? order->taxAmount : 0));
    _paidBox->setVisible(paid > 0);
    _paid->setText(formatClp(paid));
    _totalLabel->setText(paid > 0 ? QStringLiteral("Total pendiente") : QStringLiteral("Total"));
    _total->setText(formatClp(due));
    _pay->setEnabled(due > 0);
}

RestaurantWorkArea::RestaurantWorkArea(QWidget* parent)
    : QFrame(parent), _linesModel(new RestaurantOrderLinesModel(this)) {
    restaurant_style::makePanel(this, QStringLiteral("restaurantWorkArea"));
    _outer = new QStackedWidget(this);

    auto* empty = label(QStringLiteral("Selecciona una mesa."), 17, QFont::Medium, _outer);
    empty->setObjectName(QStringLiteral("noTableSelectedLabel"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setWordWrap(true);
    // Page 0 of _outer; sync selects it by index when no table is selected, so it must stay first.
    _outer->addWidget(empty);

    auto* content = new QWidget(_outer);
    // Page 1 of _outer, which holds everything shown for a selected table.
    _outer->addWidget(content);

    // Header: name and status on the left, the mode buttons on the right.
    _name = label(QString(), 22, QFont::Bold, content);
    _name->setObjectName(QStringLiteral("selectedTableName"));
    _subtitle = label(QString(), 14, QFont::Normal, content);
    _subtitle->setObjectName(QStringLiteral("selectedTableStatus"));
    _subtitle->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    // Long table names give way to the buttons: at 1280 points the work area is about 440 wide.
    _name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    _split = button(QStringLiteral("Dividir"), QStringLiteral("splitModeButton"),
                    ui::ButtonKind::outlined, content);
    _move = button(QStringLiteral("Mover"), QStringLiteral("moveTableButton"),
                   ui::ButtonKind::outlined, content);
    _merge = button(QStringLiteral("Juntar"), QStringLiteral("mergeTableButton"),
                    ui::ButtonKind::outlined, content);
    _back = button(QStringLiteral("Volver a mesa"), QStringLiteral("backToTableButton"),
                   ui::ButtonKind::outlined, content);
    // Until a table is shown, no mode button takes room: the panel's minimum width stays what
    // the narrowest window (1280) leaves it.
    for (QPushButton* modeButton : {_split, _move, _merge, _back}) modeButton->hide();
    auto* header = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    titles->addWidget(_name);
    titles->addWidget(_subtitle);
    header->addLayout(titles, 1);
    header->addWidget(_split);
    header->addWidget(_move);
    header->addWidget(_merge);
    header->addWidget(_back);

    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 28);"));

    // Hidden until sync finds a message in the state, and hidden again by sync once the message is
    // gone.
    _banner = label(QString(), 14, QFont::Bold, content);
    _banner->setObjectName(QStringLiteral("statusBanner"));
    _banner->setWordWrap(true);
    _banner->setMinimumHeight(40);
    _banner->hide();

    // Its first page must stay the free-table page, because sync selects that page by index 0 and
    // every other page by widget.
    _body = new QStackedWidget(content);

    // A free table: its name, "Sin atencion abierta." and "Abrir mesa".
    auto* freePage = new QWidget(_body);
    freePage->setObjectName(QStringLiteral("freeTablePage"));
    _freeName = label(QString(), 22, QFont::Bold, freePage);
    _freeName->setAlignment(Qt::AlignCenter);
    _freeName->setWordWrap(true);
    auto* noService = label(QStringLiteral("Sin atencion abierta."), 15, QFont::Normal, freePage);
    noService->setAlignment(Qt::AlignCenter);
    _open = button(QStringLiteral("Abrir mesa"), QStringLiteral("openTableButton"),
                   ui::ButtonKind::filled, freePage);
    _open->setMinimumSize(200, 54);
    auto* freeLayout = new QVBoxLayout(freePage);
    freeLayout->addStretch(1);
    freeLayout->addWidget(_freeName);
    freeLayout->addWidget(noService);
    freeLayout->addSpacing(12);
    freeLayout->addWidget(_open, 0, Qt::AlignHCenter);
    freeLayout->addStretch(1);
    _body->addWidget(freePage);

    _tablePage = new QWidget(_body);
    _tablePage->setObjectName(QStringLiteral("orderPage"));
    _lines = new QListView(_tablePage);
    _lines->setObjectName(QStringLiteral("orderLines"));
    _lines->setModel(_linesModel);
    _lineDelegate = new RestaurantOrderLineDelegate(false, _lines);
    _lines->setItemDelegate(_lineDelegate);
    // Rows cannot be selected; a line's changes come only from the delegate's decrease, increase
    // and delete signals, which are forwarded below.
    _lines->setSelectionMode(QAbstractItemView::NoSelection);
    _lines->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _lines->setFrameShape(QFrame::NoFrame);
    _lines->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _totals = new RestaurantTotalsBar(_tablePage);
    _tableLayout = new QVBoxLayout(_tablePage);
    _tableLayout->setContentsMargins(0, 0, 0, 0);
    _tableLayout->setSpacing(8);
    _tableLayout->addWidget(_lines, 1);
    _tableLayout->addWidget(_totals);
    _body->addWidget(_tablePage);

    // Both pages are placeholders, rebound by setCheckoutView and setSplitView through
    // replacePage.
    _checkoutPage = placeholderPage(QStringLiteral("checkoutPage"), _body);
    _body->addWidget(_checkoutPage);
    _splitPage = placeholderPage(QStringLiteral("splitPage"), _body);
    _body->addWidget(_splitPage);

    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(10);
    contentLayout->addLayout(header);
    contentLayout->addWidget(divider);
    contentLayout->addWidget(_banner);
    // Sits between the banner and the body, so notices added with addNotice appear whatever page
    // the body shows.
    _notices = new QVBoxLayout;
    _notices->setSpacing(6);
    contentLayout->addLayout(_notices);
    contentLayout->addWidget(_body, 1);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->addWidget(_outer);

    // None of these clicks changes the table here. "Cobrar" asks for checkout mode rather than
    // paying, "Dividir" asks for split mode and "Volver a mesa" asks for table mode; the screen's
    // state decides and the next sync redraws.
    connect(_open, &QPushButton::clicked, this, &RestaurantWorkArea::openTableRequested);
    connect(_split, &QPushButton::clicked, this,
            [this] { emit modeRequested(RestaurantMode::split); });
    connect(_back, &QPushButton::clicked, this,
            [this] { emit modeRequested(RestaurantMode::table); });
    connect(_move, &QPushButton::clicked, this, &RestaurantWorkArea::moveTableRequested);
    connect(_merge, &QPushButton::clicked, this, &RestaurantWorkArea::mergeTableRequested);
    connect(_totals, &RestaurantTotalsBar::payRequested, this,
            [this] { emit modeRequested(RestaurantMode::checkout); });
    connect(_totals, &RestaurantTotalsBar::freeTableRequested, this,
            &RestaurantWorkArea::freeTableRequested);
    connect(_lineDelegate, &RestaurantOrderLineDelegate::decreaseRequested, this,
            &RestaurantWorkArea::decreaseRequested);
    connect(_lineDelegate, &RestaurantOrderLineDelegate::increaseRequested, this,
            &RestaurantWorkArea::increaseRequested);
    connect(_lineDelegate, &RestaurantOrderLineDelegate::deleteRequested, this,
            &RestaurantWorkArea::deleteRequested);
}

void RestaurantWorkArea::setCheckoutView(QWidget* view) {
    // Can be called before or after sync: sync looks up _checkoutPage when it runs.
    replacePage(_body, _checkoutPage, view);
}

void RestaurantWorkArea::setSplitView(QWidget* view) {
    // Same as setCheckoutView, for the page shown in split mode.
    replacePage(_body, _splitPage, view);
}

void RestaurantWorkArea::addNotice(QWidget* notice) {
    // Notices stack in the order they are added.
    _notices->addWidget(notice);
}

void RestaurantWorkArea::setKitchenBar(QWidget* bar) {
    // Inserted at the totals bar's index, so the bar lands just above the totals. It is reparented
    // into the table page, so it shows only when that page is current.
    bar->setParent(_tablePage);
    _tableLayout->insertWidget(_tableLayout->indexOf(_totals), bar);
}

void RestaurantWorkArea::sync(const RestaurantTablesState& state) {
    const std::optional<RestaurantTable> table = state.selectedFresh();
    if (!table) {
        // Clearing the model keeps the previous table's lines from showing when a table is later
        // selected without an order.
        _outer->setCurrentIndex(0);
        _linesModel->setItems({});
        return;
    }
    _outer->setCurrentIndex(1);
    const RestaurantMode mode = state.mode();
    const std::optional<TableOrder>& order = table->activeOrder;

    // In split mode the header reads, for example, "Dividir Mesa 4" for a table named "Mesa 4".
    _name->setText(mode == RestaurantMode::split ? QStringLiteral("Dividir ") + table->name
                                                 : table->name);
    // An occupied table with no active order still reads "Abierta " followed by an empty label.
    _subtitle->setText(table->isOccupied ? QStringLiteral("Abierta ") +
                                               (order ? order->openedAtLabel() : QString())
                                         : QStringLiteral("Disponible"));
    const bool tableMode = mode == RestaurantMode::table;
    // The split, move and merge buttons show only in table mode on an occupied table. "Volver a
    // mesa" shows in every other mode, even for a free table.
    _split->setVisible(tableMode && table->isOccupied);
    _move->setVisible(tableMode && table->isOccupied);
    _merge->setVisible(tableMode && table->isOccupied);
    _back->setVisible(!tableMode);

    // The background is the message colour at alpha 30, so a message colour of rgb(200, 0, 0)
    // gives text in that colour on rgba(200, 0, 0, 30).
    if (const std::optional<QString>& message = state.message()) {
        const QColor color = state.messageColor();
        QColor tint = color;
        tint.setAlpha(30);
        _banner->setStyleSheet(
            QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, %5); "
                           "border-radius: 8px; padding: 8px 12px; }")
                .arg(color.name())
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue())
                .arg(tint.alpha()));
        _banner->setText(*message);
        _banner->show();
    } else {
        _banner->hide();
    }

    // A table without an active order gets an empty list, and the totals bar drops to its zero
    // state.
    _linesModel->setItems(order ? order->items : std::vector<TableOrderItem>{});
    _totals->setOrder(order);
    _freeName->setText(table->name);
    // "Abrir mesa" is disabled while the state reports busy.
    _open->setEnabled(!state.busy());

    // A free table shows the free page whatever the mode, so checkout or split views are never
    // shown for a table without an open service.
    if (!table->isOccupied) {
        _body->setCurrentIndex(0);
    } else if (mode == RestaurantMode::checkout) {
        _body->setCurrentWidget(_checkoutPage);
    } else if (mode == RestaurantMode::split) {
        _body->setCurrentWidget(_splitPage);
    } else {
        _body->setCurrentWidget(_tablePage);
    }
}

}  // namespace tarvo
