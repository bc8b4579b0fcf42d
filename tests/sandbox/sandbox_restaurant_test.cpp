// Dining tables, table checkouts and the cash register, as the tables screen drives them.

#include "sandbox_fixture.h"

namespace tarvo::testing {
namespace {

class SandboxRestaurantTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
    }

    // Builds the resource path for one dining table, and every table route in these tests is
    // appended to it, for example table(2) + "/checkout".
    std::string table(int id) { return "api/v1/dining-tables/" + std::to_string(id); }

    // Reads the table's current order from the table resource, so it reflects every change made to
    // the order so far.
    Json activeOrder(int id) { return get(table(id)).data()["active_order"]; }

    // Opens the table and adds one product line, and the tests use it as setup before exercising
    // checkout, split, move, merge or cancel.
    void openWith(int tableId, std::int64_t productId, double quantity) {
        // A failing ASSERT inside this void helper returns only from the helper, so the calling
        // test keeps running after a failed open.
        ASSERT_TRUE(post(table(tableId) + "/open", Json::object()).succeeded());
        const Reply added = post(table(tableId) + "/items/product",
                                 Json{{"product_id", productId}, {"quantity", quantity}});
        ASSERT_EQ(added.status, 201) << added.body;
    }

    // A checkout body as the checkout view builds it: one payment per entry.
    static Json payment(const std::string& uuid, double tip, const Json& payments) {
        // Sums every entry's amount, so amount_paid and amount_received cover the bill plus the
        // tip; for example 8000 + 6520 = 14520, which is 13200 plus a 1320 tip.
        double paid = 0;
        for (const auto& p : payments) paid += p["amount"].get<double>();
        Json body = Json::object();
        body["client_uuid"] = uuid;
        body["voucher_type"] = "boleta";
        // The method and cash_received come from the first entry only, so the cash entry must come
        // first when payments are combined.
        body["payment_method"] = payments[0]["method"];
        body["amount_paid"] = paid;
        body["amount_received"] = paid;
        body["cash_received"] = payments[0]["amount_received"];
        body["tip_amount"] = tip;
        body["payments"] = payments;
        return body;
    }

    // Each entry receives exactly its amount, so no change is due on any entry.
    static Json pay(const std::string& method, double amount) {
        return Json{{"method", method}, {"amount", amount}, {"amount_received", amount}};
    }

    // Reads the product's displayed stock so the cancel test can compare it before and after a
    // stock action.
    double stockOf(std::int64_t productId) { return product(productId)["stock_display"]; }
};

