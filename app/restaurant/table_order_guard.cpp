#include "restaurant/table_order_guard.h"

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"
#include "till/till.h"

#include <cmath>
#include <exception>

// As elsewhere in the tables screen, every task is created in a statement of its own and then
// awaited with std::move (GCC 12 destroys temporaries of a co_await expression twice).

namespace tarvo {

namespace {

// What the server answers (409) when the order named in the request is not the table's order.
const QString kServerOrderChanged =
    QStringLiteral("La cuenta de la mesa cambio en otra caja. Revisala antes de continuar.");
const QString kServerOrderClosed = QStringLiteral("Esta cuenta ya fue cerrada en otra caja.");

QString verb(TableAction action) {
    switch (action) {
        case TableAction::pay:
            return QStringLiteral("cobrar");
        case TableAction::split:
            return QStringLiteral("dividir");
        case TableAction::free:
            return QStringLiteral("liberar");
        case TableAction::move:
            return QStringLiteral("mover");
        case TableAction::merge:
            return QStringLiteral("juntar");
    }
    return QStringLiteral("continuar");
}

// A line or an order the till made up while waiting for the server (a product add in flight).
bool isEstimate(const TableOrder& order) {
    if (order.id <= 0) return true;
    for (const TableOrderItem& item : order.items) {
        if (item.id <= 0) return true;
    }
    return false;
}

// The server's definite "no" to this request (a 4xx reply), other than the end of the session.
std::optional<ApiException> refusalOf(const std::exception_ptr& error) {
    if (outcomeUnknown(error)) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& refusal) {
        const int status = refusal.statusCode().value_or(0);
        if (status == 401 || status == 403) return std::nullopt;
        return refusal;
    } catch (...) {
    }
    return std::nullopt;
}

bool isOrderConflict(const ApiException& refusal) {
    return refusal.statusCode() == 409 &&
           (refusal.message() == kServerOrderChanged || refusal.message() == kServerOrderClosed);
}

bool hasOpenOrder(const RestaurantTable& table) {
    return table.isOccupied && table.activeOrder.has_value();
}

// Shows the table as read now, in table mode so its lines are in view, with the reason.
QCoro::Task<> tell(QPointer<RestaurantTablesState> state, RestaurantTable fresh, QString message) {
    if (!state) co_return;
    // The whole grid too: the order may have gone to another table, or another one may be new.
    const TarvoApi api = state->api();
    const RestaurantTablesState::TablesTicket ticket = state->beginTablesRead();
    std::optional<std::vector<RestaurantTable>> tables;
    try {
        auto listing = api.fetchDiningTables();
        tables = co_await std::move(listing);
    } catch (...) {
        qCInfo(lcRestaurant) << "table list not read after a changed order; the table alone is";
    }
    if (!state) co_return;
    bool applied = false;
    if (tables && !tables->empty()) {
        for (RestaurantTable& entry : *tables) {
            if (entry.id == fresh.id) entry = fresh;
        }
        applied = state->applyTables(std::move(*tables), ticket);
    }
    if (!applied) state->applyTable(fresh);
    state->setMode(RestaurantMode::table);
    state->show(message, RestaurantTablesState::kErrorColor);
}

QString messageFor(TableAction action, const ShownTable& shown, const RestaurantTable& fresh) {
    return hasOpenOrder(fresh) ? TableOrderGuard::changedMessage(action, shown.name)
                               : TableOrderGuard::closedMessage(action, shown.name);
}

}  // namespace

ShownTable ShownTable::of(const RestaurantTable& table) {
    return ShownTable{table.id, table.name,
                      table.isOccupied ? table.activeOrder : std::optional<TableOrder>()};
}

ShownTable ShownTable::on(const RestaurantTablesState& state, std::int64_t tableId) {
    for (const RestaurantTable& table : state.tables()) {
        if (table.id == tableId) return of(table);
    }
    const std::optional<RestaurantTable> selected = state.selectedFresh();
    if (selected && selected->id == tableId) return of(*selected);
    return ShownTable{tableId, QStringLiteral("la mesa"), std::nullopt};
}

