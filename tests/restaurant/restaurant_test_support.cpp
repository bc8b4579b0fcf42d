/*
 * Builds JSON replies shaped like a restaurant account's, plus helpers for waiting on Qt's event
 * loop. Lines nest into an order and an order into a table. serveRestaurant registers those tables
 * and products on a fake server, including each table by its id. loadedTill then builds a till
 * against that server and waits until its catalogue load ends, so tests start from a loaded
 * catalogue.
 */
#include "restaurant_test_support.h"

#include "platform/clock.h"
#include "support/wait_for.h"

#include <QTest>

namespace tarvo::testing {

Json itemJson(std::int64_t id, std::optional<std::int64_t> productId, const std::string& name,
              double quantity, double unitPrice, bool weighted) {
    Json item = {{"id", id}};
    item["product_id"] = productId ? Json(*productId) : Json(nullptr);
    item["product_name"] = name;
    item["quantity"] = quantity;
    item["unit_price"] = unitPrice;
    // The line total is quantity times unit price, for example 2 × 2000 = 4000.
    item["line_total"] = quantity * unitPrice;
    item["is_weighted"] = weighted;
    return item;
}

Json orderJson(std::int64_t id, std::int64_t tableId, const Json& items) {
    double total = 0;
    for (const Json& item : items) total += item["line_total"].get<double>();
    // The summed total is treated as including 19% tax. For a total of 4000, the subtotal is about
    // 3361.34 and the tax about 638.66.
    return {{"id", id},
            {"dining_table_id", tableId},
            {"status", "open"},
            {"subtotal", total / 1.19},
            {"tax_amount", total - total / 1.19},
            {"total", total},
            {"opened_at", "2026-12-15T12:30:00"},
            {"items", items}};
}

Json tableJson(std::int64_t id, const std::string& name, bool occupied, const Json& order) {
    Json table = {{"id", id}, {"name", name}, {"zone", "Terraza"}, {"capacity", 4}};
    // Passing an order is enough to mark the table occupied, even with the flag left false.
    table["is_occupied"] = occupied || !order.is_null();
    table["active_order"] = order;
    return table;
}

Json productJson(std::int64_t id, const std::string& name, double price, const std::string& barcode,
                 const std::string& sku) {
    Json product = {
        {"id", id}, {"name", name}, {"price", price}, {"tax_rate", 19}, {"stock_display", 50}};
    // An empty barcode or sku leaves the key out entirely rather than sending an empty string.
    if (!barcode.empty()) product["barcode"] = barcode;
    if (!sku.empty()) product["sku"] = sku;
    return product;
}

void serveRestaurant(FakeAccountServer& server, const Json& tables, const Json& products) {
    server.on("GET", "pos/context",
              FakeResponse::data(
                  {{"warehouse", {{"id", 1}, {"name", "Sala Centro"}}}, {"iva_rate", 19}}));
    server.on("GET", "dining-tables", FakeResponse::data(tables));
    // Each table can also be fetched at dining-tables/<id>, so every entry in the tables array
    // needs an integer id.
    for (const Json& table : tables) {
        server.on("GET", "dining-tables/" + std::to_string(table["id"].get<std::int64_t>()),
                  FakeResponse::data(table));
    }
    server.on("GET", "products",
              FakeResponse::json(
                  {{"data", products}, {"meta", {{"current_page", 1}, {"last_page", 1}}}}));
    server.on("GET", "settings", FakeResponse::data({{"tax_rate", 19}}));
    server.on("GET", "categories", FakeResponse::data(Json::array()));
    server.on("GET", "products/top-selling", FakeResponse::data(Json::array()));
    server.on("GET", "warehouses", FakeResponse::data(Json::array()));
    server.on("GET", "settings/voucher", FakeResponse::data(Json::object()));
    server.on("GET", "sales/today-summary", FakeResponse::data(Json::object()));
}

std::unique_ptr<TestTill> loadedTill(const QString& accountUrl, KeyValueStore& preferences,
                                     TestTillOptions options) {
    auto till = std::make_unique<TestTill>(accountUrl, preferences, Clock::system(), options);
    // Blocks until the catalogue load finishes, so the till is returned already loaded.
    awaitTask(till->till().loadCatalogue());
    return till;
}

bool waitUntil(const std::function<bool()>& done) {
    // Processes events until done returns true or 10000 ms pass; the result says which of the two
    // happened.
    return QTest::qWaitFor(done, 10000);
}

void settle(int milliseconds) {
    QTest::qWait(milliseconds);
}

}  // namespace tarvo::testing
