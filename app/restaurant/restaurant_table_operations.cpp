#include "restaurant/restaurant_table_operations.h"

#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"

#include <QPointer>

namespace tarvo {

RestaurantTableOperations::RestaurantTableOperations(RestaurantTablesState& state)
    : QObject(&state), _state(state) {}

std::vector<RestaurantTable> RestaurantTableOperations::moveCandidates(
    const RestaurantTable& table) const {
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
    if (!_dialogs) co_return std::nullopt;
    auto asking = _dialogs->chooseTable(std::move(candidates), std::move(title));
    co_return co_await std::move(asking);
}

QCoro::Task<> RestaurantTableOperations::moveTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied) co_return;
    QPointer<RestaurantTableOperations> self(this);
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    auto asking = chooseTable(moveCandidates(*table), QStringLiteral("Mover ") + tableName);
    const std::optional<RestaurantTable> target = co_await std::move(asking);
    if (!self || !target) co_return;
    const std::int64_t targetId = target->id;
    const QString targetName = target->name;
    auto action = _state.run([this, tableId, tableName, targetId, targetName] {
        return moveAction(tableId, tableName, targetId, targetName);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::moveAction(std::int64_t tableId, QString tableName,
                                                    std::int64_t targetId, QString targetName) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    auto request = api.moveDiningTable(tableId, targetId);
    co_await std::move(request);
    if (!self) co_return;
    _state.setMode(RestaurantMode::table);
    // The selection follows the order to its new table.
    auto refresh = _state.refreshTables(targetId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << tableId << "moved to" << targetId;
    _state.show(tableName + QStringLiteral(" movida a ") + targetName + QStringLiteral("."));
}

QCoro::Task<> RestaurantTableOperations::mergeTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied) co_return;
    QPointer<RestaurantTableOperations> self(this);
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    auto asking = chooseTable(mergeCandidates(*table), QStringLiteral("Juntar ") + tableName);
    const std::optional<RestaurantTable> target = co_await std::move(asking);
    if (!self || !target) co_return;
    const std::int64_t targetId = target->id;
    const QString targetName = target->name;
    auto action = _state.run([this, tableId, tableName, targetId, targetName] {
        return mergeAction(tableId, tableName, targetId, targetName);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::mergeAction(std::int64_t tableId, QString tableName,
                                                     std::int64_t targetId, QString targetName) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    auto request = api.mergeDiningTable(tableId, targetId);
    co_await std::move(request);
    if (!self) co_return;
    _state.setMode(RestaurantMode::table);
    // The selection stays on the table the merge started from.
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << targetId << "merged with" << tableId;
    _state.show(targetName + QStringLiteral(" juntada con ") + tableName + QStringLiteral("."));
}

QCoro::Task<> RestaurantTableOperations::cancelTable() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied || !_dialogs) co_return;
    QPointer<RestaurantTableOperations> self(this);
    const std::int64_t tableId = table->id;
    auto asking = _dialogs->cancelTable(*table);
    const std::optional<CancelTableRequest> request = co_await std::move(asking);
    if (!self || !request) co_return;
    const CancelTableRequest chosen = *request;
    auto action = _state.run([this, tableId, chosen] { return cancelAction(tableId, chosen); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTableOperations::cancelAction(std::int64_t tableId,
                                                      CancelTableRequest request) {
    QPointer<RestaurantTableOperations> self(this);
    const TarvoApi api = _state.api();
    const bool waste = request.stockAction == code(CancelStockAction::waste);
    auto sending = api.cancelDiningTable(tableId, request);
    co_await std::move(sending);
    if (!self) co_return;
    _state.setMode(RestaurantMode::table);
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    qCInfo(lcRestaurant) << "table" << tableId << "freed without a sale";
    _state.show(waste ? QStringLiteral("Mesa liberada sin venta. Productos descontados como merma.")
                      : QStringLiteral("Mesa liberada sin venta. Stock sin descontar."));
}

namespace {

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