bool TableOrderGuard::sameOrder(const std::optional<TableOrder>& shown,
                                const std::optional<TableOrder>& fresh) {
    if (!shown || !fresh) return !shown && !fresh;
    if (shown->id != fresh->id) return false;
    if (shown->version && fresh->version && *shown->version != *fresh->version) return false;
    // Amounts are whole pesos on both sides; a fraction of a peso is the server's rounding.
    if (std::abs(shown->amountDue() - fresh->amountDue()) >= 0.5) return false;
    if (shown->items.size() != fresh->items.size()) return false;
    for (std::size_t i = 0; i < shown->items.size(); ++i) {
        const TableOrderItem& a = shown->items[i];
        const TableOrderItem& b = fresh->items[i];
        if (a.id != b.id || a.productId != b.productId) return false;
        if (std::abs(a.quantity - b.quantity) > 1e-6) return false;
        if (std::abs(a.unitPrice - b.unitPrice) >= 0.5) return false;
    }
    return true;
}

QString TableOrderGuard::changedMessage(TableAction action, const QString& tableName) {
    return QStringLiteral("La cuenta de ") + tableName +
           QStringLiteral(" cambio en otra caja: revisala antes de ") + verb(action) +
           QStringLiteral(".");
}

QString TableOrderGuard::closedMessage(TableAction action, const QString& tableName) {
    const bool money = action == TableAction::pay || action == TableAction::split;
    return QStringLiteral("La cuenta de ") + tableName +
           (money ? QStringLiteral(" ya fue cobrada o cerrada en otra caja: aqui no se cobro nada.")
                  : QStringLiteral(" ya fue cerrada en otra caja."));
}

QString TableOrderGuard::pendingMessage(TableAction action, const QString& tableName) {
    return QStringLiteral("Espera a que se confirmen los productos agregados a ") + tableName +
           QStringLiteral(" antes de ") + verb(action) + QStringLiteral(".");
}

QCoro::Task<bool> TableOrderGuard::run(QPointer<RestaurantTablesState> state, ShownTable shown,
                                       TableAction action, Request request, bool recheck) {
    if (!state) co_return false;
    if (shown.order && isEstimate(*shown.order)) {
        // The bill on screen is not the server's yet: nothing to compare it with.
        state->show(pendingMessage(action, shown.name), RestaurantTablesState::kErrorColor);
        co_return false;
    }
    const TarvoApi api = state->api();
    const bool named = state->till().catalogue().settings.tableOrderVersions;

    if (recheck) {
        auto reading = api.fetchDiningTable(shown.id);
        RestaurantTable fresh = co_await std::move(reading);
        if (!state) co_return false;
        if (!sameOrder(shown.order, hasOpenOrder(fresh) ? fresh.activeOrder : std::nullopt)) {
            qCInfo(lcRestaurant) << "table" << shown.id << "changed on another till; not sent";
            const QString message = messageFor(action, shown, fresh);
            auto telling = tell(state, std::move(fresh), message);
            co_await std::move(telling);
            co_return false;
        }
    }

    std::optional<ExpectedOrder> expected;
    if (named && shown.order) expected = ExpectedOrder::of(*shown.order);
    std::exception_ptr error;
    try {
        auto sending = request(expected);
        co_await std::move(sending);
        co_return true;
    } catch (...) {
        error = std::current_exception();
    }
    const std::optional<ApiException> refusal = refusalOf(error);
    if (!state || !refusal) std::rethrow_exception(error);

    // Refused: was it because the order is not the one shown any more?
    std::optional<RestaurantTable> fresh;
    try {
        auto reading = api.fetchDiningTable(shown.id);
        fresh = co_await std::move(reading);
    } catch (...) {
        qCInfo(lcRestaurant) << "table" << shown.id << "not read again after a refusal";
    }
    if (!state) std::rethrow_exception(error);
    const bool conflict = isOrderConflict(*refusal);
    if (!fresh) {
        if (!conflict) std::rethrow_exception(error);
        state->setMode(RestaurantMode::table);
        state->show(refusal->message() == kServerOrderClosed ? closedMessage(action, shown.name)
                                                             : changedMessage(action, shown.name),
                    RestaurantTablesState::kErrorColor);
        co_return false;
    }
    if (!conflict &&
        sameOrder(shown.order, hasOpenOrder(*fresh) ? fresh->activeOrder : std::nullopt)) {
        // The order is as shown: the refusal is about the request itself.
        std::rethrow_exception(error);
    }
    qCInfo(lcRestaurant) << "table" << shown.id << "refused:" << refusal->message()
                         << "; the order changed on another till";
    const QString message = messageFor(action, shown, *fresh);
    auto telling = tell(state, std::move(*fresh), message);
    co_await std::move(telling);
    co_return false;
}

}  // namespace tarvo
