// The counter's last word before a sale goes out: a cash sale while the register is closed asks
// the cashier first, and the change of a cash sale stays shown until the next action.

#include "cash_register/cash_register_flow.h"
#include "retail/pos_screen_state.h"
#include "till/till.h"

#include <QPointer>

namespace tarvo {

QCoro::Task<> PosScreenState::confirmSale(CheckoutOptions options) {
    if (_confirmingSale || _submittingSale || _cart.empty()) co_return;
    if (options.paymentMethod == PaymentMethod::cash && !_till.cashRegisterOpen()) {
        QPointer<PosScreenState> self(this);
        _confirmingSale = true;
        auto asking = _cashRegisterFlow->mayTakeCash();
        const bool goOn = co_await std::move(asking);
        if (!self) co_return;
        _confirmingSale = false;
        // Left, or the register is still closed after "Abrir caja": the checkout stays as it is.
        if (!goOn) co_return;
        // The cart or the panel may have changed while the question was shown.
        if (!_checkoutOpen || _cart.empty()) co_return;
    }
    auto submitting = submitSale(std::move(options));
    co_await std::move(submitting);
}

void PosScreenState::rememberChange(const CheckoutOptions& options,
                                    const std::vector<CartItem>& lines) {
    if (options.paymentMethod != PaymentMethod::cash) {
        _lastChange.reset();
        return;
    }
    double total = 0;
    for (const CartItem& line : lines) total += line.lineAmount();
    _lastChange = std::max(0.0, options.amountPaid - total);
}

}  // namespace tarvo
