// The operations of TarvoApi: what each sends and how it unwraps the checked reply into records.
// Every coroutine starts by copying the handle (`self`), so it never touches the caller's TarvoApi
// after a suspension.

#include "backend/catalogue_loader.h"
#include "backend/tarvo_api.h"
#include "backend/voucher_payload.h"
#include "core/value_helpers.h"

#include <qcoro/qcorotimer.h>

namespace tarvo {

namespace {

// The history lists show the first page of the 25 most recent documents.
Json recentDocumentsQuery() {
    // Built fresh on each call, so fetchSales and fetchQuotations both send
    // {"page":1,"per_page":25}.
    Json query = Json::object();
    query["page"] = 1;
    query["per_page"] = 25;
    return query;
}

// The page size fetchAllProducts hands to detail::loadCatalogue. fetchProducts does not use it and
// asks for a single page of 100 instead.
constexpr int kCataloguePageSize = 250;
// How many voucher fetches fetchSaleVoucherForPrint makes before it throws. The first fetch runs
// at once and each later one waits first.
constexpr int kStampAttempts = 6;

// Ids enter URL paths as decimal text, so table 42 gives "dining-tables/42/open".
QString id(std::int64_t value) {
    return QString::number(value);
}

// A barcode as one path segment: every character but letters, digits and -_.!~*'() is sent as
// its percent-encoded UTF-8 bytes (a blank as %20, a slash as %2F).
QString encodeUriComponent(const QString& text) {
    // Converting with fromLatin1 is enough because the percent-encoded result holds only ASCII
    // bytes.
    return QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("!*'()")));
}

// "data" when it is an object; an empty object when missing or null; a type error otherwise.
Json objectData(const Json& reply) {
    return objectAt(reply, "data");
}

// "data" when it is an object, otherwise an empty object.
Json objectOrEmptyData(const Json& reply) {
    // Unlike objectData, a "data" that is an array or a string raises no error here.
    // SystemSettings::fromJson then reads an empty object.
    const Json* data = member(reply, "data");
    return data != nullptr && data->is_object() ? *data : Json::object();
}

// The objects of a list value; missing or null is empty, another kind a type error.
template <typename Read>
auto objectsOf(const Json& holder, std::string_view key, Read read) {
    // The element type is whatever the reader lambda returns, so one helper yields the vectors of
    // tables, categories, products, warehouses, sales and quotations.
    std::vector<decltype(read(Json::object()))> result;
    for (const Json& element : listAt(holder, key)) {
        // Elements that are not objects, such as numbers, strings or nulls, are dropped one by one
        // without failing the list.
        if (element.is_object()) result.push_back(read(element));
    }
    return result;
}

// The "order" object inside the data, or the data itself when there is no "order".
TableOrder orderFrom(const Json& reply) {
    const Json data = objectData(reply);
    // A present "order" that is not an object goes through objectAt, so it is a type error rather
    // than a fallback to the data itself.
    if (present(data, "order") != nullptr) return TableOrder::fromJson(objectAt(data, "order"));
    return TableOrder::fromJson(data);
}

// "data", else the top-level "voucher"; the whole reply when that is not an object.
Json voucherFrom(const Json& reply) {
    // Once "data" is present, "voucher" is never tried, even when "data" is not an object. In that
    // case, e.g. {"data":[...]}, the whole reply is returned.
    const Json* candidate = present(reply, "data");
    if (candidate == nullptr) candidate = present(reply, "voucher");
    if (candidate != nullptr && candidate->is_object()) return *candidate;
    return reply;
}

// The created document with the voucher the server sent beside it (or inside it).
Json documentWithVoucher(const Json& reply) {
    // A top-level "voucher" takes precedence over one nested inside the data.
    Json document = objectData(reply);
    const Json* voucher = present(reply, "voucher");
    if (voucher == nullptr) voucher = present(document, "voucher");
    if (voucher != nullptr && voucher->is_object()) {
        // Moving from a separate copy keeps the assignment from reading through a pointer to the
        // very element it overwrites.
        Json copy = *voucher;  // may point into document itself
        document["voucher"] = std::move(copy);
    }
    return document;
}

