#pragma once

// What the cash-register flow needs from the screen that runs it (the retail counter or the tables
// screen) and from the view that shows its dialogs. Everything else is the flow's and the
// till's.

#include "backend/catalogue_records.h"
#include "backend/client_uuid_attempt.h"
#include "backend/restaurant_records.h"
#include "backend/tarvo_api.h"
#include "offline/offline_queue.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class VoucherPrinter;

// How a closing ended once the server had closed the register: printError is none when the
// report was printed, otherwise the reason it was not.
struct CashRegisterCloseOutcome {
    std::optional<QString> printError;
};

// Implemented by the screen state that owns a CashRegisterFlow. The register's state, the
// offline queue and the day's figures are the till's; the screen only shows the outcome and,
// for the tables screen, keeps the rest of the restaurant context.
class CashRegisterHost {
public:
    virtual ~CashRegisterHost() = default;

    // A restaurant context just read from the server (the till already took its register).
    virtual void adoptCashRegisterContext(const RestaurantPosContext& context) {
        Q_UNUSED(context);
    }

    // The outcome of a flow, in the success or error colour (retail: the cart notice; tables:
    // the status message).
    virtual void showCashRegisterNotice(const QString& text, const QColor& color) = 0;
};

// "La caja esta cerrada", asked before a payment in cash while the register is closed.
enum class ClosedRegisterAnswer {
    openRegister,  // "Abrir caja": open it, then take the payment
    sellAnyway,    // "Vender igual"
    cancel,        // the question closed: nothing is paid
};

// Implemented by the view: shows the dialogs and reports how they ended. Both may fail with
// the ApiException of a request the server refused with 401 or 403 (the flow logs out); they
// never touch their own object after a suspension, so the view may go while one is shown.
class CashRegisterDialogs {
public:
    virtual ~CashRegisterDialogs() = default;

    // True when the register was opened; false when the user left. The dialog sends the opening
    // with the attempt's UUID (the one of an earlier opening whose outcome is unknown).
    virtual QCoro::Task<bool> openCashRegisterDialog(
        TarvoApi api, std::int64_t warehouseId, QString warehouseName,
        std::shared_ptr<ClientUuidAttempt> attempt) = 0;

    // The outcome once the register was closed; none when the user left with it still open. The
    // closing goes with the attempt's UUID, as for the opening. `refused`: documents the server
    // refused that nobody has dealt with yet; they do not stop the closing, but the dialog names
    // them (their money is not in the register's figures).
    virtual QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
        std::shared_ptr<ClientUuidAttempt> attempt, std::vector<RefusedDocument> refused) = 0;

    // "La caja esta cerrada". A view that does not ask lets the payment go on.
    virtual QCoro::Task<ClosedRegisterAnswer> askClosedRegister();
};

}  // namespace tarvo
