/*
 * Keeps the retail counter's state and the rules for changing it: which products are shown, the
 * cart, the short notices and the guard around a sale whose outcome is unknown. The till's signals
 * feed `onCatalogueLoaded`, which adopts the catalogue and ends the first load. Every cart edit
 * first passes a `may...` check and then runs its `apply...` twin, at once or after the cashier
 * has answered. `_cart`, `_linesOnTheirWay`, the submitting flags and `_saleAttempt` are shared
 * with the sale and quotation code, and each change ends in `changed()` so the views redraw from
 * this state.
 */
#include "retail/pos_screen_state.h"
#include "retail/retail_log.h"

#include "cash_register/cash_register_flow.h"

#include "backend/api_exception.h"
#include "core/input_bounds.h"
#include "retail/quotation_flow.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <tuple>

namespace tarvo {

namespace {

// Shown when a product query fails with something other than an `ApiException`.
const QString kProductsFailed = QStringLiteral("No se pudieron cargar productos.");
// Shown when the catalogue comes back from the offline path.
const QString kOfflineActive =
    QStringLiteral("Modo offline activo. Las ventas se sincronizaran al volver internet.");
// Shown when a product query loses its connection and the local snapshot answers instead.
const QString kOfflineCatalogue = QStringLiteral("Modo offline activo. Usando catalogo local.");

// In `search()` a 401 or 403 answer ends the session instead of falling back to the text search.
bool isAuthFailure(const ApiException& error) {
    return error.statusCode() == 401 || error.statusCode() == 403;
}

// Reverse of `apiValue` over `allVoucherTypes`; an unknown or empty code gives nullopt, so
// `restoreUnsettledSale` keeps the current choice.
std::optional<VoucherType> voucherTypeFromApi(const QString& code) {
    for (const VoucherType type : allVoucherTypes) {
        if (apiValue(type) == code) return type;
    }
    return std::nullopt;
}

// Same reverse lookup for the payment method, with the same nullopt on an unknown code.
std::optional<PaymentMethod> paymentMethodFromApi(const QString& code) {
    for (const PaymentMethod method : allPaymentMethods) {
        if (apiValue(method) == code) return method;
    }
    return std::nullopt;
}

}  // namespace

// Writes the cart lines kept with a sale attempt; the `free_sale` flag sits next to the product
// object, and `cartLinesFromJson` reads it from there.
Json cartLinesToJson(const std::vector<CartItem>& lines) {
    Json list = Json::array();
    for (const CartItem& line : lines) {
        Json entry = Json::object();
        entry["product"] = line.product.toJson();
        entry["free_sale"] = line.product.isFreeSale;
        entry["quantity"] = line.quantity;
        list.push_back(std::move(entry));
    }
    return list;
}

// Anything but an array gives no lines. An entry without a product object, or whose quantity is
// missing, not a number or at most 0, is skipped: `[{"product":{...},"quantity":0}]` gives an
// empty vector.
std::vector<CartItem> cartLinesFromJson(const Json& json) {
    std::vector<CartItem> lines;
    if (!json.is_array()) return lines;
    for (const Json& entry : json) {
        try {
            const Json* product = member(entry, "product");
            const Json* quantity = member(entry, "quantity");
            if (product == nullptr || !product->is_object() || quantity == nullptr ||
                !quantity->is_number() || quantity->get<double>() <= 0) {
                continue;
            }
            CartItem line{Product::fromJson(*product), quantity->get<double>()};
            // A restored free-sale line gets its flag back and loses any stock display.
            if (entry.value("free_sale", false)) {
                line.product.isFreeSale = true;
                line.product.stockDisplay.reset();
            }
            lines.push_back(std::move(line));
        } catch (const std::exception&) {
            // A damaged entry is left out; the rest of the sale still comes back.
        }
    }
    return lines;
}

// Compares two carts without regard to order, by product id, price and name, with quantities equal
// within 1e-9. `[A×2, B×1]` and `[B×1, A×2]` match; `[A×2]` and `[A×2.5]` do not. Pointers are
// sorted so neither cart is copied or reordered.
bool sameCartLines(const std::vector<CartItem>& a, const std::vector<CartItem>& b) {
    if (a.size() != b.size()) return false;
    const auto key = [](const CartItem& line) {
        return std::make_tuple(line.product.id, line.product.price, line.product.name);
    };
    std::vector<const CartItem*> left;
    std::vector<const CartItem*> right;
    for (const CartItem& line : a) left.push_back(&line);
    for (const CartItem& line : b) right.push_back(&line);
    const auto byKey = [&](const CartItem* x, const CartItem* y) { return key(*x) < key(*y); };
    std::sort(left.begin(), left.end(), byKey);
    std::sort(right.begin(), right.end(), byKey);
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (key(*left[i]) != key(*right[i]) ||
            std::abs(left[i]->quantity - right[i]->quantity) > 1e-9) {
            return false;
        }
    }
    return true;
}

