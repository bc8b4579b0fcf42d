#include "restaurant/restaurant_tables_state.h"

#include "cash_register/cash_register_flow.h"

#include "backend/api_exception.h"
#include "core/input_bounds.h"
#include "core/value_helpers.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_table_operations.h"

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

bool isAuthorisationFailure(const ApiException& error) {
    const std::optional<int> status = error.statusCode();
    return status && (*status == 401 || *status == 403);
}

// Printer preparation runs on its own; the task keeps the printer alive until it ends, so the
// screen may be discarded meanwhile.
QCoro::Task<> preparePrinter(std::shared_ptr<VoucherPrinter> printer) {
    try {
        auto preparing = printer->prepare();
        co_await std::move(preparing);
    } catch (const std::exception& error) {
        qCWarning(lcRestaurant) << "printer preparation failed:" << error.what();
    } catch (...) {
        qCWarning(lcRestaurant) << "printer preparation failed";
    }
}

bool containsFolded(const std::optional<QString>& field, const QString& needle) {
    return field && field->toLower().contains(needle);
}

}  // namespace

RestaurantTablesState::RestaurantTablesState(StoredSession session, std::function<void()> onLogout,
                                             std::shared_ptr<VoucherPrinter> printer,
                                             TarvoApiOptions apiOptions, QObject* parent)
    : QObject(parent),
      _session(std::move(session)),
      _onLogout(std::move(onLogout)),
      _apiOptions(apiOptions),
      _printer(std::move(printer)) {
    _checkoutFlow = new RestaurantCheckoutFlow(*this);
    _tableOperations = new RestaurantTableOperations(*this);
}

RestaurantTablesState::~RestaurantTablesState() = default;

void RestaurantTablesState::start() {
    try {
        _api.emplace(_session.accountUrl, _session.token, _apiOptions);
    } catch (const FormatError& error) {
        _loading = false;
        show(error.message(), kErrorColor);
        return;
    }
    if (_printer) {
        preparePrinter(_printer);
        _cashRegisterFlow = new CashRegisterFlow(*this, *_api, *_printer, this);
        connect(_cashRegisterFlow, &CashRegisterFlow::changed, this,
                &RestaurantTablesState::changed);
    }
    startLoad();
}

bool RestaurantTablesState::cashRegisterBusy() const {
    return _cashRegisterFlow != nullptr && _cashRegisterFlow->busy();
}

std::optional<CashRegisterSession> RestaurantTablesState::knownCashRegister() const {
    return _posContext.cashRegister;
}

void RestaurantTablesState::adoptCashRegisterContext(const RestaurantPosContext& context) {
    _posContext = context;
    emit changed();
}

void RestaurantTablesState::showCashRegisterNotice(const QString& text, const QColor& color) {
    show(text, color);
}

void RestaurantTablesState::cashRegisterSessionRejected() {
    logout();
}

int RestaurantTablesState::occupiedCount() const {
    int count = 0;
    for (const RestaurantTable& table : _tables) count += table.isOccupied ? 1 : 0;
    return count;
}

bool RestaurantTablesState::cashRegisterOpen() const {
    return _posContext.cashRegister && _posContext.cashRegister->isOpen();
}

void RestaurantTablesState::assignField(QString& field, const QString& text) {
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
    if (!_selected) return std::nullopt;
    for (const RestaurantTable& table : _tables) {
        if (table.id == _selected->id) return table;
    }
    return _selected;
}

