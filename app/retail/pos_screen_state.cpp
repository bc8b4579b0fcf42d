#include "retail/pos_screen_state.h"

#include "core/input_bounds.h"

#include "cash_register/cash_register_flow.h"

#include "offline/offline_store.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/print_chain.h"
#include "printing/voucher_printer.h"
#include "retail/quotation_flow.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarvo {

Q_LOGGING_CATEGORY(lcRetail, "tarvo.retail")

namespace {

const QString kLoadFailed =
    QStringLiteral("No se pudo cargar la informacion de TarvoPOS Zevuruzezuv.");
const QString kProductsFailed = QStringLiteral("No se pudieron cargar productos.");
const QString kOfflineExpired =
    QStringLiteral("Necesitas conexion para validar la sesion. El modo offline expiro.");
const QString kOfflineActive =
    QStringLiteral("Modo offline activo. Las ventas se sincronizaran al volver internet.");
const QString kOfflineCatalogue = QStringLiteral("Modo offline activo. Usando catalogo local.");

bool isAuthFailure(const ApiException& error) {
    return error.statusCode() == 401 || error.statusCode() == 403;
}

QString catalogueProgressText(int pagesRead, std::optional<int> pagesKnown) {
    if (pagesKnown)
        return QStringLiteral("Cargando productos... %1 de %2").arg(pagesRead).arg(*pagesKnown);
    return QStringLiteral("Cargando productos... %1").arg(pagesRead);
}

}  // namespace

PosScreenState::PosScreenState(StoredSession session, KeyValueStore& preferences,
                               const Clock& clock, std::shared_ptr<VoucherPrinter> printer,
                               Options options, QObject* parent)
    : QObject(parent),
      _session(std::move(session)),
      _clock(clock),
      _options(options),
      _api(_session.accountUrl, _session.token, options.api),
      _offlineStore(std::make_shared<OfflineStore>(preferences, clock)),
      _printer(printer ? std::move(printer) : std::make_shared<VoucherPrinter>(preferences, clock)),
      _printQueue(std::make_unique<PrintChain>()),
      _noticeTimer(new QTimer(this)),
      _cashRegisterFlow(new CashRegisterFlow(*this, _api, *_printer, this)),
      _quotations(new QuotationFlow(*this)) {
    connect(_cashRegisterFlow, &CashRegisterFlow::changed, this, &PosScreenState::changed);
    _noticeTimer->setSingleShot(true);
    connect(_noticeTimer, &QTimer::timeout, this, [this] {
        _cartNotice.reset();
        emit changed();
    });
}

PosScreenState::~PosScreenState() = default;

bool PosScreenState::cashRegisterBusy() const {
    return _cashRegisterFlow->busy();
}

std::optional<CashRegisterSession> PosScreenState::knownCashRegister() const {
    return _cashRegister;
}

void PosScreenState::adoptCashRegisterContext(const RestaurantPosContext& context) {
    _cashRegister = context.cashRegister;
    emit changed();
}

void PosScreenState::showCashRegisterNotice(const QString& text, const QColor& color) {
    showCartNotice(text, color.rgba());
}

void PosScreenState::cashRegisterSessionRejected() {
    logout();
}

void PosScreenState::adoptTodaySummary(const SalesSummary& summary) {
    _summary = summary;
    emit changed();
}

void PosScreenState::start() {
    prepareConfiguredPrinter();
    refresh();
    startSyncTimer();
}

QCoro::Task<> PosScreenState::prepareConfiguredPrinter() {
    // The printing service stays alive with this task even when the screen goes first.
    const std::shared_ptr<VoucherPrinter> printer = _printer;
    try {
        co_await printer->prepare();
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "printer not ready:" << error.what();
    } catch (...) {
        qCWarning(lcRetail) << "printer not ready";
    }
}

void PosScreenState::refresh() {
    // Fire and forget: loadInitialData never fails.
    loadInitialData();
}

void PosScreenState::setLoadProgress(QString text) {
    if (text == _loadProgress) return;
    _loadProgress = std::move(text);
    emit loadProgressChanged(_loadProgress);
}

std::vector<Product> PosScreenState::visibleProducts() const {
    return topSellingFirstProducts(_products, _topSelling, _searchText,
                                   _selectedCategory.has_value());
}

void PosScreenState::rebuildLocalCatalogue() {
    _localCatalogue = LocalCatalogue(_allProducts, _topSelling);
}