// The unsettled documents are kept per account URL and user email in the till's preferences, and
// the sale attempt takes `kSaleSlot` among them; both exist before `restoreUnsettledSale` reads
// the attempt.
PosScreenState::PosScreenState(Till& till, Options options, QObject* parent)
    : QObject(parent),
      _till(till),
      _options(options),
      _unsettledDocuments(std::make_shared<UnsettledDocuments>(
          till.preferences(), till.session().accountUrl, till.session().userEmail)),
      _saleAttempt(std::make_unique<ClientUuidAttempt>(_unsettledDocuments, kSaleSlot)),
      _noticeTimer(new QTimer(this)),
      _cashRegisterFlow(new CashRegisterFlow(*this, till, this)),
      _quotations(new QuotationFlow(*this)) {
    connect(_cashRegisterFlow, &CashRegisterFlow::changed, this, &PosScreenState::changed);
    connect(&till, &Till::changed, this, &PosScreenState::changed);
    connect(&till, &Till::catalogueProgress, this, &PosScreenState::setLoadProgress);
    connect(&till, &Till::catalogueLoaded, this, &PosScreenState::onCatalogueLoaded);
    connect(&till, &Till::syncFinished, this, &PosScreenState::onSyncFinished);
    // Single-shot: each notice is cleared once, `noticeMilliseconds` after its last
    // `showCartNotice`.
    _noticeTimer->setSingleShot(true);
    connect(_noticeTimer, &QTimer::timeout, this, [this] {
        _cartNotice.reset();
        emit changed();
    });
    // Runs before `adoptCatalogue`, so a voucher type restored from the attempt is then checked
    // against the enabled types.
    restoreUnsettledSale();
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
    // Notices keep the colour as a `QRgb` value.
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
    // The same text twice emits nothing, so the boot screen is not redrawn for a repeated step.
    if (text == _loadProgress) return;
    _loadProgress = std::move(text);
    emit loadProgressChanged(_loadProgress);
}

std::vector<Product> PosScreenState::visibleProducts() const {
    // The last argument tells the ordering whether a category is selected.
    return topSellingFirstProducts(_products, topSelling(), _searchText,
                                   _selectedCategory.has_value());
}

void PosScreenState::rebuildLocalCatalogue() {
    // Rebuilt from all products and the top sellers; the offline filter and the offline barcode
    // lookup both read it.
    _localCatalogue = LocalCatalogue(allProducts(), topSelling());
}

