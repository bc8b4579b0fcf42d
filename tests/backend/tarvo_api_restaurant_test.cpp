#include "backend/api_test_support.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using testing::apiFailure;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;

class RestaurantTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok")};
};

// Every operation goes to its own method and path with the token, and needs a checked reply.
TEST_F(RestaurantTest, EveryOperationUsesItsMethodPathAndToken) {
    const Json anything = {{"success", true}};
    const struct {
        const char* method;
        const char* path;
        std::function<void()> call;
    } cases[] = {
        {"GET", "/api/v1/pos/context", [&] { awaitTask(api.fetchRestaurantContext()); }},
        {"GET", "/api/v1/dining-tables", [&] { awaitTask(api.fetchDiningTables()); }},
        {"GET", "/api/v1/dining-tables/5", [&] { awaitTask(api.fetchDiningTable(5)); }},
        {"POST", "/api/v1/dining-tables/5/open", [&] { awaitTask(api.openDiningTable(5)); }},
        {"POST", "/api/v1/dining-tables/5/items/product",
         [&] { awaitTask(api.addDiningProduct(5, 2, 1)); }},
        {"POST", "/api/v1/dining-tables/5/items/custom",
         [&] { awaitTask(api.addDiningCustom(5, QStringLiteral("x"), 1, 1)); }},
        {"PATCH", "/api/v1/dining-tables/5/items/9",
         [&] { awaitTask(api.updateDiningItem(5, 9, 2)); }},
        {"DELETE", "/api/v1/dining-tables/5/items/9",
         [&] { awaitTask(api.deleteDiningItem(5, 9)); }},
        {"POST", "/api/v1/dining-tables/5/merge", [&] { awaitTask(api.mergeDiningTable(5, 6)); }},
        {"POST", "/api/v1/dining-tables/5/move", [&] { awaitTask(api.moveDiningTable(5, 6)); }},
        {"POST", "/api/v1/dining-tables/5/cancel",
         [&] {
             awaitTask(
                 api.cancelDiningTable(5, {QStringLiteral("other"), {}, QStringLiteral("waste")}));
         }},
        {"POST", "/api/v1/dining-tables/5/checkout",
         [&] { awaitTask(api.checkoutDiningTable(5, Json::object())); }},
        {"POST", "/api/v1/dining-tables/5/split-checkout",
         [&] { awaitTask(api.splitCheckoutDiningTable(5, Json::object())); }},
        {"GET", "/api/v1/settings", [&] { awaitTask(api.fetchSystemSettings()); }},
        {"GET", "/api/v1/categories", [&] { awaitTask(api.fetchCategories()); }},
        {"GET", "/api/v1/warehouses", [&] { awaitTask(api.fetchWarehouses()); }},
        {"GET", "/api/v1/settings/voucher", [&] { awaitTask(api.fetchVoucherSettings()); }},
        {"GET", "/api/v1/sales/today-summary", [&] { awaitTask(api.fetchTodaySummary()); }},
        {"GET", "/api/v1/sales/5/voucher", [&] { awaitTask(api.fetchSaleVoucher(5)); }},
        {"POST", "/api/v1/cash-register/open",
         [&] { awaitTask(api.openCashRegister(QStringLiteral("u"), 1, 0)); }},
        {"POST", "/api/v1/cash-register/close",
         [&] { awaitTask(api.closeCashRegister(1, QStringLiteral("u"), {}, 0)); }},
    };
    for (const auto& c : cases) {
        server.on(c.method, c.path, FakeResponse::json(anything));
        EXPECT_NO_THROW(c.call()) << c.path;
        const auto request = server.lastRequest();
        EXPECT_EQ(request.method, c.method) << c.path;
        EXPECT_EQ(request.path, c.path) << c.path;
        EXPECT_EQ(request.header("Authorization"), "Bearer tok") << c.path;

        // The same operation fails on a reply refused by "success": false.
        server.on(c.method, c.path, FakeResponse::json({{"success", false}, {"message", "No"}}));
        try {
            c.call();
            ADD_FAILURE() << "accepted a refused reply: " << c.path;
        } catch (const ApiException& error) {
            EXPECT_EQ(error.message(), "No") << c.path;
        }
    }
}