TEST_F(SandboxRestaurantTest, TableOrderFromOpeningToCheckoutWithTipAndCombinedPayments) {
    const Reply opened = post(table(1) + "/open", Json::object());
    ASSERT_EQ(opened.status, 201);
    EXPECT_EQ(opened.data()["dining_table_id"], 1);  // the order itself, not wrapped
    // Opening an already open table returns the same order rather than starting a second one.
    EXPECT_EQ(post(table(1) + "/open", Json::object()).data()["id"], opened.data()["id"]);

    // Adding the same product twice folds into one line of quantity 2, which is why only two lines
    // are expected once the custom line is added.
    for (int i = 0; i < 2; ++i) {
        post(table(1) + "/items/product", Json{{"product_id", 41}, {"quantity", 1.0}});
    }
    const Json custom{{"name", "Pisco sour"},
                      {"custom_name", "Pisco sour"},
                      {"unit_price", 4500.0},
                      {"price", 4500.0},
                      {"quantity", 2.0}};
    const Reply withCustom = post(table(1) + "/items/custom", custom);
    ASSERT_EQ(withCustom.status, 201) << withCustom.body;
    const Json& lines = withCustom.data()["order"]["items"];
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["product_id"], 41);
    EXPECT_EQ(lines[0]["quantity_display"], "2");
    EXPECT_TRUE(lines[1]["product_id"].is_null());
    EXPECT_EQ(lines[1]["custom_name"], "Pisco sour");

    // The empanada line is product 41; raising it to 3 gives a line_total of 8700, so each unit
    // costs 2900.
    const std::string empanada = table(1) + "/items/" + std::to_string(lines[0]["id"].get<int>());
    const Reply changed = patch(empanada, Json{{"quantity", 3.0}});
    EXPECT_EQ(changed.data()["order"]["items"][0]["line_total"], 8700);
    // A quantity of zero is refused rather than treated as a removal; removing a line goes through
    // DELETE instead.
    EXPECT_EQ(patch(empanada, Json{{"quantity", 0.0}}).status, 422);
    ASSERT_TRUE(del(table(1) + "/items/" + std::to_string(lines[1]["id"].get<int>())).succeeded());
    // Re-adding the custom line with only a name and unit_price gives 4500, so the total becomes 3
    // × 2900 + 4500 = 13200.
    post(table(1) + "/items/custom", Json{{"name", "Pisco sour"}, {"unit_price", 4500.0}});
    const Json order = activeOrder(1);
    EXPECT_EQ(order["total"], 13200);
    EXPECT_EQ(order["pending_total"], 13200);
    // subtotal + tax_amount = 11092 + 2108 = 13200, so the order total already includes tax.
    EXPECT_EQ(order["subtotal"], 11092);
    EXPECT_EQ(order["tax_amount"], 2108);

    // The register is opened before checkout so that the cash and card payments are counted in its
    // session below.
    ASSERT_EQ(
        post("api/v1/cash-register/open",
             Json{{"warehouse_id", 1}, {"opening_amount", 10000.0}, {"client_uuid", "caja-1"}})
            .status,
        201);
    // The 1320 tip is 10% of 13200, and the two payments add up to 14520, exactly the bill plus
    // the tip.
    const Json body = payment(
        "mesa-1", 1320.0, Json::array({pay("efectivo", 8000.0), pay("tarjeta_debito", 6520.0)}));
    const Reply paid = post(table(1) + "/checkout", body);
    ASSERT_EQ(paid.status, 201) << paid.body;
    const Json& data = paid.data();
    EXPECT_EQ(data["sale"]["id"], data["sale_id"]);
    EXPECT_EQ(data["sale"]["total"], 13200);
    EXPECT_EQ(data["sale"]["tip_amount"], 1320);
    EXPECT_EQ(data["sale"]["payments"].size(), 2u);
    EXPECT_EQ(data["voucher"]["document"]["number"], data["sale"]["voucher_number"]);
    EXPECT_EQ(data["voucher"]["totals"]["tip"], 1320);
    EXPECT_EQ(data["voucher"]["meta"]["table_name"], "Mesa 1");
    EXPECT_EQ(data["print"]["auto_print"], true);
    // A full checkout frees the table.
    EXPECT_EQ(get(table(1)).data()["is_occupied"], false);

    // The same payment sent again: the first sale, nothing new.
    const Reply again = post(table(1) + "/checkout", body);
    ASSERT_TRUE(again.succeeded()) << again.body;
    EXPECT_EQ(again.data()["sale_id"], data["sale_id"]);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 1);

    const Json cash = get("api/v1/pos/context").data()["cash_register"];
    EXPECT_EQ(cash["is_open"], true);
    // Only the efectivo payment counts as gross cash; the debit payment is tracked separately.
    EXPECT_EQ(cash["data"]["gross_cash"], 8000);
    EXPECT_EQ(cash["data"]["gross_debit"], 6520);
    EXPECT_EQ(cash["data"]["total_gross_sales"], 13200);
    EXPECT_EQ(cash["data"]["net_tips"], 1320);
    // Expected cash is the 10000 opening amount plus the 8000 cash payment.
    EXPECT_EQ(cash["data"]["expected_cash"], 18000);
}