Json trimmedNotes(const std::optional<QString>& notes) {
    // Missing, empty or blank notes become JSON null, which callers test to leave "notes" out of
    // the body. "  sin sal " is sent as "sin sal".
    if (!notes.has_value() || notes->trimmed().isEmpty()) return Json();
    return toStd(notes->trimmed());
}

// The tail that sale and quotation bodies share: the customer's keys (when there is one), then
// "items" with the cart lines in their server form.
template <typename Customer>
void appendCustomerAndLines(Json& body, const std::optional<Customer>& customer,
                            const std::vector<CartItem>& items, bool pricesIncludeIva) {
    // Customer keys are merged flat into the body after the keys set by the caller, so a customer
    // key with the same name replaces the earlier value.
    if (customer.has_value()) {
        const Json keys = customer->toApiJson();
        for (const auto& [key, value] : keys.items()) body[key] = value;
    }
    // "items" is always written, as an empty array when the cart has no lines.
    Json lines = Json::array();
    for (const CartItem& item : items) lines.push_back(item.toApiJson(pricesIncludeIva));
    body["items"] = std::move(lines);
}

}  // namespace

// --- Restaurant ---

QCoro::Task<RestaurantPosContext> TarvoApi::fetchRestaurantContext() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("pos/context"), true));
    // The context is read from the object under "data".
    co_return RestaurantPosContext::fromJson(objectData(reply));
}

QCoro::Task<std::vector<RestaurantTable>> TarvoApi::fetchDiningTables() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("dining-tables"), true));
    // There are two reply shapes: {"data":{"tables":[...]}} or {"data":[...]}. An object "data"
    // switches reading to its "tables" list; otherwise the "data" list of the reply is read.
    const Json* data = member(reply, "data");
    const bool nested = data != nullptr && data->is_object();
    co_return objectsOf(nested ? *data : reply, nested ? "tables" : "data",
                        [](const Json& table) { return RestaurantTable::fromJson(table); });
}

QCoro::Task<RestaurantTable> TarvoApi::fetchDiningTable(std::int64_t tableId) const {
    const TarvoApi self = *this;
    const Json reply =
        co_await checked(self.get(QStringLiteral("dining-tables/") + id(tableId), true));
    // A single table is read from the "data" object, not through orderFrom.
    co_return RestaurantTable::fromJson(objectData(reply));
}

QCoro::Task<TableOrder> TarvoApi::openDiningTable(std::int64_t tableId) const {
    const TarvoApi self = *this;
    const Json reply =
        co_await checked(self.post(QStringLiteral("dining-tables/") + id(tableId) + "/open", true));
    // Opening answers with the order directly in "data", so orderFrom's "order" lookup is not
    // used.
    co_return TableOrder::fromJson(objectData(reply));
}

QCoro::Task<TableOrder> TarvoApi::addDiningProduct(std::int64_t tableId, std::int64_t productId,
                                                   double quantity,
                                                   std::optional<QString> notes) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    // Example body: {"product_id":7,"quantity":2,"notes":"sin hielo"}. "notes" is left out when
    // blank.
    body["product_id"] = productId;
    body["quantity"] = quantity;
    if (Json text = trimmedNotes(notes); !text.is_null()) body["notes"] = std::move(text);
    const Json reply = co_await checked(
        self.post(QStringLiteral("dining-tables/") + id(tableId) + "/items/product", true, body));
    co_return orderFrom(reply);
}