QCoro::Task<> PosScreenState::loadInitialData() {
    try {
        co_await runLoadInitialData();
    } catch (const std::exception& error) {
        // Only a failure of the fall-back itself gets here (the store could not be read).
        qCWarning(lcRetail) << "full load failed:" << error.what();
    } catch (...) {
        qCWarning(lcRetail) << "full load failed";
    }
}

QCoro::Task<> PosScreenState::runLoadInitialData() {
    QPointer<PosScreenState> self(this);
    _loadingInitial = true;
    _error.reset();
    setLoadProgress(QStringLiteral("Cargando configuracion..."));
    emit changed();

    const TarvoApi api = _api;
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;

    bool authFailure = false;
    bool tryOffline = false;
    QString failure;
    try {
        const SystemSettings settings = co_await api.fetchSystemSettings();
        if (!self) co_return;
        setLoadProgress(QStringLiteral("Cargando productos..."));
        const CatalogueProgress progress = [self](int read, std::optional<int> known) {
            if (self) self->setLoadProgress(catalogueProgressText(read, known));
        };

        // Started together, then awaited one after another.
        auto categoriesTask = api.fetchCategories();
        auto productsTask = api.fetchAllProducts(settings.taxRate, progress);
        auto topSellingTask = api.fetchTopSelling(settings.taxRate);
        auto warehousesTask = api.fetchWarehouses();
        auto voucherTask = api.fetchVoucherSettings();
        auto summaryTask = api.fetchTodaySummary();
        auto contextTask = api.fetchRestaurantContext();
        std::vector<Category> categories = co_await std::move(categoriesTask);
        std::vector<Product> products = co_await std::move(productsTask);
        std::vector<Product> topSelling = co_await std::move(topSellingTask);
        std::vector<Warehouse> warehouses = co_await std::move(warehousesTask);
        VoucherSettings voucher = co_await std::move(voucherTask);
        SalesSummary summary = co_await std::move(summaryTask);
        RestaurantPosContext context = co_await std::move(contextTask);
        if (!self) co_return;

        setLoadProgress(QStringLiteral("Guardando catalogo local..."));
        co_await store->saveSnapshot(account, categories, products, settings, summary, topSelling,
                                     voucher, warehouses);
        if (!self) co_return;
        const std::vector<PendingOfflineItem> pending = co_await store->loadPending(account);
        if (!self) co_return;

        _categories = std::move(categories);
        _allProducts = std::move(products);
        _products = _allProducts;
        _topSelling = std::move(topSelling);
        _warehouses = std::move(warehouses);
        _voucherSettings = voucher;
        _settings = settings;
        _lastAutoPrint = voucher.autoPrint;
        const auto& enabled = _settings.voucherEnabledTypes;
        if (!enabled.empty() &&
            std::find(enabled.begin(), enabled.end(), _lastVoucherType) == enabled.end())
            _lastVoucherType = enabled.front();
        _summary = summary;
        _cashRegister = context.cashRegister;
        if (_offline) qCInfo(lcOffline) << "back online after a complete load";
        _offline = false;
        _pendingCount = int(pending.size());
        _loadingInitial = false;
        rebuildLocalCatalogue();
        productsChanged();
        emit changed();
        syncPendingOffline();  // not waited for; it never fails
        focusSearch();
        co_return;
    } catch (const ApiException& error) {
        if (isAuthFailure(error)) {
            authFailure = true;
        } else {
            tryOffline = error.isConnectionIssue();
            failure = error.message();
        }
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "full load failed:" << error.what();
        tryOffline = true;
        failure = kLoadFailed;
    }
    if (!self) co_return;
    if (authFailure) {
        logout();
        co_return;
    }
    if (tryOffline) {
        const bool tookOver = co_await loadOfflineSnapshot();
        if (!self || tookOver) co_return;
    }
    _loadingInitial = false;
    _error = failure;
    emit changed();
}

