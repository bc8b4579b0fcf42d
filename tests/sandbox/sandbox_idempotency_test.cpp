// A document sent again under its client UUID, after a lost reply, with whatever the cashier
// changed meanwhile: the sandbox answers with the document it recorded and records nothing new.
// Documents are counted by client UUID.

#include "sandbox_fixture.h"

#include <QString>

#include <functional>

namespace tarvo::testing {
namespace {

using Change = std::function<void(Json&)>;

// A named change that a retry applies to a copy of the first body before sending it again.
struct Retry {
    const char* name;
    Change change;
};

// Turns the body into a factura with a full receiver, a change that would give a different
// document if the retry were treated as new.
void receiver(Json& body) {
    body["voucher_type"] = "factura";
    body["customer_rut"] = "76123456-0";
    body["customer_name"] = "Comercial Los Andes SpA";
    body["customer_giro"] = "Comercio";
    body["customer_address"] = "Av. Matta 100";
    body["customer_commune"] = "Santiago";
}

void paidBy(Json& body, const std::string& method, double amount) {
    body["payment_method"] = method;
    body["amount_paid"] = amount;
    // payments is rewritten only when the body already has one, so a retail sale body without a
    // payments list keeps its shape.
    if (body.contains("payments")) {
        body["payments"] = Json::array(
            {Json{{"method", method}, {"amount", amount}, {"amount_received", amount}}});
    }
}

class SandboxIdempotencyTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
    }

    static std::string table(int id) { return "api/v1/dining-tables/" + std::to_string(id); }

    // How many documents of a listing carry this client UUID.
    int countByUuid(const std::string& listing, const std::string& uuid) {
        // Only the first 100 documents of the listing are counted.
        const Reply reply = get(listing + "?per_page=100");
        int count = 0;
        for (const auto& document : reply.data()) {
            // The comparison ignores case because the server matches client UUIDs without regard
            // to case, as the upper-case retry below shows.
            if (QString::fromStdString(document["client_uuid"].get<std::string>())
                    .compare(QString::fromStdString(uuid), Qt::CaseInsensitive) == 0) {
                ++count;
            }
        }
        return count;
    }

    static Json checkoutBody(const std::string& uuid, double cash) {
        // The same cash figure goes into amount_paid, cash_received and the single payment, paying
        // the table in cash.
        return Json{{"client_uuid", uuid},
                    {"voucher_type", "boleta"},
                    {"payment_method", "efectivo"},
                    {"amount_paid", cash},
                    {"cash_received", cash},
                    {"payments",
                     Json::array({Json{
                         {"method", "efectivo"}, {"amount", cash}, {"amount_received", cash}}})}};
    }

    static Json queue(const Json& sales, const Json& quotations = Json::array()) {
        // The offline sync body takes a list of sales and a list of quotations; the quotations
        // list is empty unless one is given.
        return Json{{"sales", sales}, {"quotations", quotations}};
    }
};