QCoro::Task<TableOrder> TarvoApi::addDiningCustom(std::int64_t tableId, QString name,
                                                  double quantity, double unitPrice,
                                                  std::optional<QString> notes) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    // The same name is sent under both "name" and "custom_name", and the same price under both
    // "unit_price" and "price".
    body["name"] = toStd(name);
    body["custom_name"] = toStd(name);
    body["unit_price"] = unitPrice;
    body["price"] = unitPrice;
    body["quantity"] = quantity;
    if (Json text = trimmedNotes(notes); !text.is_null()) body["notes"] = std::move(text);
    const Json reply = co_await checked(
        self.post(QStringLiteral("dining-tables/") + id(tableId) + "/items/custom", true, body));
    co_return orderFrom(reply);
}

QCoro::Task<TableOrder> TarvoApi::updateDiningItem(std::int64_t tableId, std::int64_t itemId,
                                                   double quantity) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    // Only the new quantity is sent. The reply is unwrapped by orderFrom like the other item
    // operations.
    body["quantity"] = quantity;
    const Json reply = co_await checked(
        self.patch(QStringLiteral("dining-tables/") + id(tableId) + "/items/" + id(itemId), body));
    co_return orderFrom(reply);
}

QCoro::Task<> TarvoApi::deleteDiningItem(std::int64_t tableId, std::int64_t itemId) const {
    const TarvoApi self = *this;
    // Nothing is read from the reply; only a failure from checked reaches the caller.
    co_await checked(self.deleteRequest(QStringLiteral("dining-tables/") + id(tableId) + "/items/" +
                                        id(itemId)));
}

QCoro::Task<> TarvoApi::mergeDiningTable(std::int64_t tableId, std::int64_t targetTableId,
                                         std::optional<ExpectedOrder> expected) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    body["target_table_id"] = targetTableId;
    // expected, which may be empty, goes to withExpectedOrder, and the body it returns is the one
    // sent.
    body = withExpectedOrder(std::move(body), expected);
    co_await checked(
        self.post(QStringLiteral("dining-tables/") + id(tableId) + "/merge", true, body));
}

QCoro::Task<> TarvoApi::moveDiningTable(std::int64_t tableId, std::int64_t targetTableId,
                                        std::optional<ExpectedOrder> expected) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    body["target_table_id"] = targetTableId;
    body = withExpectedOrder(std::move(body), expected);
    co_await checked(
        self.post(QStringLiteral("dining-tables/") + id(tableId) + "/move", true, body));
}

QCoro::Task<> TarvoApi::cancelDiningTable(std::int64_t tableId, CancelTableRequest request,
                                          std::optional<ExpectedOrder> expected) const {
    const TarvoApi self = *this;
    // The cancel fields come from request.toJson(), then pass through withExpectedOrder like merge
    // and move.
    const Json body = withExpectedOrder(request.toJson(), expected);
    co_await checked(
        self.post(QStringLiteral("dining-tables/") + id(tableId) + "/cancel", true, body));
}

QCoro::Task<DiningCheckoutResponse> TarvoApi::checkoutDiningTable(std::int64_t tableId,
                                                                  Json body) const {
    const TarvoApi self = *this;
    // The caller builds the body and it is sent as given. The whole reply, not only "data", goes
    // to DiningCheckoutResponse::fromJson.
    const Json reply = co_await checked(self.post(
        QStringLiteral("dining-tables/") + id(tableId) + "/checkout", true, std::move(body)));
    co_return DiningCheckoutResponse::fromJson(reply);
}

QCoro::Task<DiningCheckoutResponse> TarvoApi::splitCheckoutDiningTable(std::int64_t tableId,
                                                                       Json body) const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.post(
        QStringLiteral("dining-tables/") + id(tableId) + "/split-checkout", true, std::move(body)));
    // The same as checkoutDiningTable apart from the "split-checkout" path.
    co_return DiningCheckoutResponse::fromJson(reply);
}

// --- Catalogue and settings ---

QCoro::Task<SystemSettings> TarvoApi::fetchSystemSettings() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("settings"), true));
    co_return SystemSettings::fromJson(objectOrEmptyData(reply));
}

