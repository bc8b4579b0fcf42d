#include "retail/pos_screen_state.h"
#include "retail/retail_log.h"

#include "core/input_bounds.h"

#include "cash_register/cash_register_flow.h"

#include "backend/api_exception.h"
#include "retail/quotation_flow.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

const QString kProductsFailed = QStringLiteral("No se pudieron cargar productos.");
const QString kOfflineActive =
    QStringLiteral("Modo offline activo. Las ventas se sincronizaran al volver internet.");
const QString kOfflineCatalogue = QStringLiteral("Modo offline activo. Usando catalogo local.");

bool isAuthFailure(const ApiException& error) {
    return error.statusCode() == 401 || error.statusCode() == 403;
}

}  // namespace

PosScreenState::PosScreenState(Till& till, Options options, QObject* parent)
    : QObject(parent),
      _till(till),
      _options(options),
      _noticeTimer(new QTimer(this)),
      _cashRegisterFlow(new CashRegisterFlow(*this, till, this)),
      _quotations(new QuotationFlow(*this)) {
    connect(_cashRegisterFlow, &CashRegisterFlow::changed, this, &PosScreenState::changed);
    connect(&till, &Till::changed, this, &PosScreenState::changed);
    connect(&till, &Till::catalogueProgress, this, &PosScreenState::setLoadProgress);
    connect(&till, &Till::catalogueLoaded, this, &PosScreenState::onCatalogueLoaded);
    connect(&till, &Till::syncFinished, this, &PosScreenState::onSyncFinished);
    _noticeTimer->setSingleShot(true);
    connect(_noticeTimer, &QTimer::timeout, this, [this] {
        _cartNotice.reset();
        emit changed();
    });
    // A catalogue the till already holds (the tables screen may have loaded it) is shown at once.
    if (till.catalogue().loaded()) {
        _loadingInitial = false;
        adoptCatalogue();
    }
}

PosScreenState::~PosScreenState() = default;

bool PosScreenState::cashRegisterBusy() const {
    return _cashRegisterFlow->busy();
}

void PosScreenState::showCashRegisterNotice(const QString& text, const QColor& color) {
    showCartNotice(text, color.rgba());
}

void PosScreenState::start() {
    refresh();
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
    return topSellingFirstProducts(_products, topSelling(), _searchText,
                                   _selectedCategory.has_value());
}

void PosScreenState::rebuildLocalCatalogue() {
    _localCatalogue = LocalCatalogue(allProducts(), topSelling());
}

QCoro::Task<> PosScreenState::loadInitialData() {
    QPointer<PosScreenState> self(this);
    _loadingInitial = true;
    _error.reset();
    setLoadProgress(QStringLiteral("Cargando configuracion..."));
    emit changed();
    // How it ended reaches onCatalogueLoaded, also when another screen's load was running.
    auto loading = _till.loadCatalogue();
    co_await std::move(loading);
    Q_UNUSED(self);
}

void PosScreenState::adoptCatalogue() {
    const TillCatalogue& catalogue = _till.catalogue();
    _products = catalogue.products;
    _lastAutoPrint = catalogue.voucherSettingsOrDefault().autoPrint;
    const auto& enabled = catalogue.settings.voucherEnabledTypes;
    if (!enabled.empty() &&
        std::find(enabled.begin(), enabled.end(), _lastVoucherType) == enabled.end())
        _lastVoucherType = enabled.front();
    rebuildLocalCatalogue();
    productsChanged();
}

void PosScreenState::onCatalogueLoaded(const CatalogueLoad& load) {
    switch (load.kind) {
        case CatalogueLoad::Kind::online:
        case CatalogueLoad::Kind::offline:
            adoptCatalogue();
            _loadingInitial = false;
            _error.reset();
            emit changed();
            if (load.kind == CatalogueLoad::Kind::offline) {
                showCartNotice(kOfflineActive, notice::warning);
            } else if (load.storageWarning) {
                showCartNotice(*load.storageWarning, notice::warning);
            }
            focusSearch();
            break;
        case CatalogueLoad::Kind::failed:
            // A failed reload asked for by the tables screen keeps this screen as it is.
            if (!_loadingInitial) break;
            _loadingInitial = false;
            _error = load.message;
            emit changed();
            break;
        case CatalogueLoad::Kind::sessionEnded:
        case CatalogueLoad::Kind::alreadyRunning:
            // The shell replaces the screen; a running load reports on its own.
            break;
    }
}

QCoro::Task<> PosScreenState::loadProducts(std::optional<Category> category, QString text) {
    if (const auto problem = searchTextProblem(text)) {
        showCartNotice(*problem, notice::error);
        co_return;
    }
    if (offline()) {
        _products = productsFromSnapshot(category, text.trimmed().toLower());
        productsChanged();
        emit changed();
        co_return;
    }
    QPointer<PosScreenState> self(this);
    _loadingProducts = true;
    _error.reset();
    emit changed();

    const TarvoApi api = _till.api();
    const double taxRate = settings().taxRate;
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
            qCInfo(lcRetail) << "product query without connection; working offline";
            _till.setOffline(true);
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
        if (offline()) {
            if (const std::optional<Product> found = findLocalProductByBarcode(query)) {
                addProduct(*found);
            } else {
                showMessage(QStringLiteral("No se encontro el codigo ") + query +
                            QStringLiteral(" en el catalogo local."));
            }
            co_return;
        }
        const TarvoApi api = _till.api();
        const double taxRate = settings().taxRate;
        bool authFailure = false;
        try {
            auto lookup = api.findProductByBarcode(query, taxRate);
            const Product product = co_await std::move(lookup);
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
    _lastChange.reset();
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
    return _till.catalogue().selectedWarehouse();
}

void PosScreenState::setSubmittingSale(bool submitting) {
    if (submitting == _submittingSale) return;
    _submittingSale = submitting;
    emit changed();
}

void PosScreenState::setSubmittingQuote(bool submitting) {
    if (submitting == _submittingQuote) return;
    _submittingQuote = submitting;
    emit changed();
}

void PosScreenState::completeCartDocument(const std::vector<CartItem>& lines) {
    for (const CartItem& sold : lines) {
        const auto line = std::find_if(_cart.begin(), _cart.end(), [&](const CartItem& item) {
            return item.product.id == sold.product.id;
        });
        if (line == _cart.end()) continue;
        // A quantity raised while the document was on its way keeps what was not in it.
        const double left = line->quantity - sold.quantity;
        if (left > 1e-9) {
            *line = CartItem{line->product, left};
        } else {
            _cart.erase(line);
        }
    }
    _checkoutOpen = false;
    _quoteOpen = false;
    emit changed();
    focusSearch(true);
}

void PosScreenState::openQuote() {
    if (_cart.empty() || _submittingSale || _submittingQuote) return;
    _lastChange.reset();
    _quoteOpen = true;
    _checkoutOpen = false;
    emit changed();
}

void PosScreenState::cancelQuote() {
    if (_submittingQuote) return;
    _quoteOpen = false;
    emit changed();
    focusSearch(true);
}

void PosScreenState::openTables() {
    if (_onOpenTables) _onOpenTables();
}

void PosScreenState::logout() {
    // The shell may discard this screen: nothing here runs after it.
    _till.endSession();
}

}  // namespace tarvo