QCoro::Task<bool> PosScreenState::loadOfflineSnapshot() {
    QPointer<PosScreenState> self(this);
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;

    bool allowed = false;
    std::optional<OfflineSnapshot> snapshot;
    std::vector<PendingOfflineItem> pending;
    std::optional<QString> unreadable;
    try {
        allowed = co_await store->offlineAllowed(account);
        // A snapshot that may not be used is not worth reading.
        if (allowed) snapshot = co_await store->loadSnapshot(account);
        if (allowed && snapshot) pending = co_await store->loadPending(account);
    } catch (const OfflineStoreError& error) {
        unreadable = error.message();
    } catch (const JsonShapeError& error) {
        unreadable = error.message();
    } catch (const PreferencesError& error) {
        unreadable = error.message();
    }
    if (!self) co_return true;

    if (unreadable) {
        qCWarning(lcOffline) << "stored offline data cannot be read:" << *unreadable;
        _loadingInitial = false;
        _error = unreadable;
        emit changed();
        co_return true;
    }
    if (!allowed || !snapshot) {
        qCInfo(lcOffline) << "offline work not allowed; ending the session";
        showMessage(kOfflineExpired);
        logout();
        co_return true;
    }

    qCInfo(lcOffline) << "working offline from the stored catalogue; pending:" << pending.size();
    _categories = std::move(snapshot->categories);
    _allProducts = std::move(snapshot->products);
    _products = _allProducts;
    _topSelling = std::move(snapshot->topSelling);
    _warehouses = std::move(snapshot->warehouses);
    _voucherSettings = snapshot->voucherSettings;
    _settings = snapshot->settings;
    _summary = snapshot->summary;
    _cashRegister.reset();
    _lastAutoPrint = snapshot->voucherSettings.autoPrint;
    _offline = true;
    _pendingCount = int(pending.size());
    _loadingInitial = false;
    _error.reset();
    rebuildLocalCatalogue();
    productsChanged();
    emit changed();
    showCartNotice(kOfflineActive, notice::warning);
    focusSearch();
    co_return true;
}

QCoro::Task<> PosScreenState::loadProducts(std::optional<Category> category, QString text) {
    if (const auto problem = searchTextProblem(text)) {
        showCartNotice(*problem, notice::error);
        co_return;
    }
    if (_offline) {
        _products = productsFromSnapshot(category, text.trimmed().toLower());
        productsChanged();
        emit changed();
        co_return;
    }
    QPointer<PosScreenState> self(this);
    _loadingProducts = true;
    _error.reset();
    emit changed();

    const TarvoApi api = _api;
    const double taxRate = _settings.taxRate;
    const std::optional<std::int64_t> categoryId =
        category ? std::optional<std::int64_t>(category->id) : std::nullopt;
    try {
        std::vector<Product> result = co_await api.fetchProducts(categoryId, text, taxRate);
        if (!self) co_return;
        _products = std::move(result);
        _loadingProducts = false;
        productsChanged();
        emit changed();
    } catch (const ApiException& error) {
        if (!self) co_return;
        _loadingProducts = false;
        if (error.isConnectionIssue()) {
            qCInfo(lcOffline) << "product query without connection; working offline";
            _offline = true;
            _products = productsFromSnapshot(category, text.trimmed().toLower());
            productsChanged();
            emit changed();
            showCartNotice(kOfflineCatalogue, notice::warning);
        } else {
            _error = error.message();
            emit changed();
        }
    } catch (...) {
        if (!self) co_return;
        _loadingProducts = false;
        _error = kProductsFailed;
        emit changed();
    }
}

std::vector<Product> PosScreenState::productsFromSnapshot(const std::optional<Category>& category,
                                                          const QString& query) const {
    return _localCatalogue.filter(
        category ? std::optional<std::int64_t>(category->id) : std::nullopt, query);
}

void PosScreenState::selectCategory(std::optional<Category> category) {
    _selectedCategory = std::move(category);
    emit changed();
    loadProducts(_selectedCategory, _searchText);
}

QCoro::Task<> PosScreenState::search() {
    static const QRegularExpression codePattern(QStringLiteral("^[0-9]{4,}$"));
    QPointer<PosScreenState> self(this);
    const QString query = _searchText.trimmed();
    if (codePattern.match(query).hasMatch()) {
        if (_offline) {
            if (const std::optional<Product> found = findLocalProductByBarcode(query)) {
                addProduct(*found);
            } else {
                showMessage(QStringLiteral("No se encontro el codigo ") + query +
                            QStringLiteral(" en el catalogo local."));
            }
            co_return;
        }
        const TarvoApi api = _api;
        bool authFailure = false;
        try {
            const Product product = co_await api.findProductByBarcode(query, _settings.taxRate);
            if (!self) co_return;
            addProduct(product);
            co_return;
        } catch (const ApiException& error) {
            authFailure = isAuthFailure(error);
        } catch (...) {
            // Not a known code (or no answer): the text search below takes over.
        }
        if (!self) co_return;
        if (authFailure) {
            logout();
            co_return;
        }
    }
    co_await loadProducts(_selectedCategory, query);
}

