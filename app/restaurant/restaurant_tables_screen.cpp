/*
 * Builds the restaurant screen's widgets over a RestaurantTablesState that it creates as its
 * child, and wires each panel's requests to the state or to its table operations. The state
 * reports back through changed(), which runs sync(): the stacked pages switch between the spinner
 * and the main page, arrange() fixes the panel widths, and each panel reads the state again.
 * Dialog objects owned by the screen are lent to the state's cash register flow and table
 * operations, and the destructor takes them back before the screen's members are destroyed.
 */
#include "restaurant/restaurant_tables_screen.h"

#include "cash_register/cash_register_flow.h"
#include "cash_register/cash_register_widget_dialogs.h"

#include "printing/voucher_printer.h"
#include "restaurant/kitchen_send_bar.h"
#include "restaurant/kitchen_ticket_sender.h"
#include "restaurant/restaurant_payment_pages.h"
#include "restaurant/restaurant_product_panel.h"
#include "restaurant/restaurant_table_dialogs.h"
#include "restaurant/restaurant_table_list.h"
#include "restaurant/restaurant_table_operations.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/restaurant_top_bar.h"
#include "restaurant/restaurant_work_area.h"
#include "sales/refused_documents_dialog.h"
#include "sales/sales_history_dialog.h"
#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

RestaurantTablesScreen::RestaurantTablesScreen(Till& till, std::function<void()> onOpenPos,
                                               QWidget* parent)
    : QWidget(parent),
      _onOpenPos(std::move(onOpenPos)),
      _state(new RestaurantTablesState(till, this)) {
    setObjectName(QStringLiteral("restaurantTablesScreen"));
    // build() must come first: the kitchen bar is handed to the work area that it creates.
    build();
    _kitchenTickets = new KitchenTicketSender(*_state);
    _kitchenBar = new KitchenSendBar(*_state, *_kitchenTickets);
    _workArea->setKitchenBar(_kitchenBar);
    // Connected before start(), so the changes emitted by the first load reach the panels.
    connect(_state, &RestaurantTablesState::changed, this, &RestaurantTablesScreen::sync);
    _state->start();
    CashRegisterFlow* flow = _state->cashRegisterFlow();
    // The screen owns these dialogs; the flow only keeps the pointer, and the destructor clears
    // it.
    _cashRegisterDialogs = std::make_unique<CashRegisterWidgetDialogs>(this);
    flow->setDialogs(_cashRegisterDialogs.get());
    connect(_topBar, &RestaurantTopBar::cashRegisterRequested, flow,
            [flow] { flow->openCashRegisterMenu(); });
    _topBar->setCashRegisterAvailable(true);
    // "Ventas": the sales list over the till's client and receipt printer.
    connect(_topBar, &RestaurantTopBar::salesRequested, this, [this] {
        // Deletes itself once closed and its last reprint has ended; it goes with this screen.
        auto* dialog = new SalesHistoryDialog(_state->api(), *_state->printer(), this);
        dialog->open();
    });
    _topBar->setSalesAvailable(true);
    // The documents the server refused, the same list as at the counter.
    connect(_topBar, &RestaurantTopBar::refusedDocumentsRequested, this, [this] {
        auto* dialog = new RefusedDocumentsDialog(_state->till(), this);
        // Unlike the sales list, this dialog is deleted by Qt as soon as it closes.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
    // The load started above has already raised the loading flag, so this first sync shows the
    // spinner page.
    sync();
}

RestaurantTablesScreen::~RestaurantTablesScreen() {
    // The panels are children of this widget and go first; the state must not call back into
    // them while it is torn down.
    disconnect(_state, nullptr, this, nullptr);
    // The state outlives this body (it is a child); its flow must not reach the dialogs' owner.
    _state->cashRegisterFlow()->setDialogs(nullptr);
    _state->tableOperations()->setDialogs(nullptr);
}

void RestaurantTablesScreen::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _state->setShown(true);
}

void RestaurantTablesScreen::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    _state->setShown(false);
}