QCoro::Task<std::vector<Category>> TarvoApi::fetchCategories() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("categories"), true));
    // Categories are read from the top-level "data" list.
    co_return objectsOf(reply, "data", [](const Json& json) { return Category::fromJson(json); });
}

QCoro::Task<std::vector<Product>> TarvoApi::fetchAllProducts(double defaultTaxRate,
                                                             CatalogueProgress onProgress) const {
    // Paging, progress callbacks and the default tax rate are all left to detail::loadCatalogue,
    // at 250 products per page.
    co_return co_await detail::loadCatalogue(*this, defaultTaxRate, std::move(onProgress),
                                             kCataloguePageSize);
}

QCoro::Task<std::vector<Product>> TarvoApi::fetchProducts(std::optional<std::int64_t> categoryId,
                                                          QString search,
                                                          double defaultTaxRate) const {
    const TarvoApi self = *this;
    // This reads one page of up to 100 products. The search text is trimmed and sent only when it
    // is not blank, and the category only when given, so fetchProducts(nullopt, "  ") asks for the
    // unfiltered first page.
    Json query = detail::catalogueQuery(1, 100);
    if (const QString text = search.trimmed(); !text.isEmpty()) query["search"] = toStd(text);
    if (categoryId.has_value()) query["category_id"] = *categoryId;
    const Json reply = co_await checked(self.get(QStringLiteral("products"), true, query));
    co_return objectsOf(reply, "data", [defaultTaxRate](const Json& json) {
        return Product::fromJson(json, defaultTaxRate);
    });
}

QCoro::Task<std::vector<Product>> TarvoApi::fetchTopSelling(double defaultTaxRate) const {
    const TarvoApi self = *this;
    Json query = Json::object();
    // Asks the server for at most 50 top-selling products.
    query["limit"] = 50;
    const Json reply =
        co_await checked(self.get(QStringLiteral("products/top-selling"), true, query));
    co_return objectsOf(reply, "data", [defaultTaxRate](const Json& json) {
        return Product::fromJson(json, defaultTaxRate);
    });
}

QCoro::Task<Product> TarvoApi::findProductByBarcode(QString barcode, double defaultTaxRate) const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(
        self.get(QStringLiteral("products/barcode/") + encodeUriComponent(barcode), true));
    const Json* data = member(reply, "data");
    // Unlike the list readers, a missing or non-object "data" is an error here, because the lookup
    // must yield exactly one product.
    if (data == nullptr || !data->is_object()) {
        throw JsonShapeError(QStringLiteral("\"data\" debe ser un objeto."));
    }
    co_return Product::fromJson(*data, defaultTaxRate);
}

QCoro::Task<std::vector<Warehouse>> TarvoApi::fetchWarehouses() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("warehouses"), true));
    co_return objectsOf(reply, "data", [](const Json& json) { return Warehouse::fromJson(json); });
}

QCoro::Task<VoucherSettings> TarvoApi::fetchVoucherSettings() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("settings/voucher"), true));
    co_return VoucherSettings::fromJson(objectData(reply));
}

QCoro::Task<SalesSummary> TarvoApi::fetchTodaySummary() const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(self.get(QStringLiteral("sales/today-summary"), true));
    co_return SalesSummary::fromJson(objectData(reply));
}

// --- Sales and quotations ---

Json TarvoApi::saleBody(const QString& clientUuid,
                        const std::optional<CustomerFiscalInfo>& customer,
                        const std::vector<CartItem>& items, PaymentMethod paymentMethod,
                        bool pricesIncludeIva, double amountPaid, VoucherType voucherType,
                        std::int64_t warehouseId) {
    // Header keys come first: uuid, warehouse, payment method, voucher type and amount paid. Then
    // come the customer keys and "items".
    Json body = Json::object();
    body["client_uuid"] = toStd(clientUuid);
    body["warehouse_id"] = warehouseId;
    // Enum values go out in their API spelling from apiValue, not their C++ names.
    body["payment_method"] = toStd(apiValue(paymentMethod));
    body["voucher_type"] = toStd(apiValue(voucherType));
    body["amount_paid"] = amountPaid;
    appendCustomerAndLines(body, customer, items, pricesIncludeIva);
    return body;
}