TEST_F(SandboxIdempotencyTest, ARetriedSaleGetsTheSaleRecordedWhateverTheCashierChanged) {
    // Stock is read before the first sale, so the final check can show that only that sale took
    // stock.
    const double stock = product(3)["stock_display"];
    // Two of product 3 at 2300 make a 4600 total, paid with 10000 in cash.
    const Json body = saleBody("venta-1", "boleta", 3, 2, 2300, 10000);
    const Reply recorded = post("api/v1/sales", body);
    ASSERT_EQ(recorded.status, 201) << recorded.body;
    const Json& sale = recorded.data();

    // Every retry keeps the client UUID and changes something else. Paying 100 in cash is below
    // the 4600 total, so a new sale with that body would be refused. Its 200 shows that the
    // recorded document is looked up before the body is checked.
    const std::vector<Retry> retries{
        {"as a comprobante", [](Json& b) { b["voucher_type"] = "comprobante"; }},
        {"paid by debit", [](Json& b) { paidBy(b, "tarjeta_debito", 4600); }},
        {"with other cash received", [](Json& b) { b["amount_paid"] = 20000.0; }},
        {"as a factura to a company", receiver},
        {"with a body refused otherwise", [](Json& b) { b["amount_paid"] = 100.0; }},
        {"in upper case", [](Json& b) { b["client_uuid"] = "VENTA-1"; }},
    };
    for (const auto& retry : retries) {
        SCOPED_TRACE(retry.name);
        // Each retry starts from the original body, so changes never pile up.
        Json changed = body;
        retry.change(changed);
        const Reply reply = post("api/v1/sales", changed);
        // 200 instead of 201 is how the server reports a document it already holds.
        ASSERT_EQ(reply.status, 200) << reply.body;
        for (const char* key : {"id", "voucher_type", "voucher_number", "payment_method",
                                "amount_paid", "change_amount", "total", "customer_rut"}) {
            EXPECT_EQ(reply.data()[key], sale[key]) << key;
        }
        EXPECT_EQ(reply.data()["voucher"]["document"], sale["voucher"]["document"]);
    }

    Json queued = body;
    // The offline queue is a second route to the same UUID. It reports idempotent and returns the
    // recorded cash boleta for 4600, not the queued comprobante paid by credit card.
    paidBy(queued, "tarjeta_credito", 4600);
    queued["voucher_type"] = "comprobante";
    const Reply synced = post("api/v1/offline/sync", queue(Json::array({queued})));
    ASSERT_TRUE(synced.succeeded()) << synced.body;
    const Json& result = synced.data()["sales"][0];
    EXPECT_EQ(result["idempotent"], true);
    EXPECT_EQ(result["id"], sale["id"]);
    EXPECT_EQ(result["voucher_type"], "boleta");
    EXPECT_EQ(result["voucher_number"], sale["voucher_number"]);
    EXPECT_EQ(result["payment_method"], "efectivo");
    EXPECT_EQ(result["total"], 4600);

    // The count ignores case, so the "VENTA-1" retry would be counted too. A count of 1 and a
    // stock drop of exactly 2 mean no retry stored anything.
    EXPECT_EQ(countByUuid("api/v1/sales", "venta-1"), 1);
    EXPECT_DOUBLE_EQ(product(3)["stock_display"].get<double>(), stock - 2);
}

