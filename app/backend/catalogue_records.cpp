/*
 * Converts the catalogue and settings records to and from JSON through the fields helpers. Each
 * fromJson gives every field a fallback for a missing or unreadable value, and each toJson writes
 * the keys back out. Product also builds free-sale items and stock labels. SystemSettings reads
 * the enabled voucher types from a list or a string and derives display flags from its texts.
 * VoucherSettings joins its address parts into one line.
 */
#include "backend/catalogue_records.h"

#include "backend/record_fields.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

using namespace fields;

Product Product::fromJson(const Json& json, double defaultTaxRate) {
    const Json& category = objectAt(json, "category");
    Product product;
    // A missing or unreadable id becomes 0.
    product.id = intAt(json, "id").value_or(0);
    product.name = textOr(json, "name", QStringLiteral("Producto"));
    product.barcode = optionalText(json, "barcode");
    product.sku = optionalText(json, "sku");
    product.price = doubleAt(json, "price");
    // When no rate can be read, the product takes the default rate passed in by the caller.
    product.taxRate = nullableDoubleAt(json, "tax_rate").value_or(defaultTaxRate);
    product.isWeighted = isTrueAt(json, "is_weighted");
    // Without a step, a product steps by 10 g, the same floor that CartItem::step applies.
    product.weightStepGrams = intAt(json, "weight_step_grams").value_or(10);
    product.imageUrl = optionalText(json, "image_url");
    product.categoryId =
        present(json, "category_id") ? intAt(json, "category_id") : intAt(category, "id");
    product.categoryName = optionalText(category, "name");
    product.stockDisplay = doubleAt(json, "stock_display");
    return product;
}

Product Product::freeSale(const QString& name, double price, const Clock& clock) {
    Product product;
    // The id is the clock's microseconds negated, so free-sale lines added at different instants
    // get different ids. CartItem::toApiJson sends them with a null product_id and their name.
    product.id = -clock.microsecondsSinceEpoch();
    product.name = name;
    product.price = price;
    product.taxRate = kDefaultTaxRate;
    product.isWeighted = false;
    product.weightStepGrams = 1;
    product.stockDisplay = std::nullopt;
    product.isFreeSale = true;
    return product;
}

Json Product::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["name"] = toStd(name);
    json["barcode"] = fields::toJson(barcode);
    json["sku"] = fields::toJson(sku);
    json["price"] = price;
    json["tax_rate"] = taxRate;
    json["is_weighted"] = isWeighted;
    json["weight_step_grams"] = weightStepGrams;
    json["image_url"] = fields::toJson(imageUrl);
    json["category_id"] = fields::toJson(categoryId);
    // The nested category is written only when a name exists. It repeats categoryId so that
    // fromJson finds the id either way.
    if (categoryName) {
        Json category = Json::object();
        category["id"] = fields::toJson(categoryId);
        category["name"] = toStd(*categoryName);
        json["category"] = std::move(category);
    } else {
        json["category"] = nullptr;
    }
    json["stock_display"] = fields::toJson(stockDisplay);
    return json;
}

std::optional<QString> Product::stockLabel() const {
    if (isFreeSale || !stockDisplay) return std::nullopt;
    const double stock = *stockDisplay;
    QString figure;
    if (isWeighted) {
        figure = QString::number(stock, 'f', 3) + QStringLiteral(" kg");
    } else if (stock == std::round(stock)) {
        figure = QString::number(static_cast<qint64>(stock));
    } else {
        figure = QString::number(stock, 'f', 3);
        while (figure.endsWith(QLatin1Char('0'))) figure.chop(1);
    }
    figure.replace(QLatin1Char('.'), QLatin1Char(','));
    return QStringLiteral("Stock ") + figure;
}

Category Category::fromJson(const Json& json) {
    Category category;
    category.id = intAt(json, "id").value_or(0);
    category.name = textOr(json, "name", QStringLiteral("Categoria"));
    category.color = optionalText(json, "color");
    return category;
}

Json Category::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["name"] = toStd(name);
    json["color"] = fields::toJson(color);
    return json;
}

Warehouse Warehouse::fromJson(const Json& json) {
    Warehouse warehouse;
    warehouse.id = intAt(json, "id").value_or(0);
    warehouse.name = textOr(json, "name", QStringLiteral("Bodega"));
    warehouse.code = textOr(json, "code", QString());
    warehouse.isMain = isTrueAt(json, "is_main");
    return warehouse;
}

Json Warehouse::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["name"] = toStd(name);
    json["code"] = toStd(code);
    json["is_main"] = isMain;
    return json;
}

// Accepts a JSON list, a string holding a JSON list, or a comma-separated string. For example,
// "a,b" does not parse as JSON and is split into the two codes "a" and "b".
std::vector<VoucherType> SystemSettings::parseVoucherTypes(const Json& value) {
    Json list = value;
    // A blank string stays a string and so yields no types.
    if (value.is_string()) {
        const QString text = fromStd(value.get_ref<const std::string&>());
        if (!text.trimmed().isEmpty()) {
            // Parsing without exceptions: a string that is not JSON gives a discarded value
            // instead of raising.
            list = Json::parse(value.get_ref<const std::string&>(), nullptr, false);
            if (list.is_discarded()) {
                list = Json::array();
                for (const QString& part : text.split(QLatin1Char(',')))
                    list.push_back(toStd(part));
            }
        }
    }
    std::vector<VoucherType> types;
    if (!list.is_array()) return types;
    for (const Json& element : list) {
        const QString code = textForm(element);
        // Each element's text form is compared with the API value of every known type. Unknown
        // codes are dropped, and repeats are kept once, in the order first seen.
        for (const VoucherType type : allVoucherTypes) {
            if (apiValue(type) == code &&
                std::find(types.begin(), types.end(), type) == types.end()) {
                types.push_back(type);
            }
        }
    }
    return types;
}