Json TarvoApi::quotationBody(const QString& clientUuid,
                             const std::optional<QuotationCustomerInfo>& customer,
                             const std::vector<CartItem>& items, bool pricesIncludeIva,
                             std::int64_t warehouseId) {
    // A quotation body has the same shape as a sale body without the payment, voucher type and
    // amount keys.
    Json body = Json::object();
    body["client_uuid"] = toStd(clientUuid);
    body["warehouse_id"] = warehouseId;
    appendCustomerAndLines(body, customer, items, pricesIncludeIva);
    return body;
}

QCoro::Task<Sale> TarvoApi::createSale(QString clientUuid,
                                       std::optional<CustomerFiscalInfo> customer,
                                       std::vector<CartItem> items, PaymentMethod paymentMethod,
                                       bool pricesIncludeIva, double amountPaid,
                                       VoucherType voucherType, std::int64_t warehouseId) const {
    const TarvoApi self = *this;
    Json body = saleBody(clientUuid, customer, items, paymentMethod, pricesIncludeIva, amountPaid,
                         voucherType, warehouseId);
    const Json reply = co_await checked(self.post(QStringLiteral("sales"), true, std::move(body)));
    // Going through documentWithVoucher means the created Sale also carries the voucher the server
    // returned with it.
    co_return Sale::fromJson(documentWithVoucher(reply));
}

QCoro::Task<std::vector<Sale>> TarvoApi::fetchSales() const {
    const TarvoApi self = *this;
    const Json query = recentDocumentsQuery();
    const Json reply = co_await checked(self.get(QStringLiteral("sales"), true, query));
    co_return objectsOf(reply, "data", [](const Json& json) { return Sale::fromJson(json); });
}

QCoro::Task<Json> TarvoApi::fetchSaleVoucher(std::int64_t saleId) const {
    const TarvoApi self = *this;
    const Json reply =
        co_await checked(self.get(QStringLiteral("sales/") + id(saleId) + "/voucher", true));
    // voucherFrom accepts the voucher under "data" or "voucher", or as the whole reply.
    co_return voucherFrom(reply);
}

QCoro::Task<Json> TarvoApi::fetchSaleVoucherForPrint(std::int64_t saleId,
                                                     std::optional<Json> initial) const {
    const TarvoApi self = *this;
    // needsStamp turns true once any voucher seen, initial or fetched, is electronic. From then
    // on, only a voucher with an available stamp ends the loop.
    bool needsStamp = false;
    if (initial.has_value()) {
        const VoucherPayload payload = VoucherPayload::fromJson(*initial);
        // An initial voucher that is not electronic, or is already stamped, is returned as given
        // without any request.
        if (!payload.isElectronic() || payload.timbre.available) co_return std::move(*initial);
        needsStamp = true;
    }
    // The first fetch runs at once. Without an initial voucher, a first reply that is not
    // electronic is returned straight away.
    for (int attempt = 0; attempt < kStampAttempts; ++attempt) {
        // 250, 500, 750, 1000 and 1250 ms: the SII stamp usually arrives within seconds.
        if (attempt > 0) co_await QCoro::sleepFor(attempt * self.options().stampWaitStep);
        Json voucher = co_await self.fetchSaleVoucher(saleId);
        const VoucherPayload payload = VoucherPayload::fromJson(voucher);
        // Once set, needsStamp stays true even if a later payload no longer looks electronic.
        if (payload.isElectronic()) needsStamp = true;
        if (!needsStamp || payload.timbre.available) co_return voucher;
    }
    // Reached after kStampAttempts fetches when none of them carried a stamp.
    throw ApiException(QStringLiteral(
        "El documento electronico aun no tiene timbre SII. Reintenta la impresion desde Ventas."));
}

