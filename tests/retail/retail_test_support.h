#pragma once

// A retail counter against the fake account server: the eight replies of a full load, a
// recording printer and preferences in memory.

#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/test_till.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QTest>

namespace tarvo::testing {

inline Json productJson(std::int64_t id, const std::string& name, double price,
                        std::optional<std::int64_t> categoryId = std::nullopt,
                        const std::string& barcode = "", const std::string& sku = "") {
    Json json = {{"id", id}, {"name", name}, {"price", price}, {"stock_display", 10}};
    if (!barcode.empty()) json["barcode"] = barcode;
    if (!sku.empty()) json["sku"] = sku;
    if (categoryId) {
        json["category_id"] = *categoryId;
        json["category"] = {{"id", *categoryId},
                            {"name", "Categoria " + std::to_string(*categoryId)}};
    }
    return json;
}

inline Json weightedJson(std::int64_t id, const std::string& name, double pricePerKg,
                         int stepGrams) {
    Json json = productJson(id, name, pricePerKg);
    json["is_weighted"] = true;
    json["weight_step_grams"] = stepGrams;
    return json;
}

class RetailStateTest : public ::testing::Test {
protected:
    RetailStateTest()
        : clock(Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 5 / 4)) +
                std::chrono::hours(9)) {}

    // A shop with these products (one page), best sellers and settings.
    void serveShop(Json products, Json topSelling = Json::array(),
                   Json settings = Json{{"tax_rate", 19}}) {
        server.on("GET", "settings", FakeResponse::data(settings));
        server.on("GET", "categories",
                  FakeResponse::data(Json::array(
                      {{{"id", 1}, {"name", "Bebidas"}}, {{"id", 2}, {"name", "Panaderia"}}})));
        const auto count = products.size();
        server.on("GET", "products",
                  FakeResponse::json(
                      {{"success", true},
                       {"data", products},
                       {"meta", {{"current_page", 1}, {"last_page", 1}, {"total", count}}}}));
        server.on("GET", "products/top-selling", FakeResponse::data(topSelling));
        server.on(
            "GET", "warehouses",
            FakeResponse::data(Json::array({{{"id", 4}, {"name", "Sala"}, {"is_main", true}}})));
        server.on("GET", "settings/voucher",
                  FakeResponse::data({{"title", "Almacen Rojas"}, {"auto_print", false}}));
        server.on("GET", "sales/today-summary",
                  FakeResponse::data({{"total_sales", 12}, {"total_amount", 45990}}));
        server.on("GET", "pos/context", FakeResponse::data({{"cash_register", nullptr}}));
    }

    // A new session's till (the fixture keeps it, so it outlives every state of the test).
    Till& makeTill() {
        TestTillOptions options;
        options.api.requestTimeout = requestTimeout;
        options.api.stampWaitStep = stampWaitStep;
        tills.push_back(
            std::make_unique<TestTill>(server.accountUrl(), preferences, clock, options));
        TestTill& made = *tills.back();
        printerBackend = made.receiptBackend();
        QObject::connect(&made.till(), &Till::sessionEnded, &made.till(), [this] { ++logouts; });
        return made.till();
    }

    std::unique_ptr<PosScreenState> makeState() {
        PosScreenState::Options options;
        options.noticeMilliseconds = noticeMilliseconds;
        auto state = std::make_unique<PosScreenState>(makeTill(), options);
        state->setOnOpenTables([this] { ++tablesOpened; });
        return state;
    }

    std::unique_ptr<PosScreenState> loadedState() {
        auto state = makeState();
        awaitTask(state->loadInitialData());
        return state;
    }

    // Runs a search for the text as if typed and submitted.
    static void searchFor(PosScreenState& state, const QString& text) {
        state.setSearchText(text);
        awaitTask(state.search());
    }

    static std::vector<std::int64_t> ids(const std::vector<Product>& products) {
        std::vector<std::int64_t> result;
        for (const Product& product : products) result.push_back(product.id);
        return result;
    }

    FakeAccountServer server;
    MemoryKeyValueStore preferences;
    ManualClock clock;
    // Declared before anything that uses them, so they go last.
    std::vector<std::unique_ptr<TestTill>> tills;
    RecordingPrinterBackend* printerBackend = nullptr;
    int noticeMilliseconds = 3000;
    std::chrono::milliseconds requestTimeout{5000};
    std::chrono::milliseconds stampWaitStep{250};
    int logouts = 0;
    int tablesOpened = 0;
};

}  // namespace tarvo::testing
