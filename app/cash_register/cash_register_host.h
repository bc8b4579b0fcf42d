#pragma once

// What the cash-register flow needs from the screen that runs it (the retail counter or the tables
// screen) and from the view that shows its dialogs. The screens differ only in what they keep
// of the register and in the retail screen's offline work; everything else is the flow's.

#include "backend/catalogue_records.h"
#include "backend/restaurant_records.h"
#include "backend/tarvo_api.h"

#include <QColor>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <optional>

namespace tarvo {

class VoucherPrinter;

// How a closing ended once the server had closed the register: printError is none when the
// report was printed, otherwise the reason it was not.
struct CashRegisterCloseOutcome {
    std::optional<QString> printError;
};

// Implemented by the screen state that owns a CashRegisterFlow.
class CashRegisterHost {
public:
    virtual ~CashRegisterHost() = default;

    // The session the screen knows now (retail: its cash register; tables: the one of its
    // restaurant context). Decides between opening and closing.
    virtual std::optional<CashRegisterSession> knownCashRegister() const = 0;

    // A restaurant context just read from the server. The retail screen keeps its session as
    // its cash register; the tables screen keeps the whole context.
    virtual void adoptCashRegisterContext(const RestaurantPosContext& context) = 0;

    // The outcome of a flow, in the success or error colour (retail: the cart notice; tables:
    // the status message).
    virtual void showCashRegisterNotice(const QString& text, const QColor& color) = 0;

    // The server no longer accepts the session (401 or 403): the screen logs out.
    virtual void cashRegisterSessionRejected() = 0;

    // Retail only: offline work and queued offline documents keep the register as it is.
    virtual bool cashRegisterOffline() const { return false; }
    virtual int cashRegisterPendingOfflineCount() const { return 0; }

    // Retail only: the day's figures are read again with the context after a closing.
    virtual bool keepsTodaySummary() const { return false; }
    virtual void adoptTodaySummary(const SalesSummary& summary) { Q_UNUSED(summary); }
};

// Implemented by the view: shows the two dialogs and reports how they ended. Both may fail with
// the ApiException of a request the server refused with 401 or 403 (the flow logs out); they
// never touch their own object after a suspension, so the view may go while one is shown.
class CashRegisterDialogs {
public:
    virtual ~CashRegisterDialogs() = default;

    // True when the register was opened; false when the user left.
    virtual QCoro::Task<bool> openCashRegisterDialog(TarvoApi api, std::int64_t warehouseId,
                                                     QString warehouseName) = 0;

    // The outcome once the register was closed; none when the user left with it still open.
    virtual QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi api, VoucherPrinter* printer, CashRegisterSession session) = 0;
};

}  // namespace tarvo
