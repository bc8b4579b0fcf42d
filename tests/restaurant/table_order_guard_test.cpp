// What keeps a till's view of the tables honest while other tills work them, against a fake
// account server: which orders count as the same, the stock asked about before it runs out, and
// the background read of the tables (skipped while the waiter is busy, never winning over a newer
// read).

#include "restaurant/table_order_guard.h"
#include "restaurant/restaurant_table_operations.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant_test_support.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"
#include "till/till.h"

#include <gtest/gtest.h>

#include <functional>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::itemJson;
using testing::orderJson;
using testing::productJson;
using testing::serveRestaurant;
using testing::tableJson;
using testing::waitUntil;

// Pins one base order (version 3, one line of two Cafe) and compares variants against it. Each
// variant changes a single field of a copy, so a failing case names the one difference sameOrder
// got wrong.
TEST(TableOrderGuardTest, TheSameOrderIsTheSameIdBillAndLines) {
    Json base = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    base["version"] = 3;
    const TableOrder shown = TableOrder::fromJson(base);
    // Copies the base each time, so every case starts from the unmodified order.
    const auto changed = [&](const std::function<void(Json&)>& change) {
        Json copy = base;
        change(copy);
        return std::optional<TableOrder>(TableOrder::fromJson(copy));
    };
    // A missing version still counts as the same order. A different version, id, quantity, line
    // id, an extra line or a pending_total does not. A closed order, given as absent, never
    // matches a shown one.
    const struct {
        const char* name;
        std::optional<TableOrder> fresh;
        bool same;
    } cases[] = {
        {"as shown", shown, true},
        {"no version from the server", changed([](Json& o) { o.erase("version"); }), true},
        {"a new version", changed([](Json& o) { o["version"] = 4; }), false},
        {"another order", changed([](Json& o) { o["id"] = 41; }), false},
        {"another quantity",
         changed([](Json& o) { o["items"][0] = itemJson(11, 5, "Cafe", 3, 2000); }), false},
        {"another line", changed([](Json& o) { o["items"][0]["id"] = 12; }), false},
        {"a line more", changed([](Json& o) { o["items"].push_back(itemJson(12, 6, "Te", 1, 0)); }),
         false},
        {"another amount due", changed([](Json& o) { o["pending_total"] = 1000; }), false},
        {"closed", std::nullopt, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TableOrderGuard::sameOrder(shown, c.fresh), c.same) << c.name;
    }
    // Two absent orders are equal: a table seen free that is still free.
    EXPECT_TRUE(TableOrderGuard::sameOrder(std::nullopt, std::nullopt));
    EXPECT_EQ(TableOrderGuard::changedMessage(TableAction::pay, QStringLiteral("Mesa 1")),
              "La cuenta de Mesa 1 cambio en otra caja: revisala antes de cobrar.");
}

// Answers the stock question as the test says and remembers what was asked.
class StockDialogs : public RestaurantTableDialogs {
public:
    // Table choice and cancellation are declined at once; only the stock question is steered by
    // the test.
    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable>,
                                                            QString) override {
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable) override {
        co_return std::nullopt;
    }
    // Records the product id and the quantity the table would hold, then replies with answer.
    QCoro::Task<bool> confirmOverStock(Product product, double quantity) override {
        asked.emplace_back(product.id, quantity);
        co_return answer;
    }

    bool answer = false;
    std::vector<std::pair<std::int64_t, double>> asked;
};

class TablesFreshnessTest : public ::testing::Test {
protected:
    // The order matters here: replies are registered before the till loads, and dialogs are
    // attached before the state starts.
    void start(const Json& tables, const Json& products) {
        serveRestaurant(server, tables, products);
        till = testing::loadedTill(server.accountUrl(), preferences);
        state = std::make_unique<RestaurantTablesState>(till->till());
        state->tableOperations()->setDialogs(&dialogs);
        state->start();
        // Waits for the state's first load of tables to finish before the test acts.
        ASSERT_TRUE(waitUntil([this] { return !state->loading(); }));
    }

    // Members are destroyed in reverse order, so dialogs goes before state; detaching first leaves
    // the state no pointer to a destroyed object.
    void TearDown() override {
        if (state) state->tableOperations()->setDialogs(nullptr);
    }

    FakeAccountServer server;
    testing::MemoryKeyValueStore preferences;
    std::unique_ptr<testing::TestTill> till;
    std::unique_ptr<RestaurantTablesState> state;
    StockDialogs dialogs;
};

