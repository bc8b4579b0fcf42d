// Two tills, one restaurant: every table order carries a version, and a payment, cancel, move or
// merge that names the order its till saw is refused once that order changed or closed.

#include "sandbox_fixture.h"

#include <functional>
#include <thread>

namespace tarvo::testing {
namespace {

const std::string kChanged =
    "La cuenta de la mesa cambio en otra caja. Revisala antes de continuar.";
const std::string kClosed = "Esta cuenta ya fue cerrada en otra caja.";

class SandboxTableVersionsTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
    }

    static std::string table(int id) { return "api/v1/dining-tables/" + std::to_string(id); }

    Json order(int tableId) { return get(table(tableId)).data()["active_order"]; }

    // Opens the table with one Barros Luco (7900) and returns the order.
    Json openWithBarrosLuco(int tableId) {
        EXPECT_TRUE(post(table(tableId) + "/open", Json::object()).succeeded());
        const Reply added =
            post(table(tableId) + "/items/product", Json{{"product_id", 31}, {"quantity", 1.0}});
        EXPECT_EQ(added.status, 201) << added.body;
        return added.data()["order"];
    }

    static Json expecting(Json body, const Json& seen) {
        body["expected_order_id"] = seen["id"];
        body["expected_order_version"] = seen["version"];
        return body;
    }

    static Json cashPayment(const std::string& uuid, double amount) {
        return Json{
            {"client_uuid", uuid},
            {"voucher_type", "comprobante"},
            {"payment_method", "efectivo"},
            {"amount_paid", amount},
            {"payments",
             Json::array(
                 {Json{{"method", "efectivo"}, {"amount", amount}, {"amount_received", amount}}})}};
    }

    std::int64_t salesCount() { return get("api/v1/sales").json["meta"]["total"]; }
};

TEST_F(SandboxTableVersionsTest, EveryEditGivesTheOrderANewVersionThatEveryReplyCarries) {
    EXPECT_EQ(get("api/v1/settings").data()["table_order_versions"], true);

    std::vector<std::pair<std::string, std::int64_t>> seen;
    const auto note = [&](const std::string& step, const Json& order) {
        ASSERT_TRUE(order.contains("version")) << step << ": " << order.dump();
        seen.emplace_back(step, order["version"].get<std::int64_t>());
        EXPECT_EQ(this->order(order["dining_table_id"].get<int>())["version"], order["version"])
            << step << ": the table shows the same version";
    };
    const Reply opened = post(table(1) + "/open", Json::object());
    note("open", opened.data());
    note("add", post(table(1) + "/items/product", Json{{"product_id", 31}, {"quantity", 2.0}})
                    .data()["order"]);
    note("add the same product",
         post(table(1) + "/items/product", Json{{"product_id", 31}}).data()["order"]);
    const Json withCustom =
        post(table(1) + "/items/custom", Json{{"name", "Pisco sour"}, {"unit_price", 4500.0}})
            .data()["order"];
    note("add a free item", withCustom);
    const std::string luco = table(1) + "/items/" + withCustom["items"][0]["id"].dump();
    const std::string pisco = table(1) + "/items/" + withCustom["items"][1]["id"].dump();
    note("change a quantity", patch(luco, Json{{"quantity", 4.0}}).data()["order"]);
    note("delete a line", del(pisco).data()["order"]);

    Json split = cashPayment("split-part", 7900);
    split["split_mode"] = "items";
    split["items"] =
        Json::array({Json{{"item_id", withCustom["items"][0]["id"]}, {"quantity", 1}}});
    const Reply paidPart = post(table(1) + "/split-checkout", split);
    ASSERT_EQ(paidPart.status, 201) << paidPart.body;
    note("pay part of the bill", paidPart.data()["table"]["active_order"]);

    const Reply moved = post(table(1) + "/move", Json{{"target_table_id", 2}});
    ASSERT_TRUE(moved.succeeded()) << moved.body;
    note("move", moved.data()["table"]["active_order"]);

    openWithBarrosLuco(3);
    const Reply merged = post(table(2) + "/merge", Json{{"target_table_id", 3}});
    ASSERT_TRUE(merged.succeeded()) << merged.body;
    note("merge", merged.data()["table"]["active_order"]);

    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GT(seen[i].second, seen[i - 1].second) << seen[i].first;
    }
    const Json listed = get("api/v1/dining-tables").data();
    EXPECT_EQ(listed[1]["active_order"]["version"], seen.back().second);
}