std::vector<Product> RestaurantTablesState::visibleProducts() const {
    const QString needle = _searchText.trimmed().toLower();
    std::vector<Product> visible;
    visible.reserve(kVisibleProductLimit);
    for (const Product& product : _products) {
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

TarvoApi RestaurantTablesState::client() const {
    if (!_api) throw std::logic_error("the tables state has not started");
    return *_api;
}

void RestaurantTablesState::requestLogout() {
    if (_onLogout) _onLogout();
}

void RestaurantTablesState::logout() {
    qCInfo(lcRestaurant) << "session refused by the server; logging out";
    if (_onLogout) _onLogout();
}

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
    if (!_api) co_return;
    QPointer<RestaurantTablesState> self(this);
    const std::uint64_t sequence = ++_loadSequence;
    _loading = true;
    emit changed();

    const TarvoApi api = client();
    std::exception_ptr error;
    try {
        auto contextTask = api.fetchRestaurantContext();
        auto tablesTask = api.fetchDiningTables();
        RestaurantPosContext context = co_await std::move(contextTask);
        std::vector<RestaurantTable> tables = co_await std::move(tablesTask);
        auto productsTask = api.fetchAllProducts(context.ivaRate);
        std::vector<Product> products = co_await std::move(productsTask);
        // A newer "Actualizar" started meanwhile: its result wins.
        if (!self || sequence != _loadSequence) co_return;
        _posContext = std::move(context);
        _selected = pickSelected(tables);
        _tables = std::move(tables);
        _products = std::move(products);
        _loading = false;
        qCInfo(lcRestaurant) << "loaded" << _tables.size() << "tables and" << _products.size()
                             << "products";
        emit changed();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self || sequence != _loadSequence) co_return;
    // On 401/403 the boot page stays until the shell replaces the screen.
    if (reportFailure(error, kLoadFailed) || !self) co_return;
    _loading = false;
    emit changed();
}

std::optional<RestaurantTable> RestaurantTablesState::pickSelected(
    const std::vector<RestaurantTable>& tables) const {
    if (tables.empty()) return std::nullopt;
    if (!_selected) return tables.front();
    for (const RestaurantTable& table : tables) {
        if (table.id == _selected->id) return table;
    }
    return tables.front();
}

QCoro::Task<> RestaurantTablesState::refreshTables(std::int64_t tableId) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = client();
    const std::uint64_t tapsBefore = _selectionTaps;
    auto request = api.fetchDiningTables();
    std::vector<RestaurantTable> tables = co_await std::move(request);
    if (!self) co_return;
    if (tables.empty()) throw std::runtime_error("the server listed no tables");
    // A table tapped while the list was being read is the waiter's latest choice: it stands.
    const std::int64_t wanted = _selectionTaps != tapsBefore && _selected ? _selected->id : tableId;
    const RestaurantTable* chosen = &tables.front();
    for (const RestaurantTable& table : tables) {
        if (table.id == wanted) {
            chosen = &table;
            break;
        }
    }
    _selected = *chosen;
    _tables = std::move(tables);
    emit changed();
}

