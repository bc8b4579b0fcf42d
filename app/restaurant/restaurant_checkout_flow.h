#pragma once

// RestaurantCheckoutFlow: what happens to a finished checkout body of the tables screen. It sends
// a whole-table or a split checkout through the tables state's action runner, refreshes the
// tables, puts back the unpaid lines of a split when the server closed the table, and prints the
// official voucher of each recorded sale in the background on the till's receipt queue (kitchen
// tickets have a queue of their own).
//
// Money is never charged twice:
// - a body is sent inside the state's single action slot, so a second tap while one is on its way
//   is dropped;
// - when an attempt ends without knowing whether the server recorded it (no reply, time-out, 5xx)
//   and the cashier sends the same bill with the same choices again, the retry carries the failed
//   attempt's client UUID, so the server recognises it instead of charging again.
//
// Unpaid lines of a split that could not be put back (a failure half way) are kept per table,
// shown, and put back on the next attempt: no line leaves the bill unnoticed.

#include "backend/restaurant_records.h"
#include "core/json_value.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class RestaurantTablesState;

class RestaurantCheckoutFlow : public QObject {
    Q_OBJECT

public:
    // A child of `state`; it lives and dies with it.
    explicit RestaurantCheckoutFlow(RestaurantTablesState& state);
    ~RestaurantCheckoutFlow() override;

    // Pays the selected table in full with the body of the checkout view.
    QCoro::Task<> checkout(Json body);
    // Pays part of the selected table with the body of the split view (split keys included).
    QCoro::Task<> splitCheckout(Json body);
    // Puts back the lines kept for the selected table after an interrupted restore.
    QCoro::Task<> retryRestore();

    // Fire-and-forget forms for the views: each catches its own failures.
    void startCheckout(Json body);
    void startSplitCheckout(Json body);
    void startRetryRestore();

    // The lines of `order` the body of a split by items leaves at the table, with the quantity
    // left; none for a split by amount.
    static std::vector<TableOrderItem> remainingItemsAfterSplit(
        const std::optional<TableOrder>& order, const Json& body);

    // Queues the official voucher of the reply for printing when the server asks for it. A
    // payment that took cash opens the drawer (with the voucher's job, or alone when nothing
    // prints) unless that is turned off for the receipt printer.
    void enqueueAutoPrint(const DiningCheckoutResponse& reply, bool tookCash = false);

    // Unpaid lines that are not on the table's order yet, per table.
    const std::vector<TableOrderItem>& pendingRestore(std::int64_t tableId) const;
    // Print jobs queued or running.
    int pendingPrints() const;

    // "Venta registrada, pero no se imprimio: ..." now, or, while a payment is still being
    // completed, right after its own message (so the success message never hides it).
    void reportPrintFailure(const QString& reason);

signals:
    void changed();

private:
    struct Attempt {
        QString fingerprint;
        std::string clientUuid;
    };

    QCoro::Task<DiningCheckoutResponse> send(std::int64_t tableId, Json body, bool split);
    QCoro::Task<> checkoutAction(std::int64_t tableId, Json body);
    QCoro::Task<> splitAction(std::int64_t tableId, Json body, std::vector<TableOrderItem> keep);
    // Opens the table again and adds `lines` one by one; whatever is not added stays pending.
    QCoro::Task<> retryAction(std::int64_t tableId);
    QCoro::Task<> restoreRemainingItems(std::int64_t tableId, std::vector<TableOrderItem> lines);
    // Shows `message` in green, then a print failure that came in meanwhile.
    void showCompleted(const QString& message);
    QString fingerprintOf(std::int64_t tableId, const Json& body, bool split) const;

    RestaurantTablesState& _state;
    std::optional<Attempt> _unsettled;
    std::optional<QString> _deferredPrintFailure;
    std::map<std::int64_t, std::vector<TableOrderItem>> _pendingRestore;
};

}  // namespace tarvo