TEST_F(SandboxRestaurantTest, CheckoutRefusesPaymentsThatDoNotCoverTheBill) {
    // The bill is 7900, and the 790 tip raises the amount due to 8690, so paying 7900 falls short.
    openWith(2, 31, 1);  // Barros Luco, 7900
    const Reply shortPaid = post(table(2) + "/checkout",
                                 payment("short", 790.0, Json::array({pay("efectivo", 7900.0)})));
    EXPECT_EQ(shortPaid.status, 422);
    EXPECT_NE(shortPaid.json["errors"]["payments"][0].get<std::string>().find("must be at least"),
              std::string::npos);
    // This factura covers the bill with no tip and is still refused, so the checkout rejects it
    // for a reason other than the amount paid.
    Json factura = payment("factura", 0, Json::array({pay("efectivo", 7900.0)}));
    factura["voucher_type"] = "factura";
    EXPECT_EQ(post(table(2) + "/checkout", factura).status, 422);
    // Neither refused checkout frees the table or records a sale.
    EXPECT_EQ(get(table(2)).data()["is_occupied"], true);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);
}

TEST_F(SandboxRestaurantTest, SplitCheckoutLeavesTheRestAtTheTableUntilNothingIsLeft) {
    // The bill starts at 2 × 7900 + 2900 = 18700.
    openWith(2, 31, 2);  // Barros Luco, 7900 each
    post(table(2) + "/items/product", Json{{"product_id", 5}, {"quantity", 1.0}});  // 2900
    const Json lines = activeOrder(2)["items"];
    const int luco = lines[0]["id"], capuccino = lines[1]["id"];

    // A split by items pays for the chosen quantities of chosen lines; here one Barros Luco for
    // 7900.
    Json byItems = payment("split-1", 0, Json::array({pay("efectivo", 7900.0)}));
    byItems["split_mode"] = "items";
    byItems["items"] = Json::array({Json{{"item_id", luco}, {"quantity", 1.0}}});
    const Reply first = post(table(2) + "/split-checkout", byItems);
    ASSERT_EQ(first.status, 201) << first.body;
    EXPECT_EQ(first.data()["sale"]["total"], 7900);
    EXPECT_EQ(first.data()["sale"]["split_mode"], "items");
    Json order = activeOrder(2);
    // The paid quantity is taken off the line, leaving 10800 at the table and 7900 recorded as
    // split_paid_amount.
    EXPECT_EQ(order["items"][0]["quantity"], 1.0);
    EXPECT_EQ(order["total"], 10800);
    EXPECT_EQ(order["split_paid_amount"], 7900);

    // By amount: 9000 pays the Barros Luco and 1100 of the capuccino, as the split view
    // works it out.
    Json byAmount = payment("split-2", 0, Json::array({pay("tarjeta_credito", 9000.0)}));
    byAmount["split_mode"] = "amount";
    byAmount["split_amount"] = 9000.0;
    // 9000 covers the remaining Barros Luco (7900) plus 1100 of the 2900 capuccino, so the
    // capuccino is paid by the fraction 1100/2900 ≈ 0.379 of a unit.
    byAmount["items"] = Json::array({Json{{"item_id", luco}, {"quantity", 1.0}},
                                     Json{{"item_id", capuccino}, {"quantity", 1100.0 / 2900.0}}});
    const Reply second = post(table(2) + "/split-checkout", byAmount);
    ASSERT_EQ(second.status, 201) << second.body;
    EXPECT_EQ(second.data()["sale"]["total"], 9000);
    order = activeOrder(2);
    // The fully paid Barros Luco line is gone, and the capuccino's unpaid 2900 − 1100 = 1800 is
    // what remains.
    ASSERT_EQ(order["items"].size(), 1u);
    EXPECT_EQ(order["total"], 1800);
    // split_paid_amount accumulates across splits: 7900 + 9000 = 16900.
    EXPECT_EQ(order["split_paid_amount"], 16900);

    struct Case {
        const char* name;
        Json items;
        const char* key;
    };
    // The capuccino's remaining fractional quantity is read back from the order, so the last split
    // settles exactly what is left.
    const double left = order["items"][0]["quantity"];
    const std::vector<Case> refused{
        {"more than the line", Json::array({Json{{"item_id", capuccino}, {"quantity", 5.0}}}),
         "items.0.quantity"},
        {"unknown line", Json::array({Json{{"item_id", 9999}, {"quantity", 1.0}}}),
         "items.0.item_id"},
        {"no lines", Json::array(), "items"},
    };
    // Each refused body must report its error under the validation key named in the case, for
    // example items.0.quantity for the first entry's quantity.
    for (const auto& c : refused) {
        Json body = payment("refused", 0, Json::array({pay("efectivo", 1800.0)}));
        body["split_mode"] = "items";
        body["items"] = c.items;
        const Reply reply = post(table(2) + "/split-checkout", body);
        EXPECT_EQ(reply.status, 422) << c.name;
        EXPECT_TRUE(reply.json["errors"].contains(c.key)) << c.name << ": " << reply.body;
    }

    Json last = payment("split-3", 0, Json::array({pay("efectivo", 1800.0)}));
    last["split_mode"] = "items";
    last["items"] = Json::array({Json{{"item_id", capuccino}, {"quantity", left}}});
    // Paying the last of the lines closes the order and frees the table, giving three sales, one
    // per split.
    ASSERT_EQ(post(table(2) + "/split-checkout", last).status, 201);
    EXPECT_EQ(get(table(2)).data()["is_occupied"], false);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 3);
}