QCoro::Task<> RestaurantTablesState::selectTable(RestaurantTable table) {
    ++_selectionTaps;
    _selected = std::move(table);
    _mode = RestaurantMode::table;
    emit changed();
    auto action = run([this] { return refreshSelected(); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::refreshSelected() {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    QPointer<RestaurantTablesState> self(this);
    const std::int64_t tableId = table->id;
    const TarvoApi api = client();
    auto request = api.fetchDiningTable(tableId);
    RestaurantTable fresh = co_await std::move(request);
    if (!self) co_return;
    for (RestaurantTable& entry : _tables) {
        if (entry.id == tableId) entry = fresh;
    }
    // The waiter may have tapped another table while this one was read: that choice stands.
    if (_selected && _selected->id == tableId) _selected = std::move(fresh);
    emit changed();
}

QCoro::Task<> RestaurantTablesState::run(std::function<QCoro::Task<>()> action) {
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
    if (error && (reportFailure(error, kActionFailed) || !self)) co_return;
    _busy = false;
    emit changed();
}

// --- Order editing -------------------------------------------------------------------------

QCoro::Task<> RestaurantTablesState::openSelectedTable() {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    auto action = run([this, tableId, tableName] { return openTableAction(tableId, tableName); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::openTableAction(std::int64_t tableId, QString tableName) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = client();
    auto request = api.openDiningTable(tableId);
    co_await std::move(request);
    if (!self) co_return;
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
    if (_addingProductIds.contains(product.id)) co_return;

    QPointer<RestaurantTablesState> self(this);
    const std::int64_t tableId = table->id;
    const QString tableName = table->name;
    const std::int64_t productId = product.id;
    const std::uint64_t sequence = ++_addSent[tableId];
    _addingProductIds.insert(productId);
    setTableOrder(tableId, optimisticProductOrder(*table, product));

    const TarvoApi api = client();
    std::exception_ptr error;
    try {
        auto request = api.addDiningProduct(tableId, productId, 1);
        TableOrder order = co_await std::move(request);
        if (!self) co_return;
        // Replies of overlapping adds may arrive out of order: one older than the reply already
        // shown would bring back an order without the newer line.
        std::uint64_t& shown = _addShown[tableId];
        if (sequence > shown) {
            shown = sequence;
            setTableOrder(tableId, order);
        } else {
            qCDebug(lcRestaurant) << "dropped an older add reply for table" << tableId;
        }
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
    _addingProductIds.remove(productId);
    emit changed();
    if (!error) emit addConfirmed(tableId);
}

TableOrder RestaurantTablesState::optimisticProductOrder(const RestaurantTable& table,
                                                         const Product& product) const {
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
        if (item.productId && *item.productId == product.id) {
            item = item.copyWith(item.quantity + 1);
            raised = true;
            break;
        }
    }
    if (!raised) items.push_back(std::move(line));
    double value = 0;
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
    std::optional<RestaurantTable> updated;
    for (RestaurantTable& entry : _tables) {
        if (entry.id == tableId) {
            entry = entry.copyWith(order);
            updated = entry;
            break;
        }
    }
    if (_selected && _selected->id == tableId) {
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
    const InputReading quantity = _freeQuantity.trimmed().isEmpty()
                                      ? InputReading{1.0, QString()}
                                      : readQuantity(_freeQuantity, QuantityKind::portions);

    if (name.isEmpty()) {
        show(QStringLiteral("Ingresa el nombre de la venta libre."), kErrorColor);
        co_return;
    }
    for (const InputReading* reading : {&price, &quantity}) {
        if (!reading->ok()) {
            show(reading->error, kErrorColor);
            co_return;
        }
    }
    const std::int64_t tableId = table->id;
    auto action = run([this, tableId, name, quantity = *quantity.value, price = *price.value] {
        return addFreeItemAction(tableId, name, quantity, price);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::addFreeItemAction(std::int64_t tableId, QString name,
                                                       double quantity, double price) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = client();
    auto request = api.addDiningCustom(tableId, name, quantity, price);
    co_await std::move(request);
    if (!self) co_return;
    _freeName.clear();
    _freePrice = QStringLiteral("0");
    _freeQuantity = QStringLiteral("1");
    emit changed();
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    show(QStringLiteral("Venta libre agregada."));
    emit addConfirmed(tableId);
}

QCoro::Task<> RestaurantTablesState::changeItem(TableOrderItem item, double step) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    const std::int64_t itemId = item.id;
    const double quantity = item.quantity + step;
    auto action = run([this, tableId, itemId, quantity] {
        return quantity > 0 ? changeItemAction(tableId, itemId, quantity)
                            : deleteItemAction(tableId, itemId);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::deleteItem(TableOrderItem item) {
    const std::optional<RestaurantTable> table = selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    const std::int64_t itemId = item.id;
    auto action = run([this, tableId, itemId] { return deleteItemAction(tableId, itemId); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantTablesState::changeItemAction(std::int64_t tableId, std::int64_t itemId,
                                                      double quantity) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = client();
    auto request = api.updateDiningItem(tableId, itemId, quantity);
    co_await std::move(request);
    if (!self) co_return;
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
}

QCoro::Task<> RestaurantTablesState::deleteItemAction(std::int64_t tableId, std::int64_t itemId) {
    QPointer<RestaurantTablesState> self(this);
    const TarvoApi api = client();
    auto request = api.deleteDiningItem(tableId, itemId);
    co_await std::move(request);
    if (!self) co_return;
    auto reread = refreshSelected();
    co_await std::move(reread);
    if (!self) co_return;
    auto refresh = refreshTables(tableId);
    co_await std::move(refresh);
}

// --- Started without waiting ----------------------------------------------------------------

QCoro::Task<> RestaurantTablesState::guarded(QCoro::Task<> task, QString fallback) {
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
