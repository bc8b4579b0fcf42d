/*
 * Runs the move, merge and free-table operations on the selected table of a RestaurantTablesState,
 * which also owns this object. Each operation reads the fresh selection, asks the dialogs for a
 * target or a request, then hands an action to _state.run. The action calls the API through
 * TableOrderGuard with the order shown on screen. On success it switches to table mode, refreshes
 * the tables with a given selection and shows a message. After every co_await a QPointer to this
 * is checked, since the object can be destroyed while a dialog or request is pending; the start
 * functions launch these coroutines and log exceptions.
 */
#include "restaurant/restaurant_table_operations.h"

#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"

#include <QPointer>

namespace tarvo {

// Parented to the state, so the state's destruction also destroys this object, and the _state
// reference never outlives its target.
RestaurantTableOperations::RestaurantTableOperations(RestaurantTablesState& state)
    : QObject(&state), _state(state) {}

std::vector<RestaurantTable> RestaurantTableOperations::moveCandidates(
    const RestaurantTable& table) const {
    // Move targets are free tables other than the source; merge targets below are the occupied
    // ones.
    std::vector<RestaurantTable> candidates;
    for (const RestaurantTable& entry : _state.tables()) {
        if (!entry.isOccupied && entry.id != table.id) candidates.push_back(entry);
    }
    return candidates;
}

std::vector<RestaurantTable> RestaurantTableOperations::mergeCandidates(
    const RestaurantTable& table) const {
    std::vector<RestaurantTable> candidates;
    for (const RestaurantTable& entry : _state.tables()) {
        if (entry.isOccupied && entry.id != table.id) candidates.push_back(entry);
    }
    return candidates;
}

QCoro::Task<std::optional<RestaurantTable>> RestaurantTableOperations::chooseTable(
    std::vector<RestaurantTable> candidates, QString title) {
    // Without dialogs there is no target, so move and merge stop there.
    if (!_dialogs) co_return std::nullopt;
    auto asking = _dialogs->chooseTable(std::move(candidates), std::move(title));
    co_return co_await std::move(asking);
}

QCoro::Task<> RestaurantTableOperations::moveTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    // Only an occupied table can move; a missing selection or a free table does nothing.
    if (!table || !table->isOccupied) co_return;
    QPointer<RestaurantTableOperations> self(this);
    // The order the waiter means is the one on screen now, before the chooser opens.
    const ShownTable shown = ShownTable::of(*table);
    auto asking = chooseTable(moveCandidates(*table), QStringLiteral("Mover ") + shown.name);
    const std::optional<RestaurantTable> target = co_await std::move(asking);
    if (!self || !target) co_return;
    // The target's id and name are copied out, so the action's lambda holds its own values.
    const std::int64_t targetId = target->id;
    const QString targetName = target->name;
    auto action = _state.run(
        [this, shown, targetId, targetName] { return moveAction(shown, targetId, targetName); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::moveAction(ShownTable shown, std::int64_t targetId,
                                                    QString targetName) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    const std::int64_t tableId = shown.id;
    // The guard runs the API call with an optional expected order for the shown table; only a true
    // result goes on to the refresh.
    auto guarded =
        TableOrderGuard::run(&_state, shown, TableAction::move,
                             [api, tableId, targetId](std::optional<ExpectedOrder> expected) {
                                 return api.moveDiningTable(tableId, targetId, expected);
                             });
    const bool moved = co_await std::move(guarded);
    if (!self || !moved) co_return;
    _state.setMode(RestaurantMode::table);
    // The selection follows the order to its new table.
    auto refresh = _state.refreshTables(targetId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << tableId << "moved to" << targetId;
    _state.show(shown.name + QStringLiteral(" movida a ") + targetName + QStringLiteral("."));
}

QCoro::Task<> RestaurantTableOperations::mergeTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied) co_return;
    QPointer<RestaurantTableOperations> self(this);
    const ShownTable shown = ShownTable::of(*table);
    auto asking = chooseTable(mergeCandidates(*table), QStringLiteral("Juntar ") + shown.name);
    const std::optional<RestaurantTable> target = co_await std::move(asking);
    if (!self || !target) co_return;
    const std::int64_t targetId = target->id;
    const QString targetName = target->name;
    auto action = _state.run(
        [this, shown, targetId, targetName] { return mergeAction(shown, targetId, targetName); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::mergeAction(ShownTable shown, std::int64_t targetId,
                                                     QString targetName) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    const std::int64_t tableId = shown.id;
    auto guarded =
        TableOrderGuard::run(&_state, shown, TableAction::merge,
                             [api, tableId, targetId](std::optional<ExpectedOrder> expected) {
                                 return api.mergeDiningTable(tableId, targetId, expected);
                             });
    const bool merged = co_await std::move(guarded);
    if (!self || !merged) co_return;
    _state.setMode(RestaurantMode::table);
    // The selection stays on the table the merge started from.
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << targetId << "merged with" << tableId;
    _state.show(targetName + QStringLiteral(" juntada con ") + shown.name + QStringLiteral("."));
}

QCoro::Task<> RestaurantTableOperations::cancelTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied || !_dialogs) co_return;
    QPointer<RestaurantTableOperations> self(this);
    const ShownTable shown = ShownTable::of(*table);
    auto asking = _dialogs->cancelTable(*table);
    const std::optional<CancelTableRequest> request = co_await std::move(asking);
    if (!self || !request) co_return;
    const CancelTableRequest chosen = *request;
    auto action = _state.run([this, shown, chosen] { return cancelAction(shown, chosen); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::cancelAction(ShownTable shown,
                                                      CancelTableRequest request) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    const std::int64_t tableId = shown.id;
    // Decided from the request before the call, so the final message can tell waste apart from
    // untouched stock.
    const bool waste = request.stockAction == code(CancelStockAction::waste);
    auto guarded =
        TableOrderGuard::run(&_state, shown, TableAction::free,
                             [api, tableId, request](std::optional<ExpectedOrder> expected) {
                                 return api.cancelDiningTable(tableId, request, expected);
                             });
    const bool freed = co_await std::move(guarded);
    if (!self || !freed) co_return;
    _state.setMode(RestaurantMode::table);
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << tableId << "freed without a sale";
    _state.show(waste ? QStringLiteral("Mesa liberada sin venta. Productos descontados como merma.")
                      : QStringLiteral("Mesa liberada sin venta. Stock sin descontar."));
}

// The base dialogs allow every over-stock add without asking.
QCoro::Task<bool> RestaurantTableDialogs::confirmOverStock(Product, double) {
    co_return true;
}

namespace {

// Awaits the task and logs any exception, so a failed operation ends with a warning instead of
// escaping; the start functions discard the returned task.
QCoro::Task<> swallow(QCoro::Task<> task) {
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(lcRestaurant) << "table operation failed:" << error.what();
    } catch (...) {
        qCWarning(lcRestaurant) << "table operation failed";
    }
}

}  // namespace

void RestaurantTableOperations::startMoveTable() {
    swallow(moveTable());
}

void RestaurantTableOperations::startMergeTable() {
    swallow(mergeTable());
}

void RestaurantTableOperations::startCancelTable() {
    swallow(cancelTable());
}

}  // namespace tarvo