TEST_F(SandboxTableVersionsTest, EachTableActionIsRefusedOnAStaleOrderAndTakenOnTheCurrentOne) {
    struct Action {
        const char* name;
        std::string path;
        std::function<Json(const Json& order)> body;
        int status;
    };
    const auto split = [](const Json& order) {
        Json body = cashPayment("split", 7900);
        body["split_mode"] = "items";
        body["items"] =
            Json::array({Json{{"item_id", order["items"][0]["id"]}, {"quantity", 1.0}}});
        return body;
    };
    const std::vector<Action> actions{
        {"checkout", table(1) + "/checkout", [](const Json&) { return cashPayment("pay", 20000); },
         201},
        {"split checkout", table(2) + "/split-checkout", split, 201},
        {"cancel", table(3) + "/cancel",
         [](const Json&) {
             return Json{{"reason_code", "unpaid_departure"},
                         {"reason_text", nullptr},
                         {"stock_action", "return"}};
         },
         200},
        {"move", table(4) + "/move",
         [](const Json&) {
             return Json{{"target_table_id", 9}};
         },
         200},
        {"merge", table(5) + "/merge",
         [](const Json&) {
             return Json{{"target_table_id", 10}};
         },
         200},
    };
    openWithBarrosLuco(10);
    for (std::size_t i = 0; i < actions.size(); ++i) {
        const Action& action = actions[i];
        SCOPED_TRACE(action.name);
        const int tableId = static_cast<int>(i) + 1;
        const Json before = openWithBarrosLuco(tableId);
        // Another till adds a line meanwhile: a second Barros Luco for the split to leave.
        const Json now =
            post(table(tableId) + "/items/product", Json{{"product_id", 31}}).data()["order"];
        ASSERT_NE(now["version"], before["version"]);

        Json unknownOrder = now;
        unknownOrder["id"] = 999999;
        for (const Json& stale : {before, unknownOrder}) {
            const Reply refused = post(action.path, expecting(action.body(now), stale));
            EXPECT_EQ(refused.status, 409) << refused.body;
            EXPECT_EQ(refused.json["success"], false);
            EXPECT_EQ(refused.json["message"], kChanged);
        }
        Json versionOnly = action.body(now);
        versionOnly["expected_order_version"] = before["version"];
        EXPECT_EQ(post(action.path, versionOnly).status, 409);
        EXPECT_EQ(order(tableId), now) << "nothing changed";

        const Reply taken = post(action.path, expecting(action.body(now), now));
        EXPECT_EQ(taken.status, action.status) << taken.body;
        EXPECT_TRUE(taken.succeeded());
    }
    EXPECT_EQ(salesCount(), 2);
    EXPECT_TRUE(order(4).is_null());
    EXPECT_EQ(order(9)["items"][0]["quantity"], 2.0) << "the order moved";
    EXPECT_EQ(order(5)["items"].size(), 2u) << "the other table's lines joined";
}

TEST_F(SandboxTableVersionsTest, AnOrderThatIsNoLongerOpenIsReportedAsClosedElsewhere) {
    const Json cancelBody{
        {"reason_code", "unpaid_departure"}, {"reason_text", nullptr}, {"stock_action", "return"}};

    // Paid on one till, opened again for new guests: the other till's bill is gone.
    const Json paidOrder = openWithBarrosLuco(1);
    ASSERT_EQ(post(table(1) + "/checkout", cashPayment("first-guests", 7900)).status, 201);
    const Json newGuests = openWithBarrosLuco(1);
    // Moved to another table.
    const Json movedOrder = openWithBarrosLuco(2);
    ASSERT_TRUE(post(table(2) + "/move", Json{{"target_table_id", 6}}).succeeded());
    // Merged into another table's order.
    const Json mergedOrder = openWithBarrosLuco(3);
    openWithBarrosLuco(7);
    ASSERT_TRUE(post(table(7) + "/merge", Json{{"target_table_id", 3}}).succeeded());
    // Cancelled: the table has no open order at all.
    const Json cancelledOrder = openWithBarrosLuco(4);
    ASSERT_TRUE(post(table(4) + "/cancel", cancelBody).succeeded());

    struct Case {
        const char* name;
        std::string path;
        Json body;
    };
    const std::vector<Case> cases{
        {"pay a bill paid on another till", table(1) + "/checkout",
         expecting(cashPayment("stale-pay", 20000), paidOrder)},
        {"free a table paid on another till", table(1) + "/cancel",
         expecting(cancelBody, paidOrder)},
        {"pay a bill moved away", table(2) + "/checkout",
         expecting(cashPayment("moved", 7900), movedOrder)},
        {"move a bill merged away", table(3) + "/move",
         expecting(Json{{"target_table_id", 8}}, mergedOrder)},
        {"merge a cancelled bill", table(4) + "/merge",
         expecting(Json{{"target_table_id", 1}}, cancelledOrder)},
        {"a version only, at a free table", table(4) + "/checkout",
         Json{{"client_uuid", "v"}, {"expected_order_version", 3}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = post(c.path, c.body);
        EXPECT_EQ(reply.status, 409) << reply.body;
        EXPECT_EQ(reply.json["message"], kClosed);
    }
    EXPECT_EQ(order(1)["id"], newGuests["id"]);
    EXPECT_EQ(order(1)["items"].size(), 1u) << "the new guests' order is untouched";
    EXPECT_EQ(salesCount(), 1);

    // Without the keys a till works as before.
    EXPECT_EQ(post(table(1) + "/checkout", cashPayment("no-keys", 7900)).status, 201);
    EXPECT_EQ(post(table(2) + "/checkout", cashPayment("free", 7900)).status, 422);
}

TEST_F(SandboxTableVersionsTest, OfTwoTillsPayingTheSameBillAtOnceOneWins) {
    const Json seen = openWithBarrosLuco(1);
    Reply replies[2];
    std::thread tills[2];
    for (int i = 0; i < 2; ++i) {
        tills[i] = std::thread([&, i] {
            replies[i] = post(table(1) + "/checkout",
                              expecting(cashPayment("till-" + std::to_string(i), 10000), seen));
        });
    }
    for (auto& till : tills) till.join();
    const Reply& winner = replies[0].status == 201 ? replies[0] : replies[1];
    const Reply& loser = replies[0].status == 201 ? replies[1] : replies[0];
    EXPECT_EQ(winner.status, 201) << winner.body;
    EXPECT_EQ(loser.status, 409) << loser.body;
    EXPECT_EQ(loser.json["message"], kClosed);
    EXPECT_EQ(salesCount(), 1);
}

}  // namespace
}  // namespace tarvo::testing