QCoro::Task<> PosScreenState::loadInitialData() {
    QPointer<PosScreenState> self(this);
    // The loading state and a cleared error are emitted before the first wait, so the boot screen
    // shows at once.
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
    // `_products` is replaced and auto-print follows the voucher settings. The last voucher type
    // is kept only if still enabled: last factura with enabled `[receipt, boleta]` becomes
    // receipt. An empty enabled list leaves it unchanged.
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
            // The restored-sale notice is shown once, and only while the restored lines are still
            // in the cart.
            if (_announceRestoredSale && !_cart.empty()) {
                _announceRestoredSale = false;
                showCartNotice(unsettled_sale_text::kRestored, notice::warning);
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
    // A search text that fails validation is reported and nothing is queried.
    if (const auto problem = searchTextProblem(text)) {
        showCartNotice(*problem, notice::error);
        co_return;
    }
    if (offline()) {
        // Offline, the snapshot is filtered with the trimmed, lower-cased text.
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
        // The state may be destroyed while the query runs; nothing is touched after that.
        if (!self) co_return;
        _products = std::move(result);
        _loadingProducts = false;
        productsChanged();
        emit changed();
    } catch (const ApiException& error) {
        if (!self) co_return;
        _loadingProducts = false;
        // A lost connection switches the whole till offline and answers from the snapshot, so the
        // cashier keeps a list to sell from.
        if (error.isConnectionIssue()) {
            qCInfo(lcRetail) << "product query without connection; working offline";
            _till.setOffline(true);
            _products = productsFromSnapshot(category, text.trimmed().toLower());
            productsChanged();
            emit changed();
            showCartNotice(kOfflineCatalogue, notice::warning);
        } else {
            // Any other API refusal is shown as the screen's error with the server's message.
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
    // The selection is shown at once; the reload runs with the current search text and is not
    // awaited.
    _selectedCategory = std::move(category);
    emit changed();
    loadProducts(_selectedCategory, _searchText);
}

QCoro::Task<> PosScreenState::search() {
    // Four or more digits and nothing else count as a code: "7801" is looked up as a barcode,
    // "780" or "78a1" go straight to the text search.
    static const QRegularExpression codePattern(QStringLiteral("^[0-9]{4,}$"));
    QPointer<PosScreenState> self(this);
    const QString query = _searchText.trimmed();
    if (codePattern.match(query).hasMatch()) {
        // Offline, a code is only looked up in the local catalogue and never falls back to the
        // text search.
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
        // Any other failure (unknown code, no answer) falls through to the text search with the
        // same query.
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
    // The text is cleared only when asked; the focus request is always emitted.
    if (clear) _searchText.clear();
    emit searchFocusRequested();
}

void PosScreenState::showMessage(const QString& text) {
    emit messageShown(text);
}

void PosScreenState::showCartNotice(const QString& text, QRgb color) {
    // Stopped and restarted, so an earlier countdown cannot clear this notice early and each
    // notice stays the full `noticeMilliseconds`.
    _noticeTimer->stop();
    _cartNotice = text;
    _cartNoticeColor = color;
    emit changed();
    _noticeTimer->start(_options.noticeMilliseconds);
}

std::vector<CartItem>::iterator PosScreenState::findLine(const CartItem& line) {
    // Found by `CartItem` equality, so a line edited since the view drew it is not found and the
    // edit does nothing.
    return std::find(_cart.begin(), _cart.end(), line);
}

void PosScreenState::afterCartChange() {
    // Any cart change drops the change last shown and clears the search for the next product.
    _lastChange.reset();
    emit changed();
    focusSearch(true);
}

void PosScreenState::restoreUnsettledSale() {
    // Only a pending attempt is restored; its lines, voucher type and payment method replace the
    // current ones.
    if (!_saleAttempt->pending()) return;
    const Json& data = _saleAttempt->data();
    std::vector<CartItem> lines = cartLinesFromJson(data.value("lines", Json::array()));
    if (lines.empty()) {
        // Nothing to charge again: the attempt cannot be completed and is given up.
        _saleAttempt->forget();
        return;
    }
    qCInfo(lcRetail) << "a sale whose outcome is unknown is back in the cart";
    _cart = std::move(lines);
    if (const auto type = voucherTypeFromApi(textOr(data, "voucher_type", QString())))
        _lastVoucherType = *type;
    if (const auto method = paymentMethodFromApi(textOr(data, "payment_method", QString())))
        _lastPaymentMethod = *method;
    _announceRestoredSale = true;
}

bool PosScreenState::mayChangeCart(const std::function<void()>& change) {
    // With no unsettled sale the caller applies the change itself; otherwise the question starts
    // and `change` runs later, only on the answer "change".
    if (!saleUnsettled()) return true;
    askThenChange(change);
    return false;
}

bool PosScreenState::mayEditLine(const CartItem& line, const std::function<void()>& change) {
    // Lines are matched to the document on its way by product id, and are blocked only while a
    // sale or quotation is being submitted.
    const bool onItsWay =
        std::any_of(_linesOnTheirWay.begin(), _linesOnTheirWay.end(),
                    [&](const CartItem& sent) { return sent.product.id == line.product.id; });
    if (onItsWay && (_submittingSale || _submittingQuote)) {
        showCartNotice(_submittingSale ? unsettled_sale_text::kWaitForSale
                                       : unsettled_sale_text::kWaitForQuotation,
                       notice::warning);
        emit changed();  // the views show the line as it still is
        return false;
    }
    return mayChangeCart(change);
}

QCoro::Task<PosScreenDialogs::UnsettledSaleAnswer> PosScreenState::askAboutUnsettledSale() {
    using Answer = PosScreenDialogs::UnsettledSaleAnswer;
    // With no dialogs the question becomes a notice and the answer is keep; a second question
    // while one is open answers keep with no notice.
    if (_dialogs == nullptr || _askingAboutUnsettled) {
        if (_dialogs == nullptr) showCartNotice(unsettled_sale_text::kQuestion, notice::warning);
        co_return Answer::keep;
    }
    QPointer<PosScreenState> self(this);
    _askingAboutUnsettled = true;
    Answer answer = Answer::keep;
    // A question that throws is logged and counts as keep.
    try {
        auto asking = _dialogs->askChangeUnsettledSale();
        answer = co_await std::move(asking);
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "unsettled sale question failed:" << error.what();
    } catch (...) {
        qCWarning(lcRetail) << "unsettled sale question failed";
    }
    // If the state died during the question, keep is returned without touching members.
    if (!self) co_return Answer::keep;
    _askingAboutUnsettled = false;
    switch (answer) {
        case Answer::change:
            qCInfo(lcRetail) << "the cashier gave up the unsettled sale";
            // Giving up the sale drops its attempt, so later edits no longer ask.
            _saleAttempt->forget();
            break;
        case Answer::showSales:
            if (_dialogs != nullptr) _dialogs->showSales();
            break;
        case Answer::keep:
            break;
    }
    emit changed();
    co_return answer;
}

QCoro::Task<> PosScreenState::askThenChange(std::function<void()> change) {
    QPointer<PosScreenState> self(this);
    auto asking = askAboutUnsettledSale();
    const PosScreenDialogs::UnsettledSaleAnswer answer = co_await std::move(asking);
    // The change runs only if the state survived and the cashier chose to change.
    if (!self || answer != PosScreenDialogs::UnsettledSaleAnswer::change) co_return;
    change();
}

void PosScreenState::closePanelsForNewLine(const QString& name) {
    // While a document is on its way its panel stays open, and only a notice says the new line is
    // kept for the next sale.
    if (_submittingSale || _submittingQuote) {
        // The panel shows the document on its way; the line waits in the cart for the next.
        showCartNotice(name + QStringLiteral(" queda en el carrito para la proxima venta."),
                       notice::warning);
        return;
    }
    _checkoutOpen = false;
    _quoteOpen = false;
}

void PosScreenState::addProduct(const Product& product) {
    // Deferred form: the captured product is added after the cashier answers.
    if (!mayChangeCart([this, product] { applyAddProduct(product); })) return;
    applyAddProduct(product);
}

void PosScreenState::applyAddProduct(const Product& product) {
    // Only a product line with the same id is merged; free-sale lines never match or merge.
    const auto line = std::find_if(_cart.begin(), _cart.end(), [&](const CartItem& item) {
        return item.product.id == product.id && !item.product.isFreeSale;
    });
    if (line != _cart.end() && !product.isFreeSale) {
        const CartItem next = line->incremented();
        // A merge that would pass the quantity limit is refused with a notice, and the cart stays
        // as it was.
        if (refusedAboveLimit(next)) return;
        *line = next;
    } else {
        Product added = product;
        // Each free-sale line has its own id (minus the time in microseconds). Two lines made
        // within the same microsecond (or a clock set back) would share one, and the quantity
        // buttons of one would act on the other: the id moves down until no line holds it.
        while (added.isFreeSale &&
               std::any_of(_cart.begin(), _cart.end(),
                           [&](const CartItem& item) { return item.product.id == added.id; }))
            --added.id;
        // A new line always starts at quantity 1.
        _cart.push_back(CartItem{std::move(added), 1});
    }
    closePanelsForNewLine(product.name);
    afterCartChange();
}

bool PosScreenState::refusedAboveLimit(const CartItem& line) {
    // Weighted and unit products have their own limits; a refusal shows the problem as an error
    // notice.
    const auto problem = quantityLimitProblem(line.quantity, line.product.isWeighted);
    if (!problem) return false;
    showCartNotice(*problem, notice::error);
    return true;
}

void PosScreenState::removeItem(const CartItem& line) {
    if (!mayEditLine(line, [this, line] { applyRemoveItem(line); })) return;
    applyRemoveItem(line);
}

void PosScreenState::applyRemoveItem(const CartItem& line) {
    const auto found = findLine(line);
    // A line no longer in the cart is skipped, but the cart-change steps still run.
    if (found != _cart.end()) _cart.erase(found);
    if (_cart.empty()) _checkoutOpen = false;
    afterCartChange();
}

void PosScreenState::setQuantity(const CartItem& line, double value) {
    if (!mayEditLine(line, [this, line, value] { applySetQuantity(line, value); })) return;
    applySetQuantity(line, value);
}

void PosScreenState::applySetQuantity(const CartItem& line, double value) {
    const auto found = findLine(line);
    if (found != _cart.end()) {
        // Unit products are rounded: 2.6 becomes 3, and 0.4 becomes 0, which removes the line.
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
    if (!mayEditLine(line, [this, line, delta] { applyChangeQuantity(line, delta); })) return;
    applyChangeQuantity(line, delta);
}

void PosScreenState::applyChangeQuantity(const CartItem& line, double delta) {
    const auto found = findLine(line);
    if (found != _cart.end()) {
        // A step that would go past the limit is refused; one that reaches 0 or below removes the
        // line.
        const CartItem next = found->changedBy(delta);
        if (refusedAboveLimit(next)) return;
        if (next.quantity > 0) {
            *found = next;
        } else {
            _cart.erase(found);
        }
    }
    // An emptied cart also closes the checkout panel, which cannot show an empty sale.
    if (_cart.empty()) _checkoutOpen = false;
    afterCartChange();
}

void PosScreenState::clearCart() {
    // Refused while a document is being submitted; `applyClearCart` checks again because it may
    // run later, after the question.
    if (_cart.empty() || _submittingSale || _submittingQuote) return;
    if (!mayChangeCart([this] { applyClearCart(); })) return;
    applyClearCart();
}

void PosScreenState::applyClearCart() {
    if (_cart.empty() || _submittingSale || _submittingQuote) return;
    _cart.clear();
    _checkoutOpen = false;
    _quoteOpen = false;
    afterCartChange();
}

double PosScreenState::cartTotal() const {
    double total = 0;
    // Sum of each line's amount, the same figure `runSubmitSale` charges.
    for (const CartItem& item : _cart) total += item.lineAmount();
    return total;
}

std::int64_t PosScreenState::cartCount() const {
    std::int64_t count = 0;
    // Counted in display units, not in stored quantities.
    for (const CartItem& item : _cart) count += item.displayUnits();
    return count;
}

Warehouse PosScreenState::selectedWarehouse() const {
    return _till.catalogue().selectedWarehouse();
}

void PosScreenState::setSubmittingSale(bool submitting) {
    if (submitting == _submittingSale) return;
    _submittingSale = submitting;
    // A sale sends the whole cart, so the lines on their way are a copy of it.
    _linesOnTheirWay = submitting ? _cart : std::vector<CartItem>{};
    emit changed();
}

void PosScreenState::setSubmittingQuote(bool submitting, std::vector<CartItem> lines) {
    if (submitting == _submittingQuote) return;
    _submittingQuote = submitting;
    // A quotation passes the lines it sends.
    _linesOnTheirWay = submitting ? std::move(lines) : std::vector<CartItem>{};
    emit changed();
}

void PosScreenState::completeCartDocument(const std::vector<CartItem>& lines) {
    // Each sold line is taken out of the cart by product id, first match only. Sold 2 with 3 now
    // in the cart leaves 1; sold 2 with 2 removes the line; a line removed meanwhile is skipped.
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
    // Both panels close and the search is cleared for the next customer.
    _checkoutOpen = false;
    _quoteOpen = false;
    emit changed();
    focusSearch(true);
}

void PosScreenState::openQuote() {
    // Opening the quotation closes checkout: at most one panel is open.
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
    // Nothing happens when no callback was given.
    if (_onOpenTables) _onOpenTables();
}

void PosScreenState::logout() {
    // The shell may discard this screen: nothing here runs after it.
    _till.endSession();
}

}  // namespace tarvo