std::optional<Product> PosScreenState::findLocalProductByBarcode(const QString& code) const {
    return _localCatalogue.findByCode(code);
}

void PosScreenState::focusSearch(bool clear) {
    if (clear) _searchText.clear();
    emit searchFocusRequested();
}

void PosScreenState::showMessage(const QString& text) {
    emit messageShown(text);
}

void PosScreenState::showCartNotice(const QString& text, QRgb color) {
    _noticeTimer->stop();
    _cartNotice = text;
    _cartNoticeColor = color;
    emit changed();
    _noticeTimer->start(_options.noticeMilliseconds);
}

std::vector<CartItem>::iterator PosScreenState::findLine(const CartItem& line) {
    return std::find(_cart.begin(), _cart.end(), line);
}

void PosScreenState::afterCartChange() {
    // Another cart is another sale: a retry after this never reuses an earlier attempt's UUID.
    _unsettledSale.reset();
    emit changed();
    focusSearch(true);
}

void PosScreenState::addProduct(const Product& product) {
    _checkoutOpen = false;
    const auto line = std::find_if(_cart.begin(), _cart.end(), [&](const CartItem& item) {
        return item.product.id == product.id && !item.product.isFreeSale;
    });
    if (line != _cart.end() && !product.isFreeSale) {
        *line = line->incremented();
    } else {
        _cart.push_back(CartItem{product, 1});
    }
    _quoteOpen = false;
    afterCartChange();
}

void PosScreenState::removeItem(const CartItem& line) {
    const auto found = findLine(line);
    if (found != _cart.end()) _cart.erase(found);
    if (_cart.empty()) _checkoutOpen = false;
    afterCartChange();
}

void PosScreenState::setQuantity(const CartItem& line, double value) {
    const auto found = findLine(line);
    if (found != _cart.end()) {
        const double quantity = line.product.isWeighted ? value : std::round(value);
        if (quantity > 0) {
            *found = CartItem{line.product, quantity};
        } else {
            _cart.erase(found);
        }
    }
    if (_cart.empty()) _checkoutOpen = false;
    afterCartChange();
}

void PosScreenState::changeQuantity(const CartItem& line, double delta) {
    const auto found = findLine(line);
    if (found != _cart.end()) {
        const CartItem next = found->changedBy(delta);
        if (next.quantity > 0) {
            *found = next;
        } else {
            _cart.erase(found);
        }
    }
    if (_cart.empty()) _checkoutOpen = false;
    afterCartChange();
}

void PosScreenState::clearCart() {
    if (_cart.empty() || _submittingSale) return;
    _cart.clear();
    _checkoutOpen = false;
    _quoteOpen = false;
    afterCartChange();
}

double PosScreenState::cartTotal() const {
    double total = 0;
    for (const CartItem& item : _cart) total += item.lineAmount();
    return total;
}

std::int64_t PosScreenState::cartCount() const {
    std::int64_t count = 0;
    for (const CartItem& item : _cart) count += item.displayUnits();
    return count;
}

Warehouse PosScreenState::selectedWarehouse() const {
    const auto main = std::find_if(_warehouses.begin(), _warehouses.end(),
                                   [](const Warehouse& warehouse) { return warehouse.isMain; });
    if (main != _warehouses.end()) return *main;
    if (!_warehouses.empty()) return _warehouses.front();
    Warehouse builtIn;
    builtIn.id = 1;
    builtIn.name = QStringLiteral("Casa Matriz");
    builtIn.code = QStringLiteral("PRINCIPAL");
    builtIn.isMain = false;
    return builtIn;
}

void PosScreenState::setSubmittingSale(bool submitting) {
    if (submitting == _submittingSale) return;
    _submittingSale = submitting;
    emit changed();
}

void PosScreenState::openTables() {
    if (_onOpenTables) _onOpenTables();
}

void PosScreenState::logout() {
    // The callback may discard this screen: nothing here runs after it.
    const std::function<void()> onLogout = _onLogout;
    if (onLogout) onLogout();
}

}  // namespace tarvo