QCoro::Task<Quotation> TarvoApi::createQuotation(QString clientUuid,
                                                 std::optional<QuotationCustomerInfo> customer,
                                                 std::vector<CartItem> items, bool pricesIncludeIva,
                                                 std::int64_t warehouseId) const {
    const TarvoApi self = *this;
    Json body = quotationBody(clientUuid, customer, items, pricesIncludeIva, warehouseId);
    const Json reply =
        co_await checked(self.post(QStringLiteral("quotations"), true, std::move(body)));
    // The quotation reply is unwrapped the same way as a sale, keeping any voucher sent beside it.
    co_return Quotation::fromJson(documentWithVoucher(reply));
}

QCoro::Task<std::vector<Quotation>> TarvoApi::fetchQuotations() const {
    const TarvoApi self = *this;
    const Json query = recentDocumentsQuery();
    const Json reply = co_await checked(self.get(QStringLiteral("quotations"), true, query));
    // Lists the 25 most recent quotations from page 1.
    co_return objectsOf(reply, "data", [](const Json& json) { return Quotation::fromJson(json); });
}

QCoro::Task<Json> TarvoApi::fetchQuotationVoucher(std::int64_t quotationId) const {
    const TarvoApi self = *this;
    const Json reply = co_await checked(
        self.get(QStringLiteral("quotations/") + id(quotationId) + "/voucher", true));
    co_return voucherFrom(reply);
}

// --- Offline queue ---

Json TarvoApi::offlineSyncBody(const std::vector<PendingOfflineItem>& items) {
    // Each item is tested for both kinds separately; an item of neither kind is left out. Payloads
    // are sent as they were stored.
    Json sales = Json::array();
    Json quotations = Json::array();
    for (const PendingOfflineItem& item : items) {
        if (item.isSale()) sales.push_back(item.payload);
        if (item.isQuotation()) quotations.push_back(item.payload);
    }
    Json body = Json::object();
    // Both arrays are always present, e.g. {"sales":[],"quotations":[p]} for one queued quotation.
    body["sales"] = std::move(sales);
    body["quotations"] = std::move(quotations);
    return body;
}

QCoro::Task<OfflineSyncResult> TarvoApi::syncOffline(std::vector<PendingOfflineItem> items) const {
    const TarvoApi self = *this;
    const Json reply =
        co_await checked(self.post(QStringLiteral("offline/sync"), true, offlineSyncBody(items)));
    const Json* data = present(reply, "data");
    // "data" is used when present, whatever its kind; otherwise the whole reply is read as the
    // result.
    co_return OfflineSyncResult::fromJson(data != nullptr ? *data : reply);
}

// --- Cash register ---

QCoro::Task<Json> TarvoApi::openCashRegister(QString clientUuid, std::int64_t warehouseId,
                                             double openingAmount) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    body["warehouse_id"] = warehouseId;
    body["opening_amount"] = openingAmount;
    body["client_uuid"] = toStd(clientUuid);
    // The checked reply is returned raw, with no unwrapping; callers read the register fields
    // themselves.
    co_return co_await checked(self.post(QStringLiteral("cash-register/open"), true, body));
}

QCoro::Task<Json> TarvoApi::closeCashRegister(std::int64_t cashRegisterId, QString clientUuid,
                                              QString notes, double countedAmount) const {
    const TarvoApi self = *this;
    Json body = Json::object();
    body["cash_register_id"] = cashRegisterId;
    body["counted_amount"] = countedAmount;
    body["client_uuid"] = toStd(clientUuid);
    // The notes string converts into the optional that trimmedNotes expects; blank notes are left
    // out of the body.
    if (Json text = trimmedNotes(notes); !text.is_null()) body["notes"] = std::move(text);
    co_return co_await checked(self.post(QStringLiteral("cash-register/close"), true, body));
}

}  // namespace tarvo
