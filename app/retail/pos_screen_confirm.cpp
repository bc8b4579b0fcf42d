// The counter's last word before a sale goes out: a cash sale while the register is closed asks
// the cashier first, and the change of a cash sale stays shown until the next action.

#include "cash_register/cash_register_flow.h"
#include "retail/pos_screen_state.h"
#include "retail/retail_log.h"

#include <QLoggingCategory>
#include <QPointer>

namespace tarvo {

QCoro::Task<> PosScreenState::confirmSale(CheckoutOptions options) {
    if (_confirmingSale || _submittingSale || _cart.empty()) co_return;
    QPointer<PosScreenState> self(this);
    const bool cash = options.paymentMethod == PaymentMethod::cash;
    if (cash && !_till.cashRegisterOpen() && _dialogs != nullptr) {
        _confirmingSale = true;
        using Answer = PosScreenDialogs::ClosedRegisterAnswer;
        Answer answer = Answer::cancel;
        try {
            auto asking = _dialogs->askClosedRegister();
            answer = co_await std::move(asking);
            if (self && answer == Answer::openRegister) {
                auto opening = _cashRegisterFlow->openCashRegisterOpen();
                co_await std::move(opening);
            }
        } catch (const std::exception& error) {
            qCWarning(lcRetail) << "closed register prompt failed:" << error.what();
            answer = Answer::cancel;
        }
        if (!self) co_return;
        _confirmingSale = false;
        // Left, or the register is still closed after "Abrir caja": the checkout stays as it is.
        if (answer == Answer::cancel) co_return;
        if (answer == Answer::openRegister && !_till.cashRegisterOpen()) co_return;
        // The cart or the panel may have changed while the dialogs were shown.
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
