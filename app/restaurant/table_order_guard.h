#pragma once

// TableOrderGuard: an action that moves money or a whole order (pay, split, free, move, merge)
// acts only on the order the waiter has on screen. Several tills work the same tables, so the
// order shown may be minutes old: paid and opened again for new guests, or changed, on another
// till.
//
// Just before the request the table is read again and its open order compared with the one shown
// (id, amount due, lines; the version when the server keeps one). When they differ nothing is
// sent: the fresh table is shown, in table mode, with the reason. The request follows the read at
// once; to a server that announced it ("table_order_versions") it also names the order it means,
// so an order that changes in the instant between the read and the request is refused by the
// server (409) instead of charged. A refusal is told the same way: when the server says the order
// changed or closed, or when a new read shows that it did (a server without versions refuses a
// payment that no longer covers the bill, or a table that has no open order), the waiter is told
// that, not the server's rule.

#include "backend/restaurant_records.h"

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tarvo {

class RestaurantTablesState;

// The actions that move money or a whole order.
enum class TableAction { pay, split, free, move, merge };

// The table as the waiter saw it when the action started.
struct ShownTable {
    std::int64_t id = 0;
    QString name;
    std::optional<TableOrder> order;

    static ShownTable of(const RestaurantTable& table);
    // The table `tableId` as `state` shows it now (the list's entry, else the selection).
    static ShownTable on(const RestaurantTablesState& state, std::int64_t tableId);
};

class TableOrderGuard {
public:
    // The request, given the order to name to the server: none when the server does not check it.
    using Request = std::function<QCoro::Task<>(std::optional<ExpectedOrder> expected)>;

    // The same open order: both none, or the same id, amount due and lines (id, product,
    // quantity, unit price), and the same version where both carry one.
    static bool sameOrder(const std::optional<TableOrder>& shown,
                          const std::optional<TableOrder>& fresh);

    // "La cuenta de Mesa 1 cambio en otra caja: revisala antes de cobrar.", and the same for the
    // other actions.
    static QString changedMessage(TableAction action, const QString& tableName);
    // The order shown is no longer open on the table.
    static QString closedMessage(TableAction action, const QString& tableName);
    // The order shown still has lines the till is waiting for the server to confirm.
    static QString pendingMessage(TableAction action, const QString& tableName);

    // Runs `request` only while the table's open order is the one in `shown`, as described above.
    // `recheck` false skips the read before the request: a retry of an attempt whose outcome is
    // unknown must reach the server, which recognises it by its client UUID even when the table
    // closed since. True when the request ran and succeeded; false when the waiter was told the
    // order changed or closed (nothing was done then). Other failures are raised unchanged.
    static QCoro::Task<bool> run(QPointer<RestaurantTablesState> state, ShownTable shown,
                                 TableAction action, Request request, bool recheck = true);
};

}  // namespace tarvo