TEST_F(SandboxIdempotencyTest, ARetriedTablePaymentGetsThePaymentRecorded) {
    // Two Barros Luco at table 1, paid whole; a Barros Luco and a capuccino at table 2, the
    // Barros Luco paid alone.
    ASSERT_TRUE(post(table(1) + "/open", Json::object()).succeeded());
    // seen is table 1's order as first read. After the whole checkout closes it, its id serves as
    // an order that is gone.
    const Json seen = post(table(1) + "/items/product", Json{{"product_id", 31}, {"quantity", 2}})
                          .data()["order"];
    ASSERT_TRUE(post(table(2) + "/open", Json::object()).succeeded());
    post(table(2) + "/items/product", Json{{"product_id", 31}});
    // lines[0] is the product 31 line paid alone in the split. lines[1] is the other line, which
    // the final check finds still unpaid at 2900.
    const Json lines =
        post(table(2) + "/items/product", Json{{"product_id", 5}}).data()["order"]["items"];

    Json whole = checkoutBody("mesa-1", 20000);
    // 8000 covers the single product 31 line, which costs 7900.
    Json split = checkoutBody("mesa-2-parte", 8000);
    split["split_mode"] = "items";
    // Split by items: one unit of the first line.
    split["items"] = Json::array({Json{{"item_id", lines[0]["id"]}, {"quantity", 1}}});
    const Reply paid = post(table(1) + "/checkout", whole);
    ASSERT_EQ(paid.status, 201) << paid.body;
    const Reply paidPart = post(table(2) + "/split-checkout", split);
    ASSERT_EQ(paidPart.status, 201) << paidPart.body;

    // The debit amounts match each checkout: 7900 for the split, and 15800 for table 1's two at
    // 7900.
    const std::vector<Retry> retries{
        {"as a comprobante by debit",
         [](Json& b) {
             b["voucher_type"] = "comprobante";
             paidBy(b, "tarjeta_debito", b.contains("split_mode") ? 7900 : 15800);
         }},
        {"with the cash corrected", [](Json& b) { paidBy(b, "efectivo", 30000); }},
        {"as a factura to a company", receiver},
        {"with another line chosen",
         [&](Json& b) {
             b["items"] = Json::array({Json{{"item_id", lines[1]["id"]}, {"quantity", 1}}});
         }},
        {"naming an order that is gone",
         [&](Json& b) {
             b["expected_order_id"] = seen["id"];
             b["expected_order_version"] = 1;
         }},
    };
    // Every retry runs against both first bodies, each with its own path and reply, so whole and
    // split checkouts are held to the same rules.
    for (const auto& [path, first, reply] :
         {std::tuple{table(1) + "/checkout", whole, paid},
          std::tuple{table(2) + "/split-checkout", split, paidPart}}) {
        for (const auto& retry : retries) {
            SCOPED_TRACE(path + ": " + retry.name);
            Json changed = first;
            retry.change(changed);
            const Reply again = post(path, changed);
            ASSERT_EQ(again.status, 200) << again.body;
            // Whatever the retry changed, the first sale comes back unchanged.
            EXPECT_EQ(again.data()["sale_id"], reply.data()["sale_id"]);
            for (const char* key : {"voucher_type", "voucher_number", "payment_method",
                                    "amount_paid", "total", "split_mode"}) {
                EXPECT_EQ(again.data()["sale"][key], reply.data()["sale"][key]) << key;
            }
        }
    }
    EXPECT_EQ(countByUuid("api/v1/sales", "mesa-1"), 1);
    EXPECT_EQ(countByUuid("api/v1/sales", "mesa-2-parte"), 1);
    // Table 2 still has exactly the unpaid line at 2900, so no retry paid the other line or paid
    // the remainder a second time.
    const Json left = get(table(2)).data()["active_order"];
    ASSERT_EQ(left["items"].size(), 1u) << "the rest of the bill was not paid again";
    EXPECT_EQ(left["total"], 2900);
}

