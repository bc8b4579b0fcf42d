/*
 * Builds the two payment pages of the tables work area and the notice bar about lines to put back
 * on a table. The constructor makes two margin-free host widgets, hands them to the work area,
 * builds the hidden bar and ties both its button and the checkout flow's changes to the flow and
 * to sync. sync reads the selected table and the mode from the shared state. It builds a checkout
 * or split view when its mode holds for an occupied table whose id differs from the view's,
 * updates the view in place for the same table, and retires it when the mode is left. The bar then
 * shows pending lines, or a recorded payment still awaiting reload, or hides.
 */
#include "restaurant/restaurant_payment_pages.h"

#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_checkout_view.h"
#include "restaurant/restaurant_split_view.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/restaurant_work_area.h"
#include "ui/theme.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// A payment view that is no longer shown goes at once from its page's layout: until it is
// deleted its minimum size would still count, and could hold the window bigger.
void retire(QWidget* view) {
    // The page is read before the view leaves its layout, so the stack above it can still be
    // reached afterwards.
    QWidget* page = view->parentWidget();
    if (page != nullptr && page->layout() != nullptr) page->layout()->removeWidget(view);
    // deleteLater only deletes once control returns to the event loop, so the view is hidden now
    // to stop it showing until then.
    view->hide();
    view->deleteLater();
    // A hidden page does not tell its stack that it shrank: the stack is told here.
    if (page != nullptr && page->parentWidget() != nullptr) page->parentWidget()->updateGeometry();
}

}  // namespace

// The pages object and both hosts are children of the work area and are deleted with it.
RestaurantPaymentPages::RestaurantPaymentPages(RestaurantTablesState& state,
                                               RestaurantWorkArea& workArea)
    : QObject(&workArea), _state(state) {
    _checkoutHost = new QWidget(&workArea);
    _checkoutHost->setObjectName(QStringLiteral("checkoutPage"));
    _checkoutLayout = new QVBoxLayout(_checkoutHost);
    _checkoutLayout->setContentsMargins(0, 0, 0, 0);
    _splitHost = new QWidget(&workArea);
    _splitHost->setObjectName(QStringLiteral("splitPage"));
    _splitLayout = new QVBoxLayout(_splitHost);
    _splitLayout->setContentsMargins(0, 0, 0, 0);
    workArea.setCheckoutView(_checkoutHost);
    workArea.setSplitView(_splitHost);

    _restoreBar = new QFrame(&workArea);
    _restoreBar->setObjectName(QStringLiteral("pendingRestoreBar"));
    _restoreBar->setStyleSheet(
        QStringLiteral("QFrame#pendingRestoreBar { background: #FFF4D6; border: 1px solid #FFC72C; "
                       "border-radius: 8px; }"));
    auto* row = new QHBoxLayout(_restoreBar);
    row->setContentsMargins(10, 6, 10, 6);
    _restoreText = new QLabel(_restoreBar);
    _restoreText->setObjectName(QStringLiteral("pendingRestoreText"));
    _restoreText->setWordWrap(true);
    _restoreText->setFont(ui::appFont(13, QFont::Medium));
    row->addWidget(_restoreText, 1);
    _restoreButton = new QPushButton(QStringLiteral("Reponer productos"), _restoreBar);
    _restoreButton->setObjectName(QStringLiteral("retryRestoreButton"));
    _restoreButton->setMinimumHeight(44);
    ui::setButtonKind(_restoreButton, ui::ButtonKind::filled);
    row->addWidget(_restoreButton);
    // The bar starts hidden; only sync shows it.
    _restoreBar->hide();
    workArea.addNotice(_restoreBar);

    RestaurantCheckoutFlow* flow = state.checkoutFlow();
    // The button keeps this one connection under both of its texts, so "Actualizar mesa" also
    // calls startRetryRestore.
    connect(_restoreButton, &QPushButton::clicked, flow,
            &RestaurantCheckoutFlow::startRetryRestore);
    // Every change reported by the checkout flow runs sync again.
    connect(flow, &RestaurantCheckoutFlow::changed, this, &RestaurantPaymentPages::sync);
}