TEST_F(RestaurantTest, DiningBodiesSendRealsAndTrimmedNotesOnlyWhenGiven) {
    server.on("POST", "dining-tables/4/items/custom", FakeResponse::json(Json::object()));
    server.on("POST", "dining-tables/4/items/product", FakeResponse::json(Json::object()));
    server.on("PATCH", "dining-tables/4/items/8", FakeResponse::json(Json::object()));
    server.on("POST", "dining-tables/4/merge", FakeResponse::json(Json::object()));
    server.on("POST", "dining-tables/4/cancel", FakeResponse::json(Json::object()));

    awaitTask(api.addDiningCustom(4, QStringLiteral("Cafe doble"), 2, 1500,
                                  QStringLiteral("  sin azucar ")));
    EXPECT_EQ(server.lastRequest().body,
              R"({"name":"Cafe doble","custom_name":"Cafe doble","unit_price":1500.0,)"
              R"("price":1500.0,"quantity":2.0,"notes":"sin azucar"})");
    awaitTask(api.addDiningCustom(4, QStringLiteral("Pan"), 1, 990.5, QStringLiteral("   ")));
    EXPECT_EQ(
        server.lastRequest().body,
        R"({"name":"Pan","custom_name":"Pan","unit_price":990.5,"price":990.5,"quantity":1.0})");

    awaitTask(api.addDiningProduct(4, 31, 0.75));
    EXPECT_EQ(server.lastRequest().body, R"({"product_id":31,"quantity":0.75})");
    awaitTask(api.updateDiningItem(4, 8, 3));
    EXPECT_EQ(server.lastRequest().body, R"({"quantity":3.0})");
    awaitTask(api.mergeDiningTable(4, 6));
    EXPECT_EQ(server.lastRequest().body, R"({"target_table_id":6})");
    awaitTask(api.cancelDiningTable(
        4,
        {QStringLiteral("other"), QStringLiteral("Cliente se retiro"), QStringLiteral("waste")}));
    EXPECT_EQ(
        server.lastRequest().body,
        R"({"reason_code":"other","reason_text":"Cliente se retiro","stock_action":"waste"})");
}

// The order a table action means goes at the end of its body, the version only when known.
TEST_F(RestaurantTest, TableActionsNameTheExpectedOrderOnlyWhenGiven) {
    for (const char* path :
         {"dining-tables/4/merge", "dining-tables/4/move", "dining-tables/4/cancel"})
        server.on("POST", path, FakeResponse::json(Json::object()));
    const CancelTableRequest cancel{
        QStringLiteral("unpaid_departure"), {}, QStringLiteral("return")};

    awaitTask(api.mergeDiningTable(4, 6, ExpectedOrder{70, 3}));
    EXPECT_EQ(server.lastRequest().body,
              R"({"target_table_id":6,"expected_order_id":70,"expected_order_version":3})");
    awaitTask(api.moveDiningTable(4, 6, ExpectedOrder{70, std::nullopt}));
    EXPECT_EQ(server.lastRequest().body, R"({"target_table_id":6,"expected_order_id":70})");
    awaitTask(api.moveDiningTable(4, 6));
    EXPECT_EQ(server.lastRequest().body, R"({"target_table_id":6})");
    awaitTask(api.cancelDiningTable(4, cancel, ExpectedOrder{70, 9}));
    EXPECT_EQ(server.lastRequest().body,
              R"({"reason_code":"unpaid_departure","reason_text":null,"stock_action":"return",)"
              R"("expected_order_id":70,"expected_order_version":9})");

    // An order the till made up while an add was in flight is none the server could know.
    TableOrder estimate;
    estimate.id = -1;
    EXPECT_EQ(ExpectedOrder::of(estimate), std::nullopt);
    TableOrder read = TableOrder::fromJson(Json{{"id", 70}, {"version", "4"}});
    EXPECT_EQ(ExpectedOrder::of(read), (ExpectedOrder{70, 4}));
    EXPECT_EQ(TableOrder::fromJson(Json{{"id", 70}}).version, std::nullopt);
}

TEST_F(RestaurantTest, OrderRepliesMayWrapTheOrderOrBeIt) {
    const Json order = {
        {"id", 70}, {"dining_table_id", 4}, {"items", {{{"id", 1}, {"line_total", 1000}}}}};
    const Json replies[] = {
        {{"data", {{"order", order}, {"table", {{"id", 4}}}}}},
        {{"data", order}},
        {{"data",
          {{"order", nullptr}, {"id", 70}, {"dining_table_id", 4}, {"items", order["items"]}}}},
    };
    for (const Json& reply : replies) {
        server.on("POST", "dining-tables/4/items/product", FakeResponse::json(reply));
        const TableOrder read = awaitTask(api.addDiningProduct(4, 1, 1));
        EXPECT_EQ(read.id, 70) << reply.dump();
        EXPECT_EQ(read.amountDue(), 1000.0) << reply.dump();
    }
    server.on("POST", "dining-tables/4/items/product", FakeResponse::data({{"order", "x"}}));
    EXPECT_THROW(awaitTask(api.addDiningProduct(4, 1, 1)), JsonShapeError);

    // Opening a table reads the data itself, never its "order".
    server.on("POST", "dining-tables/4/open", FakeResponse::data({{"id", 71}, {"order", order}}));
    EXPECT_EQ(awaitTask(api.openDiningTable(4)).id, 71);
    EXPECT_EQ(server.lastRequest().body, "{}");
}

