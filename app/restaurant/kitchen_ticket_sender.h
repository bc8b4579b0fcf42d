#pragma once

// Sends this till's kitchen tickets. Every add, raise, lower or delete the server confirms to
// this till goes into the kitchen journal (kitchen_journal.h); "Enviar a cocina" prints the
// selected table's unsent entries, and with the automatic option each entry prints as soon as it
// is confirmed. Entries count as sent only once the printer took the ticket: a second tap, a
// restart or a reload never sends a line twice, and a failed print keeps them for the next tap.
//
// Jobs run on the till's kitchen queue, apart from the receipts: a slow kitchen printer never
// holds up the waiter or a customer's receipt. Nothing is sent while no kitchen printer is chosen.

#include "restaurant/kitchen_journal.h"
#include "restaurant/kitchen_ticket.h"

#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>

namespace tarvo {

class Clock;
class KeyValueStore;
class KitchenPrinter;
class RestaurantTablesState;
struct OrderLineChange;
struct RestaurantTable;

class KitchenTicketSender : public QObject {
    Q_OBJECT

public:
    // Lives as long as `state` at most (it becomes its child); prints on the till's kitchen
    // printer through its kitchen queue.
    explicit KitchenTicketSender(RestaurantTablesState& state);

    // A kitchen printer is chosen: only then does the screen offer "Enviar a cocina".
    bool available() const;
    bool autoSend() const;

    // What the table's next ticket would hold now.
    KitchenTicket pendingFor(const RestaurantTable& table) const;
    // The selected table has something new for the kitchen and no ticket of it waits to print.
    bool canSendSelected() const;
    // A ticket of the table's order is queued or printing.
    bool sending(std::int64_t tableId) const;

    // "Enviar a cocina": queues a ticket of the selected table.
    void sendSelected();
    // Queues a ticket of the table's order, unless one that has not started yet is already
    // queued (it takes in everything when it starts).
    void sendTable(std::int64_t tableId);
    void sendOrder(std::int64_t orderId);

    const KitchenJournal& journal() const { return *_journal; }

signals:
    void changed();

private:
    QCoro::Task<> printTicket(std::int64_t orderId);
    void onLineChanged(const OrderLineChange& change);
    void onTablesApplied();
    std::optional<std::int64_t> orderOfTable(std::int64_t tableId) const;
    QString tableNameOf(std::int64_t orderId) const;

    QPointer<RestaurantTablesState> _state;
    KeyValueStore& _preferences;
    std::shared_ptr<KitchenPrinter> _printer;
    const Clock& _clock;
    // Shared with the jobs: a ticket printing when the screen goes still marks its entries.
    std::shared_ptr<KitchenJournal> _journal;
    std::set<std::int64_t> _waiting;
    std::optional<std::int64_t> _printing;
};

}  // namespace tarvo
