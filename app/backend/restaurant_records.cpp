/*
 * Builds the restaurant records from server JSON and derives the figures and labels the till
 * shows. Each fromJson starts from the record's defaults and overwrites only the fields the reply
 * carries, so a missing key keeps a default instead of failing. The context reader composes the
 * option, tip and cash-register readers, and a table reader composes the order reader, which
 * composes the line reader. The copyWith methods return edited copies for local changes, and
 * withExpectedOrder uses ExpectedOrder to tag a request body with the order it acts on.
 */
#include "backend/restaurant_records.h"

#include "backend/payment_types.h"
#include "backend/record_fields.h"
#include "core/date_time.h"

namespace tarvo {

using namespace fields;

namespace {

// Reads the objects of a list (which must be a list when present) with the given reader.
template <typename Record, typename Reader>
std::vector<Record> objectsOf(const Json& json, std::string_view key, Reader read) {
    // Elements that are not objects are skipped silently, so a list of [1, {"value":"x"}] yields
    // one record, and a missing key yields an empty vector.
    std::vector<Record> records;
    for (const Json& element : listAt(json, key)) {
        if (element.is_object()) records.push_back(read(element));
    }
    return records;
}

// The first of the keys that is present and not null.
const Json* firstPresent(std::initializer_list<std::pair<const Json*, std::string_view>> places) {
    // The pairs are tried in the order given, so earlier places win; a key holding null counts as
    // absent and the search moves on.
    for (const auto& [object, key] : places) {
        if (const Json* value = present(*object, key)) return value;
    }
    return nullptr;
}

std::optional<Json> firstObject(
    std::initializer_list<std::pair<const Json*, std::string_view>> places, std::string_view name) {
    const Json* value = firstPresent(places);
    if (value == nullptr) return std::nullopt;
    // Only the first value found is checked, so this throws when it is not an object even if a
    // later place holds one; name is used only in the error text.
    if (!value->is_object())
        throw JsonShapeError(QStringLiteral("\"%1\" debe ser un objeto.")
                                 .arg(QString::fromLatin1(name.data(), name.size())));
    return *value;
}

}  // namespace

RestaurantOption RestaurantOption::fromJson(const Json& json, std::string_view keyName,
                                            const QString& defaultValue) {
    RestaurantOption option;
    // The specific key wins over "value" when present. For example {"method":"debito"} gives value
    // "debito" and, without "label", the label "debito", while {"label":"Efectivo"} with default
    // "efectivo" gives value "efectivo".
    option.value =
        present(json, keyName) ? textOr(json, keyName, {}) : textOr(json, "value", defaultValue);
    option.label = textOr(json, "label", option.value);
    return option;
}

RestaurantTipOption RestaurantTipOption::fromJson(const Json& json) {
    RestaurantTipOption option;
    // Same rule as RestaurantOption, with "type" as the specific key; percent stays none when
    // missing, which marks a free amount.
    option.value = present(json, "type") ? textOr(json, "type", {})
                                         : textOr(json, "value", QStringLiteral("none"));
    option.label = textOr(json, "label", QStringLiteral("Sin propina"));
    option.percent = nullableDoubleAt(json, "percent");
    return option;
}

CashRegisterSession CashRegisterSession::fromJson(const Json& json) {
    CashRegisterSession session;
    session.id = intAt(json, "id").value_or(0);
    session.status = textOr(json, "status", session.status);
    session.openedAt = textOr(json, "opened_at", QString());
    session.cashierName = textOr(json, "cashier_name", session.cashierName);
    session.warehouseName = textOr(json, "warehouse_name", session.warehouseName);
    session.openingAmount = doubleAt(json, "opening_amount");
    session.grossCash = doubleAt(json, "gross_cash");
    session.grossDebit = doubleAt(json, "gross_debit");
    session.grossCredit = doubleAt(json, "gross_credit");
    session.grossTransfer = doubleAt(json, "gross_transfer");
    session.totalGrossSales = doubleAt(json, "total_gross_sales");
    session.voidTotal = doubleAt(json, "void_total");
    // Each doubleEither prefers the first key and uses the second only when the first is missing
    // or null; with neither key the figure is 0.
    session.salesTotalWithTax = doubleEither(json, "sales_total_with_tax", "net_sales");
    session.salesNetWithoutTax = doubleEither(json, "sales_net_without_tax", "taxable_net_sales");
    session.salesTaxTotal = doubleEither(json, "sales_tax_total", "tax_total");
    session.netTips = doubleEither(json, "net_tips", "gross_tips");
    session.expectedCash = doubleAt(json, "expected_cash");
    return session;
}

std::optional<CashRegisterSession> CashRegisterSession::fromContainer(const Json& value) {
    // Examples: {"is_open":false,"data":{"id":3}} gives none, {"is_open":true,"data":{"id":3}}
    // gives session 3, a bare {"id":3} gives session 3, and {"id":0} gives none. An "is_open" that
    // is not a boolean is ignored.
    if (!value.is_object()) return std::nullopt;
    if (const Json* isOpen = member(value, "is_open");
        isOpen && isOpen->is_boolean() && !isOpen->get<bool>()) {
        return std::nullopt;
    }
    // "data" wins over "cash_register"; when the chosen value is not an object, the wrapper itself
    // is read as the session.
    const Json* inner =
        present(value, "data") ? present(value, "data") : present(value, "cash_register");
    const Json& source = (inner && inner->is_object()) ? *inner : value;
    const auto id = intAt(source, "id");
    if (!id || *id <= 0) return std::nullopt;
    return fromJson(source);
}

bool CashRegisterSession::isOpen() const {
    // The comparison ignores case, so "OPEN" counts as open; any other status, including empty,
    // does not.
    return status.toLower() == u"open";
}

std::vector<RestaurantOption> RestaurantPosContext::defaultPaymentMethods() {
    std::vector<RestaurantOption> options;
    // The four payment methods come first, in their listed order, and "otro" is appended as the
    // fifth option.
    for (const PaymentMethod method : allPaymentMethods)
        options.push_back({apiValue(method), label(method)});
    options.push_back({QStringLiteral("otro"), QStringLiteral("Otro")});
    return options;
}

std::vector<RestaurantOption> RestaurantPosContext::defaultVoucherTypes() {
    std::vector<RestaurantOption> options;
    for (const VoucherType type : allVoucherTypes) options.push_back({apiValue(type), label(type)});
    return options;
}

std::vector<RestaurantTipOption> RestaurantPosContext::defaultTipOptions() {
    return {
        {QStringLiteral("none"), QStringLiteral("Sin propina"), 0.0},
        {QStringLiteral("10"), QStringLiteral("10%"), 10.0},
        {QStringLiteral("20"), QStringLiteral("20%"), 20.0},
        {QStringLiteral("30"), QStringLiteral("30%"), 30.0},
        {QStringLiteral("custom"), QStringLiteral("Monto libre"), std::nullopt},
    };
}

RestaurantPosContext RestaurantPosContext::defaults() {
    RestaurantPosContext context;
    context.paymentMethods = defaultPaymentMethods();
    context.voucherTypes = defaultVoucherTypes();
    context.tipOptions = defaultTipOptions();
    return context;
}

RestaurantPosContext RestaurantPosContext::fromJson(const Json& json) {
    // Starting from defaults means a missing or empty list keeps the built-in options, while a
    // non-empty list replaces them wholesale instead of merging.
    RestaurantPosContext context = defaults();
    const Json& warehouse = objectAt(json, "warehouse");
    const Json& dining = objectAt(json, "dining_tables");

    context.warehouseId = intAt(warehouse, "id").value_or(context.warehouseId);
    context.warehouseName = textOr(warehouse, "name", context.warehouseName);
    context.pricesIncludeIva = boolAt(json, "prices_include_iva", context.pricesIncludeIva);
    // This is guarded because doubleAt gives 0 for a missing key, which would override the default
    // rate of 19.
    if (present(json, "iva_rate")) context.ivaRate = doubleAt(json, "iva_rate");

    auto methods = objectsOf<RestaurantOption>(json, "payment_methods", [](const Json& element) {
        // A payment method entry without "method" or "value" falls back to "efectivo"; voucher
        // types below fall back to "comprobante".
        return RestaurantOption::fromJson(element, "method", QStringLiteral("efectivo"));
    });
    if (!methods.empty()) context.paymentMethods = std::move(methods);
    auto types = objectsOf<RestaurantOption>(json, "voucher_types", [](const Json& element) {
        return RestaurantOption::fromJson(element, "type", QStringLiteral("comprobante"));
    });
    if (!types.empty()) context.voucherTypes = std::move(types);
    auto tips = objectsOf<RestaurantTipOption>(json, "tip_options", &RestaurantTipOption::fromJson);
    if (!tips.empty()) context.tipOptions = std::move(tips);

    context.diningEnabled = boolAt(dining, "enabled", context.diningEnabled);
    context.activeCount = intAt(dining, "active_count").value_or(0);
    const Json* cashRegister = member(json, "cash_register");
    // A missing "cash_register" is passed as a null Json, which fromContainer turns into none, the
    // same as a closed or id-less register.
    context.cashRegister =
        CashRegisterSession::fromContainer(cashRegister ? *cashRegister : Json());
    return context;
}

TableOrderItem TableOrderItem::fromJson(const Json& json) {
    TableOrderItem item;
    item.id = intAt(json, "id").value_or(0);
    item.productId = intAt(json, "product_id");
    item.productName = textOr(json, "product_name", QString());
    item.customName = optionalText(json, "custom_name");
    item.quantity = doubleAt(json, "quantity");
    item.quantityDisplay = textOr(json, "quantity_display", formatReal(item.quantity));
    item.unitPrice = doubleAt(json, "unit_price");
    item.lineTotal = doubleAt(json, "line_total");
    item.isWeighted = isTrueAt(json, "is_weighted");
    item.notes = optionalText(json, "notes");
    return item;
}

QString TableOrderItem::name() const {
    // Blank means empty after trimming, yet the chosen name is returned untrimmed.
    if (customName && !customName->trimmed().isEmpty()) return *customName;
    if (!productName.trimmed().isEmpty()) return productName;
    return QStringLiteral("Producto");
}

TableOrderItem TableOrderItem::copyWith(double newQuantity) const {
    TableOrderItem copy = *this;
    copy.quantity = newQuantity;
    // Example: unit price 2500 with weighted quantity 1.5 gives total 3750 and text "1.500".
    // Quantity 2.5 not weighted gives text "3", rounded half away from zero, while the total stays
    // 6250 from the unrounded quantity.
    copy.lineTotal = unitPrice * newQuantity;
    copy.quantityDisplay = isWeighted ? QString::number(newQuantity, 'f', 3)
                                      : QString::number(roundHalfAwayFromZero(newQuantity), 'f', 0);
    return copy;
}

TableOrder TableOrder::fromJson(const Json& json) {
    TableOrder order;
    order.id = intAt(json, "id").value_or(0);
    order.diningTableId = intAt(json, "dining_table_id").value_or(0);
    order.tableName = textOr(json, "table_name", QString());
    order.status = textOr(json, "status", QString());
    // The "remaining_" figures are preferred over the plain ones whenever they are present and not
    // null.
    order.subtotal = doubleEither(json, "remaining_subtotal", "subtotal");
    order.taxAmount = doubleEither(json, "remaining_tax_amount", "tax_amount");
    order.discountAmount = doubleAt(json, "discount_amount");
    std::optional<double> pending;
    // Only the first of these keys that is present and not null is read. If its value gives no
    // number, the loop still stops there and "total" is used. For example
    // {"remaining_total":800,"total":1200} gives 800.
    for (const char* key : {"pending_total", "remaining_total", "amount_due", "balance_due"}) {
        if (const Json* value = present(json, key)) {
            pending = asNullableDouble(*value);
            break;
        }
    }
    order.total = pending ? *pending : doubleAt(json, "total");
    order.splitPaidAmount = doubleAt(json, "split_paid_amount");
    if (const auto openedAt = optionalText(json, "opened_at"))
        order.openedAt = parseIsoDateTime(*openedAt);
    order.items = objectsOf<TableOrderItem>(json, "items", &TableOrderItem::fromJson);
    order.version = intAt(json, "version");
    return order;
}

double TableOrder::itemsTotal() const {
    double sum = 0;
    // Lines at or below 0 add nothing, so lines of 1000 and -200 sum to 1000.
    for (const TableOrderItem& item : items) sum += item.lineTotal > 0 ? item.lineTotal : 0;
    return sum;
}

double TableOrder::amountDue() const {
    // A total of 0 or below falls back to the line sum; an order with total 0 and lines of 500 and
    // 700 is due 1200.
    return total > 0 ? total : itemsTotal();
}

QString TableOrder::openedAtLabel() const {
    // Only the time of day is shown, for example "13:05"; the text is empty when there is no
    // opening time.
    return openedAt ? openedAt->time().toString(QStringLiteral("HH:mm")) : QString();
}

TableOrder TableOrder::copyWith(std::vector<TableOrderItem> newItems, double newSubtotal,
                                double newTaxAmount, double newTotal) const {
    // Everything else, including id, version, status and splitPaidAmount, is kept from this order.
    TableOrder copy = *this;
    copy.items = std::move(newItems);
    copy.subtotal = newSubtotal;
    copy.taxAmount = newTaxAmount;
    copy.total = newTotal;
    return copy;
}

RestaurantTable RestaurantTable::fromJson(const Json& json) {
    RestaurantTable table;
    table.id = intAt(json, "id").value_or(0);
    table.name = textOr(json, "name", table.name);
    table.code = textOr(json, "code", QString());
    table.zone = textOr(json, "zone", QString());
    table.capacity = intAt(json, "capacity").value_or(0);
    const Json* status = member(json, "status");
    // Either signal marks the table occupied: "is_occupied" must be the literal true, or "status"
    // must equal "occupied" exactly, case included.
    table.isOccupied =
        isTrueAt(json, "is_occupied") ||
        (status && status->is_string() && status->get_ref<const std::string&>() == "occupied");
    requireObjectOrNull(json, "active_order");
    // present treats null like missing, so "active_order": null leaves the table without an order.
    if (const Json* order = present(json, "active_order"))
        table.activeOrder = TableOrder::fromJson(*order);
    return table;
}

double RestaurantTable::total() const {
    // A free table totals 0; otherwise the total is the order's amountDue, which may be the line
    // sum.
    return activeOrder ? activeOrder->amountDue() : 0;
}

RestaurantTable RestaurantTable::copyWith(const TableOrder& order) const {
    RestaurantTable copy = *this;
    copy.isOccupied = true;
    copy.activeOrder = order;
    return copy;
}

std::optional<ExpectedOrder> ExpectedOrder::of(const TableOrder& order) {
    if (order.id <= 0) return std::nullopt;
    return ExpectedOrder{order.id, order.version};
}

Json withExpectedOrder(Json body, const std::optional<ExpectedOrder>& expected) {
    // A body that is not an object cannot take keys, so it is returned as given. Example:
    // {"amount":100} with id 7 and version 3 becomes
    // {"amount":100,"expected_order_id":7,"expected_order_version":3}.
    if (!expected || !body.is_object()) return body;
    body["expected_order_id"] = expected->id;
    if (expected->version) body["expected_order_version"] = *expected->version;
    return body;
}

DiningCheckoutResponse DiningCheckoutResponse::fromJson(const Json& reply) {
    const Json& data = objectAt(reply, "data");
    // The sale may sit under "data.sale" or be "data" itself; in the latter case sale and data are
    // the same object in the searches below.
    const Json& sale = present(data, "sale") ? objectAt(data, "sale") : data;
    DiningCheckoutResponse response;
    if (const Json* id =
            firstPresent({{&sale, "id"}, {&data, "sale_id"}, {&reply, "sale_id"}, {&reply, "id"}}))
        response.saleId = asInt(*id);
    response.voucher =
        firstObject({{&reply, "voucher"}, {&data, "voucher"}, {&sale, "voucher"}}, "voucher");
    response.print = firstObject({{&reply, "print"}, {&data, "print"}, {&sale, "print"}}, "print");
    return response;
}

bool DiningCheckoutResponse::shouldAutoPrint() const {
    // With no print object there is no auto print; "auto_print" goes through parseBool with false
    // as the fallback.
    return print && boolAt(*print, "auto_print", false);
}

QString DiningCheckoutResponse::ticketLabel() const {
    if (voucher) {
        if (const Json* document = present(*voucher, "document");
            document && document->is_object()) {
            const Json* number = present(*document, "number");
            // "voucher_number" is tried only when "number" is missing or null; a "number" whose
            // text is empty skips it and falls through to the sale id.
            if (number == nullptr) number = present(*document, "voucher_number");
            if (number != nullptr && !textForm(*number).isEmpty()) return textForm(*number);
        }
    }
    // Example: with no document number and sale id 42 the label is "#42"; with neither, it is
    // "VENTA".
    if (saleId) return QStringLiteral("#%1").arg(*saleId);
    return QStringLiteral("VENTA");
}

}  // namespace tarvo
