/*
 * Tests the tolerant JSON readers and the writers of the catalogue records: products, categories,
 * warehouses, system settings, voucher settings and sales summaries. fromJson accepts numbers sent
 * as text, falls back to fixed defaults for missing or unreadable values, and throws
 * JsonShapeError when a nested value has the wrong container type. Some flags take only real
 * booleans, while others also accept words such as "si". toJson writes a fixed canonical form, and
 * reading that form back gives an equal record. A ManualClock fixes the time used for free-sale
 * ids.
 */
#include "backend/catalogue_records.h"

#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

TEST(ProductTest, ReadsTolerantlyAndRoundTripsThroughToJson) {
    // The JSON has no tax_rate, so the second argument, 12.0, becomes the product's taxRate.
    const Product product = Product::fromJson(
        parsed(
            R"({"id":"12","name":"Cafe de grano","barcode":7801234567890,"sku":null,"price":"8990","is_weighted":true,
            "weight_step_grams":250,"image_url":"http://x/p.png","category_id":null,
            "category":{"id":3,"name":"Bebidas"},"stock_display":"4.5"})"),
        12.0);
    // The text "12" is read as the integer 12.
    EXPECT_EQ(product.id, 12);
    // A numeric barcode is kept as its digits in text form.
    EXPECT_EQ(product.barcode, QString("7801234567890"));
    EXPECT_EQ(product.sku, std::nullopt);
    EXPECT_EQ(product.price, 8990.0);
    EXPECT_EQ(product.taxRate, 12.0);  // the reader's default when the product has none
    EXPECT_TRUE(product.isWeighted);
    EXPECT_EQ(product.weightStepGrams, 250);
    // category_id is null, so the id comes from the nested category object, which gives 3.
    EXPECT_EQ(product.categoryId, 3);
    EXPECT_EQ(product.categoryName, QString("Bebidas"));
    EXPECT_EQ(product.stockDisplay, 4.5);

    // The written form uses numbers where the input had text, writes price as a double (8990.0),
    // always writes tax_rate, and fills category_id from the category.
    const Json written = product.toJson();
    EXPECT_EQ(
        written.dump(),
        R"({"id":12,"name":"Cafe de grano","barcode":"7801234567890","sku":null,"price":8990.0,"tax_rate":12.0,)"
        R"("is_weighted":true,"weight_step_grams":250,"image_url":"http://x/p.png","category_id":3,)"
        R"("category":{"id":3,"name":"Bebidas"},"stock_display":4.5})");
    // No default is passed here, because the written tax_rate 12.0 is read back directly.
    EXPECT_EQ(Product::fromJson(written), product);  // the snapshot keeps its own tax rate
}

TEST(ProductTest, DefaultsAndStrictFlags) {
    // is_weighted 1 is not a boolean true, so it reads as false. tax_rate "x" cannot be read, so
    // the reader's own 19.0 applies.
    const Product product =
        Product::fromJson(parsed(R"({"is_weighted":1,"tax_rate":"x","category_id":5})"));
    EXPECT_EQ(product.name, "Producto");
    EXPECT_FALSE(product.isWeighted);
    EXPECT_EQ(product.taxRate, 19.0);
    EXPECT_EQ(product.weightStepGrams, 10);
    EXPECT_EQ(product.categoryId, 5);
    EXPECT_EQ(product.stockDisplay, 0.0);
    // Only category_id was given, so no category object is written, only null.
    EXPECT_EQ(product.toJson()["category"], nullptr);
    // A category given as text is a shape error, not a reason to use a default.
    EXPECT_THROW(Product::fromJson(parsed(R"({"category":"Bebidas"})")), JsonShapeError);
}