TEST_F(SandboxRestaurantTest, MoveMergeAndCancelFollowTheWaiter) {
    // Table 1 gets one product 41 and table 3 gets two product 5, both priced at 2900.
    openWith(1, 41, 1);
    openWith(3, 5, 2);
    // A move only goes to a free table, so table 3, which is occupied, is refused and table 2 is
    // accepted.
    const Reply ontoOccupied = post(table(1) + "/move", Json{{"target_table_id", 3}});
    EXPECT_EQ(ontoOccupied.status, 422);
    EXPECT_EQ(ontoOccupied.json["message"], "La mesa destino esta ocupada.");
    ASSERT_TRUE(post(table(1) + "/move", Json{{"target_table_id", 2}}).succeeded());
    EXPECT_EQ(get(table(1)).data()["is_occupied"], false);
    EXPECT_EQ(activeOrder(2)["items"][0]["product_id"], 41);

    // Merging brings the other table's lines to the table the waiter is on and frees the other.
    EXPECT_EQ(post(table(2) + "/merge", Json{{"target_table_id", 2}}).status, 422);
    // Merging with the table itself, or with table 1 (now free after the move), is refused; only
    // an occupied other table can be merged in.
    EXPECT_EQ(post(table(2) + "/merge", Json{{"target_table_id", 1}}).status, 422);
    ASSERT_TRUE(post(table(2) + "/merge", Json{{"target_table_id", 3}}).succeeded());
    EXPECT_EQ(get(table(3)).data()["is_occupied"], false);
    const Json merged = activeOrder(2);
    ASSERT_EQ(merged["items"].size(), 2u);
    // The merged order holds table 2's single product 41 and table 3's two capuccinos.
    EXPECT_EQ(merged["total"], 2900 + 2 * 2900);

    // The reason code "other" requires reason_text, so a null text is refused under that key.
    const Reply noReason =
        post(table(2) + "/cancel",
             Json{{"reason_code", "other"}, {"reason_text", nullptr}, {"stock_action", "waste"}});
    EXPECT_EQ(noReason.status, 422);
    EXPECT_TRUE(noReason.json["errors"].contains("reason_text"));

    const double empanadas = stockOf(41), capuccinos = stockOf(5);
    // delivery_delay accepts a null reason_text, and the waste action takes the ordered quantities
    // out of stock: 1 of product 41 and 2 of product 5.
    ASSERT_TRUE(post(table(2) + "/cancel", Json{{"reason_code", "delivery_delay"},
                                                {"reason_text", nullptr},
                                                {"stock_action", "waste"}})
                    .succeeded());
    EXPECT_EQ(get(table(2)).data()["is_occupied"], false);
    EXPECT_DOUBLE_EQ(stockOf(41), empanadas - 1);
    EXPECT_DOUBLE_EQ(stockOf(5), capuccinos - 2);

    openWith(4, 41, 1);
    ASSERT_TRUE(post(table(4) + "/cancel", Json{{"reason_code", "unpaid_departure"},
                                                {"reason_text", nullptr},
                                                {"stock_action", "return"}})
                    .succeeded());
    // With the return action, stock of product 41 ends where it was before this table opened, so
    // the ordered unit is put back rather than lost.
    EXPECT_DOUBLE_EQ(stockOf(41), empanadas - 1);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);
    // Cancelling records no sale and leaves no active table.
    EXPECT_EQ(get("api/v1/pos/context").data()["dining_tables"]["active_count"], 0);
}