TEST_F(SandboxIdempotencyTest, RetriedQuotationsAndCashRegisterOpeningsAndClosings) {
    const Json quotation{
        {"client_uuid", "cot-1"},
        {"warehouse_id", 1},
        {"customer_name", "Eventos Sur"},
        {"items", Json::array({Json{{"product_id", 31}, {"quantity", 4}, {"price", 7900.0}}})}};
    const Reply quoted = post("api/v1/quotations", quotation);
    ASSERT_EQ(quoted.status, 201) << quoted.body;
    Json changedQuotation = quotation;
    changedQuotation["customer_name"] = "Otro cliente";
    changedQuotation["items"][0]["quantity"] = 10;
    // The retry asks for 10 units and another customer. The reply keeps the first quotation's 4 at
    // 7900, that is 31600, and its first customer.
    const Reply quotedAgain = post("api/v1/quotations", changedQuotation);
    EXPECT_EQ(quotedAgain.status, 200);
    EXPECT_EQ(quotedAgain.data()["number"], quoted.data()["number"]);
    EXPECT_EQ(quotedAgain.data()["total"], 31600);
    EXPECT_EQ(quotedAgain.data()["customer_name"], "Eventos Sur");
    const Reply synced =
        post("api/v1/offline/sync", queue(Json::array(), Json::array({changedQuotation})));
    // The offline queue reports the same quotation as idempotent, with the same number.
    EXPECT_EQ(synced.data()["quotations"][0]["idempotent"], true);
    EXPECT_EQ(synced.data()["quotations"][0]["number"], quoted.data()["number"]);
    EXPECT_EQ(countByUuid("api/v1/quotations", "cot-1"), 1);

    const Json open{{"warehouse_id", 1}, {"opening_amount", 50000.0}, {"client_uuid", "abrir"}};
    const Reply opened = post("api/v1/cash-register/open", open);
    ASSERT_EQ(opened.status, 201) << opened.body;
    // Reopening with the same UUID but another warehouse and amount returns the first register,
    // still at 50000.
    const Reply openedAgain =
        post("api/v1/cash-register/open",
             Json{{"warehouse_id", 2}, {"opening_amount", 10000.0}, {"client_uuid", "abrir"}});
    EXPECT_EQ(openedAgain.status, 200) << openedAgain.body;
    EXPECT_EQ(openedAgain.data()["id"], opened.data()["id"]);
    EXPECT_EQ(openedAgain.data()["opening_amount"], 50000);

    // The close targets the register by its id and carries its own client UUID, separate from the
    // opening's.
    const Json close{{"cash_register_id", opened.data()["id"]},
                     {"counted_amount", 49000.0},
                     {"client_uuid", "cerrar"}};
    const Reply closed = post("api/v1/cash-register/close", close);
    ASSERT_TRUE(closed.succeeded()) << closed.body;
    Json changedClose = close;
    // The retry counts 1 and adds notes. The reply keeps 49000, the first difference and null
    // notes, so the first closing is returned.
    changedClose["counted_amount"] = 1.0;
    changedClose["notes"] = "Contado de nuevo";
    const Reply closedAgain = post("api/v1/cash-register/close", changedClose);
    ASSERT_TRUE(closedAgain.succeeded()) << closedAgain.body << " instead of the closing recorded";
    EXPECT_EQ(closedAgain.data()["id"], opened.data()["id"]);
    EXPECT_EQ(closedAgain.data()["status"], "closed");
    EXPECT_EQ(closedAgain.data()["counted_amount"], 49000);
    EXPECT_EQ(closedAgain.data()["difference"], closed.data()["difference"]);
    EXPECT_TRUE(closedAgain.data()["notes"].is_null());
}

TEST_F(SandboxIdempotencyTest, OfflineSyncReportsARefusedDocumentAndRecordsTheOthers) {
    // A zero price on catalogue product 3 is refused, so the middle sale of the three fails.
    Json free = saleBody("a-precio-cero", "comprobante", 3, 1, 0);
    free["amount_paid"] = 0.0;
    const Json batch = queue(Json::array({saleBody("antes", "comprobante", 31, 1, 7900), free,
                                          saleBody("despues", "comprobante", 5, 1, 2900)}));
    // The batch answers 200 as a whole even with a failed entry; results follow the order of the
    // queue.
    const Reply reply = post("api/v1/offline/sync", batch);
    ASSERT_EQ(reply.status, 200) << reply.body;
    const Json& results = reply.data()["sales"];
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0]["created"], true);
    EXPECT_EQ(results[2]["created"], true);
    const Json& refused = results[1];
    EXPECT_EQ(refused["client_uuid"], "a-precio-cero");
    EXPECT_EQ(refused["status"], "failed");
    EXPECT_EQ(refused["created"], false);
    EXPECT_EQ(refused["idempotent"], false);
    EXPECT_EQ(refused["message"], "El producto Café americano no se puede vender a precio 0.");

    // Sent again, it is refused again with the same reason; the others are known.
    const Reply again = post("api/v1/offline/sync", batch);
    // The stored sales come back as idempotent, and the refused one fails again because a refusal
    // left nothing stored.
    EXPECT_EQ(again.data()["sales"][0]["idempotent"], true);
    EXPECT_EQ(again.data()["sales"][1]["status"], "failed");
    EXPECT_EQ(again.data()["sales"][2]["idempotent"], true);
    // The total counts only the two sales that were accepted.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 2);
    EXPECT_EQ(countByUuid("api/v1/sales", "a-precio-cero"), 0);
}

}  // namespace
}  // namespace tarvo::testing