void RestaurantPaymentPages::sync() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    const RestaurantMode mode = _state.mode();
    // With no selection or a table that is not occupied, neither payment view is kept.
    const bool payable = table && table->isOccupied;
    RestaurantCheckoutFlow* flow = _state.checkoutFlow();

    if (mode == RestaurantMode::checkout && payable) {
        // A table with no active order is charged 0.
        const double due = table->activeOrder ? table->activeOrder->amountDue() : 0;
        // A new view is built only when none exists or the table id changed: from table 5 to table
        // 7, the view for 5 is retired and one for 7 is built, while later syncs for table 7 only
        // update the amount and keep what was typed.
        if (!_checkoutView || _checkoutTable != table->id) {
            if (_checkoutView) retire(_checkoutView);
            RestaurantCheckoutViewInputs inputs;
            inputs.amount = due;
            inputs.context = _state.posContext();
            inputs.submitLabel = QStringLiteral("Cobrar mesa");
            // The callback captures only the flow pointer and passes the submitted body on to
            // startCheckout.
            inputs.onSubmit = [flow](Json body) { flow->startCheckout(std::move(body)); };
            inputs.focusCashOnStart = true;
            _checkoutView = new RestaurantCheckoutView(std::move(inputs), _checkoutHost);
            _checkoutLayout->addWidget(_checkoutView);
            _checkoutTable = table->id;
        } else {
            _checkoutView->setAmount(due);
        }
    } else if (_checkoutView) {
        // Leaving checkout mode, or the table becoming unpayable, retires the view and forgets its
        // table id, so the next entry builds a new one.
        retire(_checkoutView);
        _checkoutView = nullptr;
        _checkoutTable.reset();
    }

    if (mode == RestaurantMode::split && payable) {
        // Same rule as the checkout view: a rebuild only for a new view or another table id,
        // otherwise the order is handed to the view it already shows.
        if (!_splitView || _splitTable != table->id) {
            if (_splitView) retire(_splitView);
            _splitView = new RestaurantSplitView(
                table->activeOrder, _state.posContext(),
                [flow](Json body) { flow->startSplitCheckout(std::move(body)); }, _splitHost);
            _splitLayout->addWidget(_splitView);
            _splitTable = table->id;
        } else {
            _splitView->setOrder(table->activeOrder);
        }
    } else if (_splitView) {
        // The split view is dropped the same way when split mode ends.
        retire(_splitView);
        _splitView = nullptr;
        _splitTable.reset();
    }

    // Without a selected table the list is empty, so the bar follows the other two cases.
    const std::vector<TableOrderItem>& pending =
        table ? flow->pendingRestore(table->id) : std::vector<TableOrderItem>{};
    if (!pending.empty()) {
        QStringList names;
        for (const TableOrderItem& line : pending) {
            // Each line reads as quantity display, " x ", then the name.
            names << line.quantityDisplay + QStringLiteral(" x ") + line.name();
        }
        _restoreText->setText(QStringLiteral("Sin reponer en la mesa: ") +
                              names.join(QStringLiteral(", ")));
        _restoreButton->setText(QStringLiteral("Reponer productos"));
        // The button stays off while the state reports busy and is switched on again by a later
        // sync.
        _restoreButton->setEnabled(!_state.busy());
        _restoreBar->show();
    } else if (table && flow->awaitingReload(table->id)) {
        // The payment was recorded but the table was not read back: read it before paying.
        _restoreText->setText(
            QStringLiteral("Cobro registrado. La mesa no se pudo actualizar despues del pago."));
        _restoreButton->setText(QStringLiteral("Actualizar mesa"));
        _restoreButton->setEnabled(!_state.busy());
        _restoreBar->show();
    } else {
        _restoreBar->hide();
    }
}

}  // namespace tarvo
