/*
 * Holds the restaurant screen's data (the tables, the selected table, the mode, the product search
 * and free-sale fields, a message) and changes it through coroutines that call the server and emit
 * changed() after each step. User requests come in through start* methods, which launch a task
 * under guarded() so that failures become a message. Opening a table, free sales and line edits go
 * through run(), a single busy slot that refuses a second action while one runs; a product add
 * runs outside it with a per-product guard. Table list reads carry a sequence ticket, so a reply
 * older than the list shown is dropped, and confirmed line changes go out as orderLineChanged.
 * Every coroutine checks a QPointer after each await, since the state may be gone by then.
 */
#include "restaurant/restaurant_tables_state.h"

#include "cash_register/cash_register_flow.h"

#include "backend/api_exception.h"
#include "core/input_bounds.h"
#include "core/value_helpers.h"
#include "printing/print_chain.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_table_operations.h"
#include "till/till.h"

#include <QDateTime>
#include <QPointer>

#include <cmath>
#include <stdexcept>

// Every task below is created in a statement of its own and then awaited with std::move: GCC 12
// destroys temporaries of a co_await expression (a lambda, a QString argument) twice, which
// corrupts reference counts.

namespace tarvo {

namespace {

const QString kActionFailed = QStringLiteral("No se pudo completar la accion.");
const QString kLoadFailed = QStringLiteral("No se pudo cargar el modo restaurante.");

// Only 401 and 403 count; any other status, or none at all, is reported as an ordinary error.
bool isAuthorisationFailure(const ApiException& error) {
    const std::optional<int> status = error.statusCode();
    return status && (*status == 401 || *status == 403);
}

// Callers pass a needle that is already lowered; a missing field never matches.
bool containsFolded(const std::optional<QString>& field, const QString& needle) {
    return field && field->toLower().contains(needle);
}

// What a tap on an order line asks for: the line from its quantity to `quantity` (0: deleted).
OrderLineChange lineChange(const RestaurantTable& table, const TableOrderItem& item,
                           double quantity) {
    // The change is the difference from the line's current quantity. A line at 2 tapped up to 3
    // gives +1, and deleting a line of 2 gives -2. A table without an order gives order id 0,
    // which confirmLineChange may fill from the reply.
    OrderLineChange change;
    change.tableId = table.id;
    change.tableName = table.name;
    change.orderId = table.activeOrder ? table.activeOrder->id : 0;
    change.itemId = item.id;
    change.productId = item.productId;
    change.name = item.name();
    change.weighted = item.isWeighted;
    change.quantity = quantity - item.quantity;
    return change;
}

}  // namespace

RestaurantTablesState::RestaurantTablesState(Till& till, QObject* parent)
    : QObject(parent), _till(till) {
    _checkoutFlow = new RestaurantCheckoutFlow(*this);
    _tableOperations = new RestaurantTableOperations(*this);
    _cashRegisterFlow = new CashRegisterFlow(*this, till, this);
    // The cash register flow's changes are relayed as this state's own, so the screen syncs on
    // them too.
    connect(_cashRegisterFlow, &CashRegisterFlow::changed, this, &RestaurantTablesState::changed);
    // The register's state and the catalogue are the till's: both screens show the same.
    connect(&till, &Till::changed, this, &RestaurantTablesState::changed);
    connect(&till, &Till::catalogueLoadStarted, this, &RestaurantTablesState::changed);
    connect(&till, &Till::catalogueLoaded, this, &RestaurantTablesState::changed);
}

RestaurantTablesState::~RestaurantTablesState() = default;

void RestaurantTablesState::start() {
    startLoad();
}

bool RestaurantTablesState::loading() const {
    // It is also loading while the till fetches a catalogue that has never loaded; reloading a
    // catalogue that is already loaded does not bring the spinner back.
    return _loading || (!_till.catalogue().loaded() && _till.loadingCatalogue());
}

const StoredSession& RestaurantTablesState::session() const {
    return _till.session();
}

const std::vector<Product>& RestaurantTablesState::products() const {
    return _till.catalogue().products;
}

std::shared_ptr<VoucherPrinter> RestaurantTablesState::printer() const {
    return _till.printer();
}

const TarvoApi& RestaurantTablesState::api() const {
    return _till.api();
}

PrintChain& RestaurantTablesState::printChain() {
    return _till.receiptQueue();
}

bool RestaurantTablesState::cashRegisterBusy() const {
    return _cashRegisterFlow->busy();
}

void RestaurantTablesState::adoptCashRegisterContext(const RestaurantPosContext& context) {
    _posContext = context;
    emit changed();
}

void RestaurantTablesState::showCashRegisterNotice(const QString& text, const QColor& color) {
    show(text, color);
}

int RestaurantTablesState::occupiedCount() const {
    int count = 0;
    for (const RestaurantTable& table : _tables) count += table.isOccupied ? 1 : 0;
    return count;
}

bool RestaurantTablesState::cashRegisterOpen() const {
    return _till.cashRegisterOpen();
}

void RestaurantTablesState::assignField(QString& field, const QString& text) {
    // Unchanged text emits nothing, so a panel's echo of its own edit causes no extra sync.
    if (text == field) return;
    field = text;
    emit changed();
}

void RestaurantTablesState::setSearchText(const QString& text) {
    assignField(_searchText, text);
}

void RestaurantTablesState::setFreeName(const QString& text) {
    assignField(_freeName, text);
}

void RestaurantTablesState::setFreePrice(const QString& text) {
    assignField(_freePrice, text);
}

void RestaurantTablesState::setFreeQuantity(const QString& text) {
    assignField(_freeQuantity, text);
}

std::optional<RestaurantTable> RestaurantTablesState::selectedFresh() const {
    // The copy in the current list wins, since _selected may hold an older read. A table missing
    // from the list keeps its last known copy.
    if (!_selected) return std::nullopt;
    for (const RestaurantTable& table : _tables) {
        if (table.id == _selected->id) return table;
    }
    return _selected;
}

std::vector<Product> RestaurantTablesState::visibleProducts() const {
    // A case-insensitive match on name, SKU or barcode that stops at kVisibleProductLimit. An
    // empty search shows the first products, up to that limit.
    const QString needle = _searchText.trimmed().toLower();
    std::vector<Product> visible;
    visible.reserve(kVisibleProductLimit);
    for (const Product& product : products()) {
        if (static_cast<int>(visible.size()) >= kVisibleProductLimit) break;
        if (needle.isEmpty() || product.name.toLower().contains(needle) ||
            containsFolded(product.sku, needle) || containsFolded(product.barcode, needle)) {
            visible.push_back(product);
        }
    }
    return visible;
}

void RestaurantTablesState::setMode(RestaurantMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    emit changed();
}

void RestaurantTablesState::show(const QString& message, const QColor& color) {
    _message = message;
    _messageColor = color;
    emit changed();
}

void RestaurantTablesState::requestLogout() {
    // Asks first when documents still wait to be sent.
    _till.requestLogout();
}

void RestaurantTablesState::logout() {
    qCInfo(lcRestaurant) << "session refused by the server; logging out";
    _till.endSession();
}

// Returns true only on 401 or 403, after logging out; the caller must then do nothing more. Other
// API errors show the server's message, and any other exception shows `fallback`.
bool RestaurantTablesState::reportFailure(std::exception_ptr error, const QString& fallback) {
    try {
        std::rethrow_exception(error);
    } catch (const ApiException& apiError) {
        if (isAuthorisationFailure(apiError)) {
            logout();
            return true;
        }
        qCWarning(lcRestaurant) << "action failed:" << apiError.message();
        show(apiError.message(), kErrorColor);
    } catch (const std::exception& other) {
        qCWarning(lcRestaurant) << "action failed:" << other.what();
        show(fallback, kErrorColor);
    } catch (...) {
        qCWarning(lcRestaurant) << "action failed";
        show(fallback, kErrorColor);
    }
    return false;
}

// --- Loading and selection -----------------------------------------------------------------

QCoro::Task<> RestaurantTablesState::load() {
    QPointer<RestaurantTablesState> self(this);
    // The ticket is taken before the requests, so a list read started later wins over this one.
    const TablesTicket ticket = beginTablesRead();
    _loading = true;
    emit changed();
    // The catalogue the waiters add from is the till's: asked for here only when no screen
    // has loaded it yet.
    if (!_till.catalogue().loaded() && !_till.loadingCatalogue()) _till.loadCatalogue();

    const TarvoApi api = _till.api();
    std::exception_ptr error;
    try {
        // Both requests start before either is awaited, so they run at the same time.
        auto contextTask = api.fetchRestaurantContext();
        auto tablesTask = api.fetchDiningTables();
        RestaurantPosContext context = co_await std::move(contextTask);
        std::vector<RestaurantTable> tables = co_await std::move(tablesTask);
        // The awaits may outlive this state, so each one is followed by this check.
        if (!self) co_return;
        _loading = false;
        // A newer read was applied meanwhile: its tables and context stand.
        const std::size_t count = tables.size();
        if (!applyTables(std::move(tables), ticket)) {
            emit changed();
            co_return;
        }
        // The context is adopted only together with a list that was applied, so the tables and the
        // context always come from the same read.
        _posContext = std::move(context);
        _till.adoptCashRegister(_posContext.cashRegister);
        qCInfo(lcRestaurant) << "loaded" << count << "tables";
        emit changed();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    _loading = false;
    // On 401/403 the boot page stays until the shell replaces the screen.
    if (reportFailure(error, kLoadFailed) || !self) co_return;
    emit changed();
}

void RestaurantTablesState::reload() {
    startLoad();
    _till.loadCatalogue();  // not waited for; it never fails
}

RestaurantTablesState::TablesTicket RestaurantTablesState::beginTablesRead() {
    // Each read gets the next sequence and the tap count so far; applyTables compares both when
    // the reply arrives.
    return TablesTicket{++_tablesReadSequence, _selectionTaps};
}

bool RestaurantTablesState::applyTables(std::vector<RestaurantTable> tables,
                                        const TablesTicket& ticket,
                                        std::optional<std::int64_t> select) {
    // With reads 3 and 4 in flight, if 4 lands first it sets the applied sequence to 4, and 3 is
    // then dropped here.
    if (ticket.sequence <= _tablesAppliedSequence) {
        qCDebug(lcRestaurant) << "dropped a table list older than the one shown";
        return false;
    }
    _tablesAppliedSequence = ticket.sequence;
    // A table tapped while the list was being read is the waiter's latest choice: it stands.
    const bool keepTapped = !select || _selectionTaps != ticket.taps;
    // With `select` 12, a read that started at tap count 7 and saw no tap since selects table 12.
    // A tap on table 4 in the meantime raises the count to 8, and table 4 stays selected.
    const std::int64_t wanted = keepTapped ? (_selected ? _selected->id : -1) : *select;
    std::optional<RestaurantTable> chosen;
    for (const RestaurantTable& table : tables) {
        if (table.id == wanted) chosen = table;
    }
    // A wanted table missing from the list falls back to the first one; an empty list leaves
    // nothing selected.
    if (!chosen && !tables.empty()) chosen = tables.front();
    _selected = std::move(chosen);
    _tables = std::move(tables);
    emit tablesApplied();
    emit changed();
    return true;
}

void RestaurantTablesState::applyTable(const RestaurantTable& table) {
    for (RestaurantTable& entry : _tables) {
        // Replaced in place; a table that is not in the list is not added.
        if (entry.id == table.id) entry = table;
    }
    // The waiter may have tapped another table while this one was read: that choice stands.
    if (_selected && _selected->id == table.id) _selected = table;
    emit changed();
}

std::optional<RestaurantTable> RestaurantTablesState::pickSelected(
    const std::vector<RestaurantTable>& tables) const {
    // Keeps the selected table's id if the list still has it, or else the first table; an empty
    // list gives none.
    if (tables.empty()) return std::nullopt;
    if (!_selected) return tables.front();
    for (const RestaurantTable& table : tables) {
        if (table.id == _selected->id) return table;
    }
    return tables.front();
}

QCoro::Task<> RestaurantTablesState::refreshTables(std::int64_t tableId) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = _till.api();
    const TablesTicket ticket = beginTablesRead();
    auto request = api.fetchDiningTables();
    std::vector<RestaurantTable> tables = co_await std::move(request);
    if (!self) co_return;
    // An empty list is treated as a failure: the exception reaches run() or guarded(), and the
    // list already shown stays.
    if (tables.empty()) throw std::runtime_error("the server listed no tables");
    applyTables(std::move(tables), ticket, tableId);
}

QCoro::Task<> RestaurantTablesState::selectTable(RestaurantTable table) {
    // Counted before anything else, so a list read that is already in flight leaves this choice
    // selected.
    ++_selectionTaps;
    _selected = std::move(table);
    // The tapped table shows at once in table mode; the server's copy follows.
    _mode = RestaurantMode::table;
    emit changed();
    // This goes through run(): while another action holds the slot the refresh is skipped, but the
    // tap's selection and mode still stand.
    auto action = run([this] { return refreshSelected(); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::refreshSelected() {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    QPointer<RestaurantTablesState> self(this);
    const std::int64_t tableId = table->id;
    const TarvoApi api = _till.api();
    auto request = api.fetchDiningTable(tableId);
    RestaurantTable fresh = co_await std::move(request);
    if (!self) co_return;
    applyTable(fresh);
}

QCoro::Task<> RestaurantTablesState::run(std::function<QCoro::Task<>()> action) {
    // A second action while one is running is dropped, not queued.
    if (_busy) co_return;
    QPointer<RestaurantTablesState> self(this);
    _busy = true;
    emit changed();
    std::exception_ptr error;
    try {
        auto running = action();
        co_await std::move(running);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    // Cleared first: an action that ends the session leaves no busy flag behind.
    _busy = false;
    // Success or an ordinary failure ends with changed(); after a logout nothing more is emitted.
    if (error && (reportFailure(error, kActionFailed) || !self)) co_return;
    emit changed();
}

// --- Order editing -------------------------------------------------------------------------

QCoro::Task<> RestaurantTablesState::openSelectedTable() {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    // The id and name are copied now, because the selection may change before the action runs.
    auto action = run([this, tableId, tableName] { return openTableAction(tableId, tableName); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::openTableAction(std::int64_t tableId, QString tableName) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = _till.api();
    auto request = api.openDiningTable(tableId);
    co_await std::move(request);
    if (!self) co_return;
    // The list is read again with this table to select, unless the waiter has tapped another one
    // in the meantime.
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    show(tableName + QStringLiteral(" abierta correctamente."));
}

QCoro::Task<> RestaurantTablesState::addProduct(Product product) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    if (!table->isOccupied) {
        show(QStringLiteral("Primero abre la mesa para agregar productos."), kErrorColor);
        co_return;
    }
    // A second tap on a product whose add is still in flight is ignored. Other products can be
    // added at the same time, because this path does not use run().
    if (_addingProductIds.contains(product.id)) co_return;

    QPointer<RestaurantTablesState> self(this);
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    const std::int64_t productId = product.id;
    // A per-table count of adds sent, compared with _addShown when the replies come back.
    const std::uint64_t sequence = ++_addSent[tableId];
    _addingProductIds.insert(productId);
    // The estimated order shows before the server answers, and the reply replaces it.
    setTableOrder(tableId, optimisticProductOrder(*table, product));

    const TarvoApi api = _till.api();
    std::exception_ptr error;
    try {
        auto request = api.addDiningProduct(tableId, productId, 1);
        TableOrder order = co_await std::move(request);
        if (!self) co_return;
        // Replies of overlapping adds may arrive out of order: one older than the reply already
        // shown would bring back an order without the newer line.
        std::uint64_t& shown = _addShown[tableId];
        // With adds 1 and 2 in flight, reply 2 lands first and sets shown to 2, so reply 1 then
        // fails this test.
        if (sequence > shown) {
            shown = sequence;
            setTableOrder(tableId, order);
        } else {
            qCDebug(lcRestaurant) << "dropped an older add reply for table" << tableId;
        }
        OrderLineChange change;
        change.tableId = tableId;
        change.tableName = tableName;
        // This is the order id from before the add; an order that the add itself created gets its
        // id from the reply in confirmLineChange.
        change.orderId = table->activeOrder ? table->activeOrder->id : 0;
        change.productId = productId;
        change.name = product.name;
        change.weighted = product.isWeighted;
        change.quantity = 1;
        confirmLineChange(std::move(change), order);
        // The list is re-read keeping the current selection: the waiter may have moved on to
        // another table while this add was in flight.
        startRefreshTables(_selected ? _selected->id : tableId);
        show(product.name + QStringLiteral(" agregado a ") + tableName + QStringLiteral("."));
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    if (error && !reportFailure(error, QStringLiteral("No se pudo agregar ") + product.name +
                                           QStringLiteral("."))) {
        if (!self) co_return;
        // The estimated line must go: read the table again.
        startRefreshSelected();
    }
    if (!self) co_return;
    // Runs after success and after an ordinary failure alike, so the product can be tapped again.
    _addingProductIds.remove(productId);
    emit changed();
}

TableOrder RestaurantTablesState::optimisticProductOrder(const RestaurantTable& table,
                                                         const Product& product) const {
    // Prices include tax. With price 1190 and rate 19 the divisor is 1.19, giving subtotal 1000,
    // tax 190 and total 1190. A product rate of 0 or less uses the context's IVA rate.
    const double rate = product.taxRate > 0 ? product.taxRate : _posContext.ivaRate;
    const double divisor = 1 + rate / 100;

    TableOrderItem line;
    line.id = -product.id;
    line.productId = product.id;
    line.productName = product.name;
    line.quantity = 1;
    line.quantityDisplay = QStringLiteral("1");
    line.unitPrice = product.price;
    line.lineTotal = product.price;
    line.isWeighted = product.isWeighted;

    if (!table.activeOrder) {
        TableOrder order;
        order.id = -1;
        order.diningTableId = table.id;
        order.tableName = table.name;
        order.status = QStringLiteral("open");
        order.subtotal = product.price / divisor;
        order.taxAmount = product.price - product.price / divisor;
        order.total = product.price;
        order.openedAt = QDateTime::currentDateTime();
        order.items.push_back(std::move(line));
        return order;
    }

    std::vector<TableOrderItem> items = table.activeOrder->items;
    bool raised = false;
    for (TableOrderItem& item : items) {
        // A line of the same product goes up by one; otherwise the new line is appended. Free
        // lines have no product id and never match.
        if (item.productId && *item.productId == product.id) {
            item = item.copyWith(item.quantity + 1);
            raised = true;
            break;
        }
    }
    if (!raised) items.push_back(std::move(line));
    double value = 0;
    // The totals are worked out again from every line's total, with this product's rate applied to
    // the whole sum.
    for (const TableOrderItem& item : items) value += item.lineTotal;
    return table.activeOrder->copyWith(std::move(items), value / divisor, value - value / divisor,
                                       value);
}

void RestaurantTablesState::setSelectedOrder(const TableOrder& order) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) return;
    setTableOrder(table->id, order);
}

void RestaurantTablesState::setTableOrder(std::int64_t tableId, const TableOrder& order) {
    // A list read that started before this order was known must not bring the older one back.
    _tablesAppliedSequence = _tablesReadSequence;
    std::optional<RestaurantTable> updated;
    for (RestaurantTable& entry : _tables) {
        if (entry.id == tableId) {
            entry = entry.copyWith(order);
            updated = entry;
            break;
        }
    }
    if (_selected && _selected->id == tableId) {
        // A selected table missing from the list still gets the order, on its own copy.
        _selected = updated ? *updated : _selected->copyWith(order);
    }
    emit changed();
}

QCoro::Task<> RestaurantTablesState::addFreeItem() {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table || !table->isOccupied) {
        show(QStringLiteral("Primero abre la mesa para agregar venta libre."), kErrorColor);
        co_return;
    }
    const QString name = _freeName.trimmed();
    const InputReading price = readUnitPrice(_freePrice);
    // A blank quantity means 1 portion.
    const InputReading quantity = _freeQuantity.trimmed().isEmpty()
                                      ? InputReading{1.0, QString()}
                                      : readQuantity(_freeQuantity, QuantityKind::portions);

    if (name.isEmpty()) {
        show(QStringLiteral("Ingresa el nombre de la venta libre."), kErrorColor);
        co_return;
    }
    // The price is checked before the quantity, and only the first error shows.
    for (const InputReading* reading : {&price, &quantity}) {
        if (!reading->ok()) {
            show(reading->error, kErrorColor);
            co_return;
        }
    }
    OrderLineChange change;
    change.tableId = table->id;
    change.tableName = table->name;
    change.orderId = table->activeOrder ? table->activeOrder->id : 0;
    change.name = name;
    change.quantity = *quantity.value;
    auto action =
        run([this, change, price = *price.value] { return addFreeItemAction(change, price); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::addFreeItemAction(OrderLineChange change, double price) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = _till.api();
    const std::int64_t tableId = change.tableId;
    auto request = api.addDiningCustom(tableId, change.name, change.quantity, price);
    const TableOrder order = co_await std::move(request);
    if (!self) co_return;
    confirmLineChange(std::move(change), order);
    // The fields go back to their starting values only after the server has taken the item.
    _freeName.clear();
    _freePrice = QStringLiteral("0");
    _freeQuantity = QStringLiteral("1");
    emit changed();
    // The selected table is read before the list; a failure of either read aborts the action, and
    // run() reports it.
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    show(QStringLiteral("Venta libre agregada."));
}

QCoro::Task<> RestaurantTablesState::changeItem(TableOrderItem item, double step) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const double quantity = item.quantity + step;
    // A step that reaches zero or below deletes the line: quantity 1 with step -1 gives 0, which
    // is sent as a delete with a change of -1.
    const OrderLineChange change = lineChange(*table, item, quantity > 0 ? quantity : 0);
    auto action = run([this, change, quantity] {
        return quantity > 0 ? changeItemAction(change, quantity) : deleteItemAction(change);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::deleteItem(TableOrderItem item) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const OrderLineChange change = lineChange(*table, item, 0);
    auto action = run([this, change] { return deleteItemAction(change); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::changeItemAction(OrderLineChange change, double quantity) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = _till.api();
    const std::int64_t tableId = change.tableId;
    auto request = api.updateDiningItem(tableId, change.itemId, quantity);
    const TableOrder order = co_await std::move(request);
    if (!self) co_return;
    confirmLineChange(std::move(change), order);
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
}

QCoro::Task<> RestaurantTablesState::deleteItemAction(OrderLineChange change) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = _till.api();
    const std::int64_t tableId = change.tableId;
    auto request = api.deleteDiningItem(tableId, change.itemId);
    co_await std::move(request);
    if (!self) co_return;
    // A delete returns no order, so the change keeps the order id it took from the table.
    confirmLineChange(std::move(change), std::nullopt);
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
}

void RestaurantTablesState::confirmLineChange(OrderLineChange change,
                                              const std::optional<TableOrder>& reply) {
    // Only a real order id from the reply replaces the one known before.
    if (reply && reply->id > 0) change.orderId = reply->id;
    if (reply && change.itemId <= 0) {
        // The line the server put the add on: the product's line, or the newest free item of
        // that name.
        for (const TableOrderItem& item : reply->items) {
            // Product lines match by product id, and the first match is kept. Free items match by
            // name among lines without a product, and the loop goes on, so the last match wins.
            const bool same = change.productId ? item.productId == change.productId
                                               : !item.productId && item.name() == change.name;
            if (!same) continue;
            change.itemId = item.id;
            if (change.productId) break;
        }
    }
    if (change.orderId <= 0) {
        qCWarning(lcRestaurant) << "a confirmed change of table" << change.tableId
                                << "names no order; the kitchen does not hear of it";
        return;
    }
    // Reads that began before this change must not bring the older order back, as in
    // setTableOrder.
    _tablesAppliedSequence = _tablesReadSequence;
    emit orderLineChanged(change);
}

// --- Started without waiting ----------------------------------------------------------------

QCoro::Task<> RestaurantTablesState::guarded(QCoro::Task<> task, QString fallback) {
    // Wraps a task that no caller awaits, so its exception ends here as a message. Nothing is
    // reported if the state was destroyed in the meantime.
    QPointer<RestaurantTablesState> self(this);
    std::exception_ptr error;
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    if (error && self) reportFailure(error, fallback);
}

void RestaurantTablesState::startRefreshTables(std::int64_t tableId) {
    // Starts the list read without waiting for it; a failure becomes the generic action message.
    guarded(refreshTables(tableId), kActionFailed);
}

void RestaurantTablesState::startRefreshSelected() {
    guarded(refreshSelected(), kActionFailed);
}

void RestaurantTablesState::startLoad() {
    guarded(load(), kLoadFailed);
}

void RestaurantTablesState::startSelectTable(RestaurantTable table) {
    guarded(selectTable(std::move(table)), kActionFailed);
}

void RestaurantTablesState::startOpenSelectedTable() {
    guarded(openSelectedTable(), kActionFailed);
}

void RestaurantTablesState::startAddProduct(Product product) {
    guarded(addProduct(std::move(product)), kActionFailed);
}

void RestaurantTablesState::startAddFreeItem() {
    guarded(addFreeItem(), kActionFailed);
}

void RestaurantTablesState::startChangeItem(TableOrderItem item, double step) {
    guarded(changeItem(std::move(item), step), kActionFailed);
}

void RestaurantTablesState::startDeleteItem(TableOrderItem item) {
    guarded(deleteItem(std::move(item)), kActionFailed);
}

}  // namespace tarvo