TEST(ProductTest, StockLabelShowsTheCataloguesFigure) {
    // label is nullopt when the product has no stock figure.
    const struct {
        const char* json;
        std::optional<QString> label;
    } cases[] = {
        {R"({"stock_display":12})", QStringLiteral("Stock 12")},
        {R"({"stock_display":"0"})", QStringLiteral("Stock 0")},
        {R"({"stock_display":-2})", QStringLiteral("Stock -2")},
        {R"({"stock_display":1.5})", QStringLiteral("Stock 1,5")},
        {R"({"stock_display":2.35,"is_weighted":true})", QStringLiteral("Stock 2,350 kg")},
    };
    // Whole figures show without decimals, fractions use a decimal comma, and weighted products
    // show three decimals with "kg". For example, 2.35 becomes "2,350 kg".
    for (const auto& c : cases)
        EXPECT_EQ(Product::fromJson(parsed(c.json)).stockLabel(), c.label) << c.json;
    // A free sale has no stockDisplay, so it has no label.
    EXPECT_EQ(Product::freeSale("Servicio", 2500).stockLabel(), std::nullopt);
}

TEST(ProductTest, FreeSaleHasANegativeIdFromTheClock) {
    // The clock is fixed at 1'700'000'000'123'456 microseconds, so the id can be predicted.
    const testing::ManualClock clock(
        Microseconds(std::chrono::microseconds(1'700'000'000'123'456)));
    const Product line = Product::freeSale("Servicio", 2500, clock);
    // The id is the clock's microsecond count negated.
    EXPECT_EQ(line.id, -1'700'000'000'123'456);
    EXPECT_TRUE(line.isFreeSale);
    EXPECT_EQ(line.weightStepGrams, 1);
    EXPECT_EQ(line.taxRate, 19.0);
    EXPECT_EQ(line.stockDisplay, std::nullopt);
    // isFreeSale is kept in memory but not written by toJson.
    EXPECT_FALSE(line.toJson().contains("is_free_sale"));
}

TEST(CategoryAndWarehouseTest, ReadAndWrite) {
    // A missing name becomes "Categoria", and the missing color is written as null.
    const Category category = Category::fromJson(parsed(R"({"id":2})"));
    EXPECT_EQ(category.name, "Categoria");
    EXPECT_EQ(category.toJson().dump(), R"({"id":2,"name":"Categoria","color":null})");
    // is_main given as the text "true" is not accepted, so the warehouse is not the main one.
    const Warehouse warehouse =
        Warehouse::fromJson(parsed(R"({"id":4,"code":"BOD","is_main":"true"})"));
    EXPECT_EQ(warehouse.name, "Bodega");
    EXPECT_FALSE(warehouse.isMain);
    EXPECT_EQ(warehouse.toJson().dump(),
              R"({"id":4,"name":"Bodega","code":"BOD","is_main":false})");
    EXPECT_EQ(Warehouse::fromJson(warehouse.toJson()), warehouse);
}

TEST(SystemSettingsTest, VoucherTypesInEveryAcceptedShape) {
    using V = VoucherType;
    // Used whenever no valid type remains. The order is receipt, ticket, invoice.
    const std::vector<V> all{V::receipt, V::ticket, V::invoice};
    const struct {
        const char* json;
        std::vector<V> expected;
    } cases[] = {
        {R"(["factura","boleta","factura"])", {V::invoice, V::ticket}},
        {R"("[\"boleta\"]")", {V::ticket}},
        {R"("comprobante,factura")", {V::receipt, V::invoice}},
        {R"("comprobante, factura")", {V::receipt}},
        {R"([])", all},
        {R"("\"boleta\"")", all},
        {R"("  ")", all},
        {R"(5)", all},
        {R"(["Boleta","x"])", all},
    };
    for (const auto& c : cases) {
        // Only voucher_enabled_types is set, so every other setting keeps its default.
        Json settings = Json::object();
        settings["voucher_enabled_types"] = Json::parse(c.json);
        EXPECT_EQ(SystemSettings::fromJson(settings).voucherEnabledTypes, c.expected) << c.json;
    }
}

TEST(SystemSettingsTest, ComputedFlagsAndRoundTrip) {
    // Numbers in text are accepted, "si" and 1 count as true for these flags, show_iva matches
    // "EXCLUDED" regardless of capitals, and the padded, capitalised display mode still counts as
    // table.
    const SystemSettings settings = SystemSettings::fromJson(parsed(
        R"({"iva_rate":"10","sellora_enabled":"si","quotations_enabled":1,"show_iva":"EXCLUDED","product_display_mode":" Tabla ","table_order_versions":true})"));
    EXPECT_EQ(settings.taxRate, 10.0);
    EXPECT_TRUE(settings.tableOrderVersions);
    // table_order_versions defaults to false when absent.
    EXPECT_FALSE(SystemSettings::fromJson(Json::object()).tableOrderVersions);
    EXPECT_TRUE(settings.selloraEnabled);
    EXPECT_TRUE(settings.quotationsEnabled);
    EXPECT_FALSE(settings.pricesIncludeIva());
    EXPECT_TRUE(settings.productsAsTable());
    EXPECT_EQ(SystemSettings::fromJson(settings.toJson()), settings);

    // show_iva is not trimmed, so " excluded" does not match and prices count as including IVA.
    EXPECT_TRUE(SystemSettings::fromJson(parsed(R"({"show_iva":" excluded"})")).pricesIncludeIva());
    // tax_rate wins over iva_rate when both are present.
    EXPECT_EQ(SystemSettings::fromJson(parsed(R"({"tax_rate":12,"iva_rate":10})")).taxRate, 12.0);
    EXPECT_FALSE(SystemSettings::initial().productsAsTable());
    EXPECT_EQ(SystemSettings::initial().productDisplayMode, QString("cards"));
}

TEST(VoucherSettingsTest, DefaultsAddressLineAndRoundTrip) {
    // With no fields, every value takes its default, and addressLine is nullopt because no address
    // part is present.
    const VoucherSettings defaults = VoucherSettings::fromJson(Json::object());
    EXPECT_EQ(defaults.title, "TarvoPOS Zevuruzezuv");
    EXPECT_TRUE(defaults.autoPrint);
    EXPECT_EQ(defaults.thanksMessage, "Muchas gracias por su compra");
    EXPECT_EQ(defaults.addressLine(), std::nullopt);

    // The blank commune is skipped, "off" turns autoPrint off, and an empty rut stays an empty
    // text rather than becoming absent.
    const VoucherSettings settings = VoucherSettings::fromJson(parsed(
        R"({"address":"Merced 12","commune":" ","city":"Santiago","auto_print":"off","rut":""})"));
    // Non-blank parts are joined with ", ": "Merced 12" and "Santiago" give "Merced 12, Santiago".
    EXPECT_EQ(settings.addressLine(), QString("Merced 12, Santiago"));
    EXPECT_FALSE(settings.autoPrint);
    EXPECT_EQ(settings.rut, QString(""));
    EXPECT_EQ(VoucherSettings::fromJson(settings.toJson()), settings);
}

TEST(SalesSummaryTest, ReadsAndWritesSixFigures) {
    // Figures in text are parsed, and the three missing ones become 0.
    const SalesSummary summary = SalesSummary::fromJson(
        parsed(R"({"total_sales":"3","total_amount":"15990.5","total_cash":1000})"));
    EXPECT_EQ(summary.totalSales, 3);
    EXPECT_EQ(summary.totalAmount, 15990.5);
    // total_sales is written as an integer and the other five figures as doubles, so 1000 becomes
    // 1000.0.
    EXPECT_EQ(
        summary.toJson().dump(),
        R"({"total_sales":3,"total_amount":15990.5,"total_cash":1000.0,"total_card":0.0,"total_transfer":0.0,"total_items":0.0})");
}

}  // namespace
}  // namespace tarvo