TEST_F(SandboxRestaurantTest, CashRegisterOpensOnceAndClosesWithTheCountedDifference) {
    EXPECT_EQ(get("api/v1/pos/context").data()["cash_register"]["is_open"], false);
    const Json open{{"warehouse_id", 1}, {"opening_amount", 20000.0}, {"client_uuid", "open-1"}};
    const Reply opened = post("api/v1/cash-register/open", open);
    ASSERT_EQ(opened.status, 201) << opened.body;
    const int sessionId = opened.data()["id"];
    // Repeating the open with the same client_uuid returns the same session instead of refusing
    // it.
    EXPECT_EQ(post("api/v1/cash-register/open", open).data()["id"], sessionId);
    Json second = open;
    second["client_uuid"] = "open-2";
    // A new client_uuid against the same warehouse is refused while a session is open.
    const Reply refused = post("api/v1/cash-register/open", second);
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.json["message"], "Ya hay una caja abierta en este almacen.");

    // This sale is recorded against the open session, which raises gross cash to 4600 and expected
    // cash to 20000 + 4600 = 24600.
    ASSERT_EQ(post("api/v1/sales", saleBody("cash-sale", "comprobante", 3, 2, 2300, 5000)).status,
              201);
    const Json session = get("api/v1/pos/context").data()["cash_register"]["data"];
    EXPECT_EQ(session["id"], sessionId);
    EXPECT_EQ(session["cashier_name"], "Camila Rojas");
    EXPECT_EQ(session["opening_amount"], 20000);
    EXPECT_EQ(session["gross_cash"], 4600);
    EXPECT_EQ(session["expected_cash"], 24600);

    // Counting 24100 against the expected 24600 gives a difference of 24100 − 24600 = −500.
    const Json close{{"cash_register_id", sessionId},
                     {"counted_amount", 24100.0},
                     {"client_uuid", "close-1"},
                     {"notes", "Faltan 500"}};
    const Reply closed = post("api/v1/cash-register/close", close);
    ASSERT_TRUE(closed.succeeded()) << closed.body;
    EXPECT_EQ(closed.data()["status"], "closed");
    EXPECT_EQ(closed.data()["difference"], -500);
    EXPECT_EQ(get("api/v1/pos/context").data()["cash_register"]["is_open"], false);
    // Closing again with the same client_uuid returns the closed session; a new uuid gets the
    // already-closed message.
    EXPECT_EQ(post("api/v1/cash-register/close", close).data()["id"], sessionId);
    Json again = close;
    again["client_uuid"] = "close-2";
    EXPECT_EQ(post("api/v1/cash-register/close", again).json["message"],
              "La caja ya esta cerrada.");

    // A sale made after the close is not attached to any register session.
    const Reply after = post("api/v1/sales", saleBody("after-close", "comprobante", 3, 1, 2300));
    EXPECT_TRUE(after.data()["cash_register_id"].is_null());
}

}  // namespace
}  // namespace tarvo::testing