TEST_F(RestaurantTest, TablesListMayComeUnderDataOrDataTables) {
    const Json tables = {{{"id", 1}, {"name", "Mesa 1"}}, 7, {{"id", 2}, {"status", "occupied"}}};
    for (const Json& reply : {Json{{"data", tables}}, Json{{"data", {{"tables", tables}}}}}) {
        server.on("GET", "dining-tables", FakeResponse::json(reply));
        const auto read = awaitTask(api.fetchDiningTables());
        ASSERT_EQ(read.size(), 2u) << reply.dump();
        EXPECT_EQ(read[0].name, "Mesa 1");
        EXPECT_TRUE(read[1].isOccupied);
    }
    server.on("GET", "dining-tables", FakeResponse::data(Json::object()));
    EXPECT_TRUE(awaitTask(api.fetchDiningTables()).empty());
    server.on("GET", "dining-tables", FakeResponse::data({{"tables", "none"}}));
    EXPECT_THROW(awaitTask(api.fetchDiningTables()), JsonShapeError);
}

TEST_F(RestaurantTest, CheckoutSendsTheBodyUnchangedAndReadsTheWholeReply) {
    const Json body = {
        {"payment_method", "efectivo"}, {"amount_paid", 12000.0}, {"tip_amount", 0.0}};
    server.on("POST", "dining-tables/2/checkout",
              FakeResponse::json({{"sale_id", 55}, {"data", {{"print", {{"auto_print", "1"}}}}}}));
    const DiningCheckoutResponse response = awaitTask(api.checkoutDiningTable(2, body));
    EXPECT_EQ(server.lastRequest().body, body.dump());
    EXPECT_EQ(response.saleId, 55);
    EXPECT_TRUE(response.shouldAutoPrint());
    EXPECT_EQ(response.ticketLabel(), "#55");
}

TEST_F(RestaurantTest, CashRegisterBodiesAndTheirWholeReplies) {
    const Json closeReply = {{"success", true},
                             {"data", {{"voucher", {{"document", {{"title", "CIERRE"}}}}}}}};
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"success", true}, {"data", {{"id", 9}}}}));
    server.on("POST", "cash-register/close", FakeResponse::json(closeReply));

    const Json opened = awaitTask(api.openCashRegister(QStringLiteral("open-1"), 2, 0));
    EXPECT_EQ(opened["data"]["id"], 9);
    EXPECT_EQ(server.lastRequest().body,
              R"({"warehouse_id":2,"opening_amount":0.0,"client_uuid":"open-1"})");

    EXPECT_EQ(awaitTask(api.closeCashRegister(9, QStringLiteral("close-1"), QStringLiteral("  \n "),
                                              49500)),
              closeReply);
    EXPECT_EQ(server.lastRequest().body,
              R"({"cash_register_id":9,"counted_amount":49500.0,"client_uuid":"close-1"})");
    awaitTask(api.closeCashRegister(9, QStringLiteral("close-2"), QStringLiteral(" Faltan 500 "),
                                    49500.5));
    EXPECT_EQ(
        server.lastRequest().body,
        R"({"cash_register_id":9,"counted_amount":49500.5,"client_uuid":"close-2","notes":"Faltan 500"})");

    server.on(
        "POST", "cash-register/open",
        FakeResponse::json(
            {{"errors", {{"opening_amount", {"The opening amount must be at least 0."}}}}}, 422));
    const auto refused = apiFailure(api.openCashRegister(QStringLiteral("open-2"), 2, -1));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "El campo monto de apertura no cumple el minimo requerido.");
}

TEST_F(RestaurantTest, ContextReadsTheCashRegisterSession) {
    server.on(
        "GET", "pos/context",
        FakeResponse::data({{"warehouse", {{"id", 3}, {"name", "Local Centro"}}},
                            {"cash_register", {{"is_open", true}, {"data", nullptr}, {"id", 7}}}}));
    const RestaurantPosContext context = awaitTask(api.fetchRestaurantContext());
    EXPECT_EQ(context.warehouseId, 3);
    ASSERT_TRUE(context.cashRegister.has_value());
    EXPECT_EQ(context.cashRegister->id, 7);
}

}  // namespace
}  // namespace tarvo