TEST_F(TablesFreshnessTest, MoreThanTheStockIsAskedFirstAndNeverBlocked) {
    Json lastOne = productJson(5, "Cafe", 2000);
    // With two in stock and two already on the order, one more Cafe makes 3, which is above the
    // stock.
    lastOne["stock_display"] = 2;
    const Json order = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    start(Json::array({tableJson(1, "Mesa 1", true, order)}),
          Json::array({lastOne, productJson(6, "Te", 1500)}));
    // Every add replies with the same order, so the table keeps showing two Cafe after each add.
    server.on("POST", "dining-tables/1/items/product", FakeResponse::data(order));
    // Looks the product up in the state's loaded list and throws if it is missing.
    const auto product = [&](std::int64_t id) {
        for (const Product& entry : state->products()) {
            if (entry.id == id) return entry;
        }
        throw std::runtime_error("no such product");
    };

    // Within the stock nothing is asked.
    awaitTask(state->addProduct(product(6)));
    // Te keeps productJson's stock of 50, so adding one asks nothing.
    EXPECT_TRUE(dialogs.asked.empty());
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/items/product").size(), 1u);

    // A third Cafe with two in stock: asked with the quantity the table would hold.
    dialogs.answer = false;
    awaitTask(state->addProduct(product(5)));
    ASSERT_EQ(dialogs.asked.size(), 1u);
    EXPECT_EQ(dialogs.asked[0], (std::pair<std::int64_t, double>{5, 3}));
    // After a declined question no request goes out, and no product is left marked as being added.
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/items/product").size(), 1u);
    EXPECT_TRUE(state->addingProductIds().isEmpty());

    dialogs.answer = true;
    // Once accepted, the add is posted with Cafe's product id, and the success message names the
    // table.
    awaitTask(state->addProduct(product(5)));
    const auto sent = server.requestsTo("POST", "dining-tables/1/items/product");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()["product_id"], 5);
    EXPECT_EQ(state->message(), QStringLiteral("Cafe agregado a Mesa 1."));
}

TEST_F(TablesFreshnessTest, TheBackgroundReadWaitsForTheWaiterAndNeverBringsBackAnOlderList) {
    const Json before = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 1, 2000)}));
    const Json after = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    start(Json::array({tableJson(1, "Mesa 1", true, before)}), Json::array());

    // While a payment page is open, or an action runs, the tables are not read.
    const auto listReads = [&] { return server.requestsTo("GET", "dining-tables").size(); };
    // Baseline count of list reads, taken after start's own load.
    const std::size_t reads = listReads();
    // In checkout mode refreshIdle returns without reading the list.
    state->setMode(RestaurantMode::checkout);
    awaitTask(state->refreshIdle());
    EXPECT_EQ(listReads(), reads);
    state->setMode(RestaurantMode::table);

    // A slow background read is overtaken by the waiter's own change: its older list is dropped.
    server.on(
        "GET", "dining-tables",
        std::vector<FakeResponse>{
            FakeResponse::data(Json::array({tableJson(1, "Mesa 1", true, before)})).delayed(600ms),
            FakeResponse::data(Json::array({tableJson(1, "Mesa 1", true, after)}))});
    // The line as read before the change, then after it.
    server.on("GET", "dining-tables/1",
              std::vector<FakeResponse>{FakeResponse::data(tableJson(1, "Mesa 1", true, before)),
                                        FakeResponse::data(tableJson(1, "Mesa 1", true, after))});
    server.on("PATCH", "dining-tables/1/items/11", FakeResponse::data(after));
    // Started but not awaited: the first list reply is delayed 600 ms and still holds one Cafe.
    auto background = state->refreshIdle();
    // Once the list request has gone out, the state reports itself as not idle.
    ASSERT_TRUE(waitUntil([&] { return listReads() == reads + 1; }));
    EXPECT_FALSE(state->idle());
    // The waiter's +1 takes the line from 1 to 2 and completes before the delayed list arrives.
    awaitTask(state->changeItem(state->selectedFresh()->activeOrder->items[0], 1));
    EXPECT_DOUBLE_EQ(state->selectedFresh()->activeOrder->items[0].quantity, 2);
    // When the older list finally lands it is discarded, so the quantity stays at 2.
    awaitTask(std::move(background));
    EXPECT_DOUBLE_EQ(state->selectedFresh()->activeOrder->items[0].quantity, 2);
    EXPECT_TRUE(state->idle());
}

}  // namespace
}  // namespace tarvo