SystemSettings SystemSettings::fromJson(const Json& json) {
    SystemSettings settings;
    std::optional<double> rate = nullableDoubleAt(json, "tax_rate");
    // "tax_rate" is read first, and "iva_rate" only when "tax_rate" gives nothing. toJson writes
    // "iva_rate", so a saved copy reads back through the fallback.
    if (!rate) rate = nullableDoubleAt(json, "iva_rate");
    settings.taxRate = rate.value_or(kDefaultTaxRate);

    const Json* types = member(json, "voucher_enabled_types");
    settings.voucherEnabledTypes = parseVoucherTypes(types ? *types : Json());
    // When no type is recognised, including when the key is missing, every type is enabled.
    if (settings.voucherEnabledTypes.empty())
        settings.voucherEnabledTypes.assign(allVoucherTypes.begin(), allVoucherTypes.end());

    settings.selloraEnabled = boolAt(json, "sellora_enabled");
    settings.quotationsEnabled = boolAt(json, "quotations_enabled");
    settings.posTitle = optionalText(json, "pos_title");
    settings.showIva = optionalText(json, "show_iva");
    settings.productDisplayMode = optionalText(json, "product_display_mode");
    settings.tableOrderVersions = boolAt(json, "table_order_versions");
    return settings;
}

// Differs from a default-constructed value only in showing products as cards.
SystemSettings SystemSettings::initial() {
    SystemSettings settings;
    settings.productDisplayMode = QStringLiteral("cards");
    return settings;
}

bool SystemSettings::productsAsTable() const {
    if (!productDisplayMode) return false;
    const QString mode = productDisplayMode->trimmed().toLower();
    // Case and surrounding spaces are ignored, so " Table " counts. Any other mode, or none, gives
    // false.
    return mode == u"list" || mode == u"table" || mode == u"tabla";
}

bool SystemSettings::pricesIncludeIva() const {
    // Only "excluded", in any case, turns IVA off, and a missing value counts as included.
    // CartItem::toApiJson uses this flag to send net prices.
    return !showIva || showIva->toLower() != u"excluded";
}

Json SystemSettings::toJson() const {
    Json json = Json::object();
    json["iva_rate"] = taxRate;
    Json types = Json::array();
    for (const VoucherType type : voucherEnabledTypes) types.push_back(toStd(apiValue(type)));
    json["voucher_enabled_types"] = std::move(types);
    json["sellora_enabled"] = selloraEnabled;
    json["quotations_enabled"] = quotationsEnabled;
    json["pos_title"] = fields::toJson(posTitle);
    json["show_iva"] = fields::toJson(showIva);
    json["product_display_mode"] = fields::toJson(productDisplayMode);
    json["table_order_versions"] = tableOrderVersions;
    return json;
}

VoucherSettings VoucherSettings::fromJson(const Json& json) {
    VoucherSettings settings;
    // A missing title or thanks message keeps the member default, and auto printing defaults to
    // true.
    settings.title = textOr(json, "title", settings.title);
    settings.subtitle = optionalText(json, "subtitle");
    settings.address = optionalText(json, "address");
    settings.commune = optionalText(json, "commune");
    settings.city = optionalText(json, "city");
    settings.rut = optionalText(json, "rut");
    settings.phone = optionalText(json, "phone");
    settings.website = optionalText(json, "website");
    settings.instagram = optionalText(json, "instagram");
    settings.email = optionalText(json, "email");
    settings.autoPrint = boolAt(json, "auto_print", true);
    settings.thanksMessage = textOr(json, "thanks_message", settings.thanksMessage);
    return settings;
}

std::optional<QString> VoucherSettings::addressLine() const {
    QStringList parts;
    for (const auto& part : {address, commune, city}) {
        // Missing or blank parts are left out, so address "A", no commune and city "C" give "A,
        // C".
        if (part && !part->trimmed().isEmpty()) parts.append(*part);
    }
    if (parts.isEmpty()) return std::nullopt;
    return parts.join(QStringLiteral(", "));
}

Json VoucherSettings::toJson() const {
    Json json = Json::object();
    json["title"] = toStd(title);
    json["subtitle"] = fields::toJson(subtitle);
    json["address"] = fields::toJson(address);
    json["commune"] = fields::toJson(commune);
    json["city"] = fields::toJson(city);
    json["rut"] = fields::toJson(rut);
    json["phone"] = fields::toJson(phone);
    json["website"] = fields::toJson(website);
    json["instagram"] = fields::toJson(instagram);
    json["email"] = fields::toJson(email);
    json["auto_print"] = autoPrint;
    json["thanks_message"] = toStd(thanksMessage);
    return json;
}

SalesSummary SalesSummary::fromJson(const Json& json) {
    SalesSummary summary;
    // A missing or unreadable sale count reads as 0.
    summary.totalSales = intAt(json, "total_sales").value_or(0);
    summary.totalAmount = doubleAt(json, "total_amount");
    summary.totalCash = doubleAt(json, "total_cash");
    summary.totalCard = doubleAt(json, "total_card");
    summary.totalTransfer = doubleAt(json, "total_transfer");
    summary.totalItems = doubleAt(json, "total_items");
    return summary;
}

Json SalesSummary::toJson() const {
    Json json = Json::object();
    json["total_sales"] = totalSales;
    json["total_amount"] = totalAmount;
    json["total_cash"] = totalCash;
    json["total_card"] = totalCard;
    json["total_transfer"] = totalTransfer;
    json["total_items"] = totalItems;
    return json;
}

}  // namespace tarvo
