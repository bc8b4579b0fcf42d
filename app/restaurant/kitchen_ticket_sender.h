#pragma once

// Sends each table's kitchen tickets: what the waiters added or raised since the table's last
// ticket, and what they lowered or deleted ("ANULAR"). A ticket is worked out when its print job
// starts, from the order the server holds at that moment, and the lines count as sent only once
// the printer took the job: a second tap, a restart or a reload never sends a line twice, and a
// failed print keeps the lines for the next tap.
//
// Jobs run on the till's kitchen queue, apart from the receipts: a slow kitchen printer never
// holds up the waiter or a customer's receipt. With the automatic option on, a ticket goes out by
// itself each time the server confirms an add. Nothing is sent while no kitchen printer is chosen.

#include "restaurant/kitchen_ticket.h"
#include "restaurant/kitchen_ticket_memory.h"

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
    // A ticket of the table is queued or printing.
    bool sending(std::int64_t tableId) const;

    // "Enviar a cocina": queues a ticket of the selected table.
    void sendSelected();
    // Queues a ticket of the table, unless one that has not started yet is already queued (it
    // will take in everything when it starts).
    void sendTable(std::int64_t tableId);

signals:
    void changed();

private:
    QCoro::Task<> printTicket(std::int64_t tableId);
    // Waits while product adds are in flight: their lines are only estimates until the server
    // answers. Gives up waiting after the request limit.
    QCoro::Task<bool> waitForConfirmedOrder();
    std::optional<RestaurantTable> tableById(std::int64_t tableId) const;
    std::set<std::int64_t> openOrderIds() const;
    void onAddConfirmed(std::int64_t tableId);

    QPointer<RestaurantTablesState> _state;
    KeyValueStore& _preferences;
    std::shared_ptr<KitchenPrinter> _printer;
    const Clock& _clock;
    KitchenTicketMemory _memory;
    std::set<std::int64_t> _waiting;
    std::optional<std::int64_t> _printing;
};

}  // namespace tarvo
