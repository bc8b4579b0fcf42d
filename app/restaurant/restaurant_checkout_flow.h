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
// - a payment whose outcome is unknown (no reply, an unreadable one, a 5xx) stays the table's
//   payment, kept with the account in the preferences store: every retry on that table sends its
//   client UUID whatever the choices (tip, document, payments, receiver), a split sends the part
//   first chosen, and the server answers with what it recorded. A payment of the other kind on
//   that table waits until this one is settled;
// - a payment whose re-read fails says it was recorded and offers to reload the table; the table
//   is not paid again before it has been read.
//
// The unpaid lines of a split by products are kept with the account as soon as the split is
// recorded, until they are on the table again: a failed re-read, a logout or a restart does not
// lose them. Putting them back compares with the table's current order first and adds only what
// is missing, so a line whose add was recorded but not answered is never added twice.
//
// A payment never changes the table the waiter chose while it ran.

#include "backend/restaurant_records.h"
#include "core/json_value.h"
#include "restaurant/table_order_guard.h"

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tarvo {

class RestaurantTablesState;
class UnsettledDocuments;
class ClientUuidAttempt;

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
    // "Reponer productos": puts back what is missing of the lines kept for the selected table;
    // "Actualizar mesa": reads again a table whose payment was recorded but not read back.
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

    // Unpaid lines of a split kept until they are known to be on the table's order again.
    const std::vector<TableOrderItem>& pendingRestore(std::int64_t tableId) const;
    // The table's payment was recorded but the table could not be read back: it is read again
    // before anything is paid on it.
    bool awaitingReload(std::int64_t tableId) const { return _awaitingReload.contains(tableId); }
    // A payment on that table whose outcome is unknown: its client UUID.
    std::optional<QString> unsettledPayment(std::int64_t tableId) const;
    // Print jobs queued or running.
    int pendingPrints() const;

    // "Venta registrada, pero no se imprimio: ..." now, or, while a payment is still being
    // completed, right after its own message (so the success message never hides it).
    void reportPrintFailure(const QString& reason);

signals:
    void changed();

private:
    // The selected table when it may be paid as `body` says, else none (the waiter was told why,
    // or the lines of an earlier split are put back first). A payment in cash with the register
    // closed asks first (CashRegisterFlow::mayTakeCash).
    QCoro::Task<std::optional<RestaurantTable>> tableToPay(Json body, bool split);
    // The body of the other kind is refused while a payment on the table is unsettled.
    std::optional<QString> unsettledOfOtherKind(std::int64_t tableId, bool split) const;
    // Sends the payment through the table's order guard, so only the order the waiter saw is
    // paid; `attempt` learns a failure. None when the guard stopped it (nothing was recorded and
    // the waiter was told why).
    QCoro::Task<std::optional<DiningCheckoutResponse>> guardedRequest(std::int64_t tableId,
                                                                      TableAction action, Json body,
                                                                      bool retry,
                                                                      ClientUuidAttempt& attempt);
    QCoro::Task<> checkoutAction(std::int64_t tableId, std::optional<std::int64_t> orderId,
                                 Json body, std::uint64_t taps);
    QCoro::Task<> splitAction(std::int64_t tableId, std::optional<std::int64_t> orderId, Json body,
                              std::vector<TableOrderItem> keep, std::uint64_t taps);
    // Adds what is missing of the kept lines to the table's order (opening the table when it is
    // free) and returns the table as read afterwards; the lines stay kept when anything fails.
    QCoro::Task<RestaurantTable> restoreMissing(std::int64_t tableId);
    QCoro::Task<> retryAction(std::int64_t tableId, bool restore);
    // Reads the table list and applies it, keeping a table the waiter chose after `taps`.
    QCoro::Task<> rereadTables(std::int64_t tableId, std::uint64_t taps,
                               std::optional<RestaurantTable> fresh = std::nullopt);
    void restored(std::int64_t tableId);
    // Writes the table's kept lines and restore target with the account.
    void saveRestore(std::int64_t tableId);
    // Back to the table's order once the payment is over.
    void leavePayment(std::int64_t tableId);
    // The table's payment was recorded but the table could not be read back.
    void recordedWithoutReread(std::int64_t tableId, const std::optional<TableOrder>& left,
                               const QString& message);
    // Shows `message` in green, then a print failure that came in meanwhile.
    void showCompleted(const QString& message);

    RestaurantTablesState& _state;
    std::shared_ptr<UnsettledDocuments> _documents;
    std::optional<QString> _deferredPrintFailure;
    bool _askingCash = false;
    std::map<std::int64_t, std::vector<TableOrderItem>> _pendingRestore;
    // Per table being restored: the order the lines go back on and what each line's key must
    // come to there.
    struct RestoreTarget {
        std::optional<std::int64_t> orderId;
        std::map<QString, double> quantities;
    };
    std::map<std::int64_t, RestoreTarget> _restoreTarget;
    std::set<std::int64_t> _awaitingReload;
};

}  // namespace tarvo