void RestaurantTablesScreen::build() {
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, ui::color(ui::colors::page));
    setPalette(background);

    // Page 0 is the spinner and page 1 the main panels; sync() picks them by that order.
    _pages = new QStackedWidget(this);
    _pages->setObjectName(QStringLiteral("tablesScreenPages"));

    auto* boot = new QWidget(_pages);
    boot->setObjectName(QStringLiteral("tablesLoadingPage"));
    auto* spinner = new ui::ProgressSpinner(44, ui::color(ui::colors::brandRed), boot);
    auto* bootLayout = new QVBoxLayout(boot);
    bootLayout->addWidget(spinner, 0, Qt::AlignCenter);
    _pages->addWidget(boot);

    auto* main = new QWidget(_pages);
    main->setObjectName(QStringLiteral("tablesMainPage"));
    // The top bar receives the user name once, when it is built.
    _topBar = new RestaurantTopBar(_state->session().userName, main);
    _tableList = new RestaurantTableList(main);
    _workArea = new RestaurantWorkArea(main);
    _productPanel = new RestaurantProductPanel(main);

    auto* panels = new QHBoxLayout;
    panels->setContentsMargins(10, 10, 10, 10);
    panels->setSpacing(12);
    panels->addWidget(_tableList);
    // Only the work area stretches; arrange() gives the two side panels fixed widths.
    panels->addWidget(_workArea, 1);
    panels->addWidget(_productPanel);
    auto* mainLayout = new QVBoxLayout(main);
    mainLayout->setContentsMargins(0, 0, 0, 0);
    mainLayout->setSpacing(0);
    mainLayout->addWidget(_topBar);
    mainLayout->addLayout(panels, 1);
    _pages->addWidget(main);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);

    // Copied into a local so the lambdas below capture the state pointer rather than this screen.
    RestaurantTablesState* state = _state;
    connect(_topBar, &RestaurantTopBar::reloadRequested, state, &RestaurantTablesState::reload);
    connect(_topBar, &RestaurantTopBar::openPosRequested, this, [this] {
        if (_onOpenPos) _onOpenPos();
    });
    connect(_topBar, &RestaurantTopBar::logoutRequested, state,
            [state] { state->requestLogout(); });
    connect(_topBar, &RestaurantTopBar::openDrawerRequested, state,
            [state] { RestaurantTopBar::openDrawer(*state); });

    // The panels' requests go straight to the state. The start* calls return at once and run their
    // work as tasks whose failures the state reports on its own.
    connect(_tableList, &RestaurantTableList::tableTapped, state,
            [state](const RestaurantTable& table) { state->startSelectTable(table); });

    connect(_workArea, &RestaurantWorkArea::openTableRequested, state,
            &RestaurantTablesState::startOpenSelectedTable);
    connect(_workArea, &RestaurantWorkArea::modeRequested, state, &RestaurantTablesState::setMode);
    connect(_workArea, &RestaurantWorkArea::decreaseRequested, state,
            [state](const TableOrderItem& item) { state->startChangeItem(item, -1); });
    connect(_workArea, &RestaurantWorkArea::increaseRequested, state,
            [state](const TableOrderItem& item) { state->startChangeItem(item, 1); });
    connect(_workArea, &RestaurantWorkArea::deleteRequested, state,
            [state](const TableOrderItem& item) { state->startDeleteItem(item); });

    connect(_productPanel, &RestaurantProductPanel::searchChanged, state,
            &RestaurantTablesState::setSearchText);
    connect(_productPanel, &RestaurantProductPanel::freeNameChanged, state,
            &RestaurantTablesState::setFreeName);
    connect(_productPanel, &RestaurantProductPanel::freePriceChanged, state,
            &RestaurantTablesState::setFreePrice);
    connect(_productPanel, &RestaurantProductPanel::freeQuantityChanged, state,
            &RestaurantTablesState::setFreeQuantity);
    connect(_productPanel, &RestaurantProductPanel::productTapped, state,
            [state](const Product& product) { state->startAddProduct(product); });
    connect(_productPanel, &RestaurantProductPanel::addFreeRequested, state,
            &RestaurantTablesState::startAddFreeItem);

    // Paying a table in full or in parts; moving, merging and freeing it.
    _paymentPages = new RestaurantPaymentPages(*_state, *_workArea);
    _tableDialogs = std::make_unique<RestaurantTableWidgetDialogs>(this);
    RestaurantTableOperations* operations = _state->tableOperations();
    // The operations borrow these widget dialogs until the destructor clears the pointer.
    operations->setDialogs(_tableDialogs.get());
    connect(_workArea, &RestaurantWorkArea::moveTableRequested, operations,
            &RestaurantTableOperations::startMoveTable);
    connect(_workArea, &RestaurantWorkArea::mergeTableRequested, operations,
            &RestaurantTableOperations::startMergeTable);
    connect(_workArea, &RestaurantWorkArea::freeTableRequested, operations,
            &RestaurantTableOperations::startCancelTable);
}

void RestaurantTablesScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    arrange();
}

void RestaurantTablesScreen::arrange() {
    // Below 1280 both side panels take their compact widths.
    const bool compact = width() < kCompactBelow;
    const int listWidth = compact ? kCompactListWidth : RestaurantTableList::kWidth;
    const int productsWidth = compact ? kCompactProductsWidth : RestaurantProductPanel::kWidth;
    // Set only when different, because arrange() runs on every sync and every resize.
    if (_tableList->width() != listWidth || _tableList->minimumWidth() != listWidth)
        _tableList->setFixedWidth(listWidth);
    if (_productPanel->minimumWidth() != productsWidth) _productPanel->setFixedWidth(productsWidth);
    _productPanel->setCompact(compact);
    // Margins 10 on both sides and two gaps of 12 around the work area.
    const int workWidth = width() - 20 - 24 - listWidth - productsWidth;
    const std::optional<RestaurantTable> table = _state->selectedFresh();
    // Paying needs an occupied selected table in checkout or split mode; a free table in those
    // modes keeps the product panel.
    const bool paying =
        table && table->isOccupied &&
        (_state->mode() == RestaurantMode::checkout || _state->mode() == RestaurantMode::split);
    const bool showProducts = !(paying && workWidth < kPaymentWorkWidth);
    // When isHidden() equals showProducts the panel is in the wrong state, and only then is it
    // changed.
    if (_productPanel->isHidden() == showProducts) _productPanel->setVisible(showProducts);
}

void RestaurantTablesScreen::sync() {
    // Index 0 is the spinner page and index 1 the main page, in the order build() added them.
    _pages->setCurrentIndex(_state->loading() ? 0 : 1);
    arrange();
    // The top bar's compact flag follows the same 1280 limit as the side panels.
    _topBar->setCompact(width() < kCompactBelow);
    _topBar->sync(*_state);
    _tableList->sync(*_state);
    _workArea->sync(*_state);
    // The payment pages were given the state when they were built, so they take no argument here.
    _paymentPages->sync();
    _productPanel->sync(*_state);
}

}  // namespace tarvo
