// What the sandbox refuses, as a real account server would, and what it still takes on the
// other side of each bound; every refusal read with the client's own message rules.

#include "sandbox_fixture.h"

#include "backend/catalogue_records.h"
#include "backend/tarvo_api.h"

#include <httplib.h>

#include <QThread>

#include <cmath>
#include <functional>
#include <set>

namespace tarvo::testing {
namespace {

// The message the POS shows for a refused reply.
std::string clientMessage(const Reply& reply) {
    // Uses the client's own TarvoApi::messageFrom and falls back to its generic text, so each
    // expectation is exactly what a cashier would see.
    return TarvoApi::messageFrom(reply.json)
        .value_or(QStringLiteral("No se pudo completar la solicitud."))
        .toStdString();
}

// Takes the body by value and returns a copy made into a factura to the given RUT, with the other
// receiver fields fixed so that only the RUT varies between cases.
Json invoiceReceiver(Json body, const std::string& rut) {
    body["voucher_type"] = "factura";
    body["customer_rut"] = rut;
    body["customer_name"] = "Comercial Los Andes SpA";
    body["customer_giro"] = "Comercio";
    body["customer_address"] = "Av. Matta 100";
    body["customer_commune"] = "Santiago";
    return body;
}

// Builds count identical lines of product 3 at 2300; for example, lines(1000) totals 2300000.
Json lines(std::size_t count) {
    Json items = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        items.push_back(
            Json{{"product_id", 3}, {"quantity", 1}, {"price", 2300.0}, {"discount", 0}});
    }
    return items;
}

class SandboxLimitsTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
    }

    // Two Cafe americano (2300 each) paid with 5000 in cash.
    Json sale(const std::string& uuid) const {
        // The 4600 total of these two lines is the figure behind the card message and the discount
        // bounds in the retail test.
        return saleBody(uuid, "comprobante", 3, 2, 2300, 5000);
    }

    std::string table(int id) { return "api/v1/dining-tables/" + std::to_string(id); }

    // Each step is asserted, so a table that fails to open or to take the product 31 line stops
    // the test.
    void openWithBarrosLuco(int tableId) {
        ASSERT_TRUE(post(table(tableId) + "/open", Json::object()).succeeded());
        ASSERT_EQ(
            post(table(tableId) + "/items/product", Json{{"product_id", 31}, {"quantity", 1.0}})
                .status,
            201);
    }

    // The payment amounts are summed into amount_paid, amount_received and cash_received, and the
    // first payment's method becomes payment_method.
    static Json checkout(const std::string& uuid, double tip, const Json& payments) {
        double paid = 0;
        for (const auto& p : payments) paid += p["amount"].get<double>();
        return Json{{"client_uuid", uuid},
                    {"voucher_type", "boleta"},
                    {"payment_method", payments[0]["method"]},
                    {"amount_paid", paid},
                    {"amount_received", paid},
                    {"cash_received", paid},
                    {"tip_amount", tip},
                    {"payments", payments}};
    }

    static Json pay(const std::string& method, double amount) {
        return Json{{"method", method}, {"amount", amount}, {"amount_received", amount}};
    }
};

TEST_F(SandboxLimitsTest, RetailSaleRefusesMoneyNoServerWouldTakeAndAcceptsEachBound) {
    using Change = std::function<void(Json&)>;
    // card(paid) returns a change that pays by debit with the given amount while the total stays
    // 4600.
    const auto card = [](double paid) {
        return [paid](Json& b) {
            b["payment_method"] = "tarjeta_debito";
            b["amount_paid"] = paid;
        };
    };
    struct Case {
        const char* name;
        Change change;
        int status;
        std::string message;
    };
    const std::string cardMessage =
        "El monto pagado con Debito debe ser igual al total de la venta ($4.600).";
    const std::string overLine = "El descuento de la linea 1 supera el monto de la linea.";
    // Each refused case lies just past a bound whose near side is in the accepted list. A discount
    // of 4601 exceeds the 4600 line, while 4600 is accepted. 1001 lines exceed 1000. Eleven units
    // at 100000000 make 1.1e9, above the 1e9 total, while a single unit at that price is accepted.
    // A note of 1 << 20 bytes pushes the body past one megabyte, which gets 413 rather than 422.
    const std::vector<Case> refused{
        {"discount above the line", [](Json& b) { b["items"][0]["discount"] = 4601.0; }, 422,
         overLine},
        {"huge discount", [](Json& b) { b["items"][0]["discount"] = 1e308; }, 422,
         "El campo items.0.discount supera el maximo permitido."},
        {"negative discount", [](Json& b) { b["items"][0]["discount"] = -1.0; }, 422,
         "El campo items.0.discount no cumple el minimo requerido."},
        {"catalogue product for nothing", [](Json& b) { b["items"][0]["price"] = 0.0; }, 422,
         "El producto Café americano no se puede vender a precio 0."},
        {"unit price beyond reason", [](Json& b) { b["items"][0]["price"] = 1e300; }, 422,
         "El campo items.0.price supera el maximo permitido."},
        {"price that is no number", [](Json& b) { b["items"][0]["price"] = "abc"; }, 422,
         "El campo items.0.price debe ser numerico."},
        {"card below the total", card(4000), 422, cardMessage},
        {"card above the total", card(5000), 422, cardMessage},
        {"cash short", [](Json& b) { b["amount_paid"] = 4000.0; }, 422,
         "El campo monto pagado no cumple el minimo requerido."},
        {"cash beyond reason", [](Json& b) { b["amount_paid"] = 1e300; }, 422,
         "El campo monto pagado supera el maximo permitido."},
        {"factura to no RUT", [](Json& b) { b = invoiceReceiver(b, "no-es-rut"); }, 422,
         "El RUT del receptor no es valido."},
        {"factura to a wrong check digit", [](Json& b) { b = invoiceReceiver(b, "76123456-1"); },
         422, "El RUT del receptor no es valido."},
        {"more lines than a document holds",
         [](Json& b) {
             b["items"] = lines(1001);
             b["amount_paid"] = 1001 * 2300.0;
         },
         422, "El documento supera el maximo de 1000 lineas."},
        {"document worth more than any",
         [](Json& b) {
             b["items"][0]["price"] = 100000000.0;
             b["items"][0]["quantity"] = 11;
             b["amount_paid"] = 1e9;
         },
         422, "El total del documento supera el maximo permitido ($1.000.000.000)."},
        {"body above one megabyte", [](Json& b) { b["notes"] = std::string(1 << 20, 'x'); }, 413,
         "La solicitud supera el tamano maximo de un documento."},
    };
    // Each case starts from a fresh body, so it tests only its own change. Every refusal must
    // carry success false and the exact client message.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // All refused cases share one UUID. Since none is stored, none can be answered as a retry
        // of an earlier one.
        Json body = sale("refused");
        c.change(body);
        const Reply reply = post("api/v1/sales", body);
        EXPECT_EQ(reply.status, c.status) << reply.body.substr(0, 300);
        EXPECT_EQ(reply.json["success"], false);
        EXPECT_EQ(clientMessage(reply), c.message);
    }
    // No refused sale was stored.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);

    // Card 4600.4 shows the card total is compared after rounding. A RUT with dots matches the
    // same RUT without them. The highest unit price is paid with 200000000 for its two units.
    const std::vector<std::pair<const char*, Change>> accepted{
        {"discount of the whole line", [](Json& b) { b["items"][0]["discount"] = 4600.0; }},
        {"catalogue product at another price", [](Json& b) { b["items"][0]["price"] = 1.0; }},
        {"highest unit price",
         [](Json& b) {
             b["items"][0]["price"] = 100000000.0;
             b["amount_paid"] = 200000000.0;
         }},
        {"card with the exact total", card(4600)},
        {"card with the client's unrounded total", card(4600.4)},
        {"cash with the exact total", [](Json& b) { b["amount_paid"] = 4600.0; }},
        {"cash with change", [](Json& b) { b["amount_paid"] = 20000.0; }},
        {"cash at the bound", [](Json& b) { b["amount_paid"] = 1e9; }},
        {"factura with dots in the RUT", [](Json& b) { b = invoiceReceiver(b, "76.123.456-0"); }},
        {"factura to a RUT ending in k", [](Json& b) { b = invoiceReceiver(b, "10000013-k"); }},
        {"as many lines as a document holds",
         [](Json& b) {
             b["items"] = lines(1000);
             b["amount_paid"] = 1000 * 2300.0;
         }},
    };
    // Each accepted sale gets its own UUID (accepted-1, accepted-2, and so on), so none is taken
    // as a retry and the count equals accepted.size().
    int uuid = 0;
    for (const auto& [name, change] : accepted) {
        SCOPED_TRACE(name);
        Json body = sale("accepted-" + std::to_string(++uuid));
        change(body);
        const Reply reply = post("api/v1/sales", body);
        EXPECT_EQ(reply.status, 201) << reply.body.substr(0, 300);
    }
    const Reply cashWithChange = get("api/v1/sales?per_page=100");
    EXPECT_EQ(cashWithChange.json["meta"]["total"], static_cast<int>(accepted.size()));
}

TEST_F(SandboxLimitsTest, TableCheckoutRefusesTipsAndCardPaymentsBeyondTheBill) {
    openWithBarrosLuco(2);  // 7900
    struct Case {
        const char* name;
        Json body;
        std::string message;
    };
    // Built beforehand because invoiceReceiver takes and returns the whole checkout body.
    Json badRut =
        invoiceReceiver(checkout("rut", 0, Json::array({pay("efectivo", 7900.0)})), "12.345.678-9");
    // A tip of 7901 is one over the 7900 bill, while a tip of 7900 is accepted below. A 790 tip
    // with only 7900 paid leaves 790 unpaid, which is refused as a short payment.
    const std::vector<Case> refused{
        {"tip beyond reason", checkout("t1", 1e300, Json::array({pay("efectivo", 7900.0)})),
         "El campo propina supera el maximo permitido."},
        {"tip above the bill", checkout("t2", 7901, Json::array({pay("efectivo", 15801.0)})),
         "El campo propina supera el maximo permitido."},
        {"card above what is due", checkout("t3", 0, Json::array({pay("tarjeta_credito", 9000.0)})),
         "Los pagos con tarjeta o transferencia no pueden superar el total a pagar ($7.900)."},
        {"payment beyond reason", checkout("t4", 0, Json::array({pay("efectivo", 1e300)})),
         "El campo monto pagado supera el maximo permitido."},
        {"short payment", checkout("t5", 790, Json::array({pay("efectivo", 7900.0)})),
         "El campo pagos no cumple el minimo requerido."},
        {"factura to a wrong RUT", badRut, "El RUT del receptor no es valido."},
    };
    // All refused cases post to table 2. Since each one is refused, the table stays occupied and
    // every case meets the same open order.
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        const Reply reply = post(table(2) + "/checkout", c.body);
        EXPECT_EQ(reply.status, 422) << reply.body;
        EXPECT_EQ(clientMessage(reply), c.message);
    }
    EXPECT_EQ(get(table(2)).data()["is_occupied"], true);

    // Card and cash: 5000 + 3690 = 8690, which is the 7900 bill plus a 790 tip. Paying 10000 in
    // cash against 7900 leaves 2100 as change.
    const std::vector<std::pair<const char*, Json>> accepted{
        {"tip as large as the bill", checkout("a1", 7900, Json::array({pay("efectivo", 15800.0)}))},
        {"cash beyond the bill is change",
         checkout("a2", 0, Json::array({pay("efectivo", 10000.0)}))},
        {"card and cash together",
         checkout("a3", 790,
                  Json::array({pay("efectivo", 5000.0), pay("tarjeta_debito", 3690.0)}))},
    };
    int tableId = 3;
    // Each accepted checkout gets a freshly opened table numbered from 3 upward.
    for (const auto& [name, body] : accepted) {
        SCOPED_TRACE(name);
        openWithBarrosLuco(tableId);
        const Reply reply = post(table(tableId) + "/checkout", body);
        EXPECT_EQ(reply.status, 201) << reply.body.substr(0, 300);
        ++tableId;
    }
}

TEST_F(SandboxLimitsTest, ClientUuidsMatchWithoutRegardToCaseAndACheckoutBelongsToItsTable) {
    const Reply first = post("api/v1/sales", sale("5f0c2a9e-Aa11-4b7e-9c3d-0e1f2a3b4c5d"));
    ASSERT_EQ(first.status, 201);
    // The same UUID in upper case gets 200 with the first id, the offline queue in lower case
    // reports idempotent, and one sale remains.
    const Reply upper = post("api/v1/sales", sale("5F0C2A9E-AA11-4B7E-9C3D-0E1F2A3B4C5D"));
    EXPECT_EQ(upper.status, 200);
    EXPECT_EQ(upper.data()["id"], first.data()["id"]);
    const Reply synced =
        post("api/v1/offline/sync",
             Json{{"sales", Json::array({sale("5f0c2a9e-aa11-4b7e-9c3d-0e1f2a3b4c5d")})},
                  {"quotations", Json::array()}});
    EXPECT_EQ(synced.data()["sales"][0]["idempotent"], true);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 1);

    openWithBarrosLuco(1);
    openWithBarrosLuco(2);
    const Json body = checkout("mesa-uno", 0, Json::array({pay("efectivo", 7900.0)}));
    ASSERT_EQ(post(table(1) + "/checkout", body).status, 201);
    // The same UUID sent to another table gets 409, with a message naming the table that was paid,
    // and table 2 stays occupied. The upper-case retry on table 1 is a plain retry (200), so the
    // total counts the first sale and this checkout.
    const Reply elsewhere = post(table(2) + "/checkout", body);
    EXPECT_EQ(elsewhere.status, 409);
    EXPECT_EQ(clientMessage(elsewhere),
              "Este cobro ya se registro en Mesa 1. Actualiza las mesas antes de cobrar de nuevo.");
    EXPECT_EQ(get(table(2)).data()["is_occupied"], true);
    Json again = body;
    again["client_uuid"] = "MESA-UNO";
    const Reply repeated = post(table(1) + "/checkout", again);
    EXPECT_EQ(repeated.status, 200);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 2);
}

TEST_F(SandboxLimitsTest, TheOfflineQueueMayBeLargerThanOneDocument) {
    Json sales = Json::array();
    for (int i = 0; i < 80; ++i) {
        Json body = saleBody("queued-" + std::to_string(i), "comprobante", 3, 1, 2300);
        body["items"] = lines(300);
        body["amount_paid"] = 300 * 2300.0;
        sales.push_back(body);
    }
    const Json queue{{"sales", sales}, {"quotations", Json::array()}};
    // 80 sales of 300 lines each make the queue larger than 1 MiB, which is above the
    // single-document limit, yet the queue is accepted whole.
    ASSERT_GT(queue.dump().size(), std::size_t{1} << 20);
    const Reply reply = post("api/v1/offline/sync", queue);
    ASSERT_EQ(reply.status, 200) << reply.body.substr(0, 300);
    EXPECT_EQ(reply.data()["sales"].size(), 80u);
    EXPECT_EQ(reply.data()["sales"][79]["created"], true);
}

TEST_F(SandboxLimitsTest, AQueueAboveItsLimitIsRefusedWith413AndTheNextRequestGoesOn) {
    // 32 MiB of padding alone puts the body over the queue limit. Padding 100 bytes shorter leaves
    // the whole body, field names included, under it.
    constexpr std::size_t kQueueLimit = 32u << 20;
    Json queue{{"sales", Json::array()}, {"padding", std::string(kQueueLimit, 'x')}};
    const Reply refused = post("api/v1/offline/sync", queue);
    EXPECT_EQ(refused.status, 413) << refused.body.substr(0, 300);
    EXPECT_EQ(clientMessage(refused),
              "La sincronizacion supera el tamano maximo de una solicitud.");

    queue["padding"] = std::string(kQueueLimit - 100, 'x');
    const Reply accepted = post("api/v1/offline/sync", queue);
    EXPECT_EQ(accepted.status, 200) << accepted.body.substr(0, 300);
    // After a 413 the server keeps serving ordinary requests.
    EXPECT_TRUE(get("api/v1/settings").succeeded());
}

TEST_F(SandboxLimitsTest, ASecondAccountSeesNothingOfTheFirstAndItsClientUuidsAreItsOwn) {
    // The demo account at work: a cash register, a sale, a quotation and an occupied table.
    const Reply cash =
        post("api/v1/cash-register/open",
             Json{{"warehouse_id", 1}, {"opening_amount", 20000.0}, {"client_uuid", "caja-a"}});
    ASSERT_EQ(cash.status, 201);
    const Reply first = post("api/v1/sales", sale("misma-uuid"));
    ASSERT_EQ(first.status, 201);
    const Reply quotation = post(
        "api/v1/quotations",
        Json{
            {"client_uuid", "cot-a"},
            {"warehouse_id", 1},
            {"items", Json::array({Json{{"product_id", 3}, {"quantity", 1}, {"price", 2300.0}}})}});
    ASSERT_EQ(quotation.status, 201);
    openWithBarrosLuco(1);

    // The account is added while the server runs. Its login yields a separate token, which the
    // test sends through as().
    sandbox::SandboxAccount araucaria;
    araucaria.name = "Cafe La Araucaria";
    araucaria.email = "caja@araucaria.cl";
    araucaria.password = "clave-de-la-araucaria";
    araucaria.userName = "Pedro Soto";
    server->addAccount(araucaria);
    const std::string other = login(araucaria.email, araucaria.password);
    ASSERT_FALSE(other.empty());
    // Adding an account with the demo email throws SandboxError.
    EXPECT_THROW(server->addAccount({"x", options.demoEmail, "y", "z"}), sandbox::SandboxError);

    // For the second account, the first account's lists are empty and its ids answer 404, so those
    // documents look absent rather than forbidden.
    EXPECT_EQ(as(other, "GET", "api/v1/sales").json["meta"]["total"], 0);
    EXPECT_EQ(as(other, "GET", "api/v1/quotations").json["meta"]["total"], 0);
    EXPECT_EQ(as(other, "GET", "api/v1/sales/today-summary").data()["total_sales"], 0);
    const std::string saleId = first.data()["id"].dump();
    for (const std::string& path :
         {"api/v1/sales/" + saleId, "api/v1/sales/" + saleId + "/voucher",
          "api/v1/quotations/" + quotation.data()["id"].dump() + "/voucher", table(1)}) {
        EXPECT_EQ(as(other, "GET", path).status, 404) << path;
    }
    for (const std::string action : {"/open", "/checkout", "/cancel"}) {
        // Actions on the first account's table also answer 404.
        EXPECT_EQ(as(other, "POST", table(1) + action, Json::object()).status, 404) << action;
    }
    const Json context = as(other, "GET", "api/v1/pos/context").data();
    EXPECT_EQ(context["cash_register"]["is_open"], false);
    EXPECT_EQ(context["dining_tables"]["active_count"], 0);
    EXPECT_EQ(context["user"]["name"], "Pedro Soto");
    const Json tables = as(other, "GET", "api/v1/dining-tables").data();
    // The new account has 12 tables of its own, none occupied, and every id is above 12.
    ASSERT_EQ(tables.size(), 12u);
    for (const auto& t : tables) {
        EXPECT_EQ(t["is_occupied"], false) << t["name"];
        EXPECT_GT(t["id"].get<int>(), 12) << "a table of its own";
    }
    // Closing the first account's register from the other account is refused with 422.
    EXPECT_EQ(as(other, "POST", "api/v1/cash-register/close",
                 Json{{"cash_register_id", cash.data()["id"]},
                      {"counted_amount", 0.0},
                      {"client_uuid", "cierre-ajeno"}})
                  .status,
              422);

    // The same client UUID is another account's own document, never the first account's.
    const Reply own = as(other, "POST", "api/v1/sales", sale("misma-uuid"));
    // Reusing "misma-uuid" and "caja-a" creates new documents (201) in the second account, because
    // client UUIDs are matched within an account only.
    ASSERT_EQ(own.status, 201) << own.body;
    EXPECT_NE(own.data()["id"], first.data()["id"]);
    EXPECT_EQ(as(other, "POST", "api/v1/cash-register/open",
                 Json{{"warehouse_id", 1}, {"opening_amount", 5000.0}, {"client_uuid", "caja-a"}})
                  .status,
              201);
    const std::string itsTable = "api/v1/dining-tables/" + tables[0]["id"].dump();
    EXPECT_EQ(as(other, "POST", itsTable + "/open", Json::object()).status, 201);

    // The demo account still sees its one sale and cannot read the other account's sale or table.
    // Its context keeps its own register and one active table.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 1);
    EXPECT_EQ(get("api/v1/sales/" + own.data()["id"].dump()).status, 404);
    EXPECT_EQ(get(itsTable).status, 404);
    const Json mine = get("api/v1/pos/context").data();
    EXPECT_EQ(mine["cash_register"]["data"]["id"], cash.data()["id"]);
    EXPECT_EQ(mine["dining_tables"]["active_count"], 1);

    // The account outlives a reset to the seed, empty again.
    server->resetToSeed();
    // After resetToSeed, the added account can still log in, and it has no sales.
    const std::string again = login(araucaria.email, araucaria.password);
    ASSERT_FALSE(again.empty());
    EXPECT_EQ(as(again, "GET", "api/v1/sales").json["meta"]["total"], 0);
}

TEST_F(SandboxLimitsTest, TokensExpireAndThenAnswer401) {
    EXPECT_EQ(get("api/v1/settings").status, 200);
    // The 20 ms pause makes the token, issued at start, older than the 10 ms lifetime set next.
    QThread::msleep(20);
    options.tokenLifetime = std::chrono::milliseconds(10);
    // restart builds the server with the new lifetime, and the stored token is now judged against
    // it.
    restart();
    const Reply expired = get("api/v1/settings");
    EXPECT_EQ(expired.status, 401);
    EXPECT_EQ(clientMessage(expired), "Sesion expirada o no valida. Inicia sesion nuevamente.");
    options.tokenLifetime = std::chrono::hours(1);
    // Back at one hour, the same token is accepted again, so its age is measured against the
    // lifetime in force.
    restart();
    EXPECT_EQ(get("api/v1/settings").status, 200) << "the same token within its lifetime";
}

TEST_F(SandboxLimitsTest, MalformedPathsAndIdsAnswer404NeverA500) {
    // The paths include invalid UTF-8 escapes, ids too large for a 64-bit integer, id 0, and an
    // unknown route.
    const std::vector<std::pair<std::string, std::string>> paths{
        {"GET", "api/v1/products/barcode/%FF%FE%80"},
        {"GET", "api/v1/products/barcode/%C3%28"},
        {"GET", "media/products/99999999999999999999999999.png"},
        {"GET", "api/v1/sales/99999999999999999999999999"},
        {"GET", "api/v1/sales/99999999999999999999999999/voucher"},
        {"GET", "api/v1/quotations/0/voucher"},
        {"GET", "api/v1/dining-tables/99999999999999999999999"},
        {"POST", "api/v1/dining-tables/99999999999999999999999/open"},
        {"PATCH", "api/v1/dining-tables/1/items/99999999999999999999999"},
        {"GET", "api/v1/no-such-thing"},
    };
    for (const auto& [method, path] : paths) {
        SCOPED_TRACE(path);
        // The empty object is sent as a body only for POST and PATCH; send drops it for GET.
        const Reply reply =
            send(method, path, Json::object(), {{"Authorization", "Bearer " + token}});
        // Either 404 or 422 passes. What matters is a JSON failure and never a server error.
        EXPECT_TRUE(reply.status == 404 || reply.status == 422)
            << reply.status << " " << reply.body;
        EXPECT_EQ(reply.json["success"], false);
    }
    const Reply odd = get("api/v1/products?page=-5&per_page=abc&category_id=x&sort=%00");
    // Unreadable paging and filter values fall back to the defaults instead of failing.
    EXPECT_EQ(odd.status, 200) << "unreadable paging falls back to the defaults";
}

TEST_F(SandboxLimitsTest, AdminSettingsAreCheckedTheWayThePosReadsThem) {
    // The refused bodies cover wrong types, a tax rate of 150, an unknown voucher type, an empty
    // list of types and an unknown key. Each must be refused with a message.
    const std::vector<Json> refused{
        Json{{"tax_rate", "abc"}},
        Json{{"tax_rate", 150}},
        Json{{"voucher_enabled_types", 5}},
        Json{{"voucher_enabled_types", Json::array({"boleta", "cheque"})}},
        Json{{"voucher_enabled_types", Json::array()}},
        Json{{"quotations_enabled", "maybe"}},
        Json{{"pos_title", 5}},
        Json{{"no_such_setting", true}},
    };
    for (const auto& body : refused) {
        SCOPED_TRACE(body.dump());
        const Reply reply = admin("POST", "settings", body);
        EXPECT_EQ(reply.status, 422);
        EXPECT_FALSE(reply.json["message"].get<std::string>().empty());
    }
    // Strings are taken where the POS reads them: "19.5" as a number, a comma list as an array,
    // "no" as false.
    ASSERT_EQ(admin("POST", "settings",
                    Json{{"tax_rate", "19.5"},
                         {"voucher_enabled_types", "comprobante,boleta"},
                         {"quotations_enabled", "no"}})
                  .status,
              200);
    const Json stored = get("api/v1/settings").data();
    EXPECT_EQ(stored["tax_rate"], 19.5);
    EXPECT_EQ(stored["voucher_enabled_types"], Json::array({"comprobante", "boleta"}));
    EXPECT_EQ(stored["quotations_enabled"], false);
    // The stored settings are also parsed with the client's own SystemSettings::fromJson, so what
    // admin stores is what the POS ends up with.
    const SystemSettings settings = SystemSettings::fromJson(stored);
    EXPECT_EQ(settings.taxRate, 19.5);
    EXPECT_EQ(settings.voucherEnabledTypes.size(), 2u);
    EXPECT_FALSE(settings.quotationsEnabled);
}

TEST_F(SandboxLimitsTest, RepliesAreGzippedEvenWhenTheClientAlsoTakesBrotli) {
    httplib::Client client("127.0.0.1", server->port());
    // Decompression is off, so the raw Content-Encoding header is visible.
    client.set_decompress(false);
    const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                   {"Accept-Encoding", "br, gzip, deflate"}};
    // A 250-product page is large enough to be compressed, and gzip is chosen even though br is
    // listed first.
    const auto page = client.Get("/api/v1/products?per_page=250", headers);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->get_header_value("Content-Encoding"), "gzip");
    const auto small = client.Get("/api/v1/ping", headers);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->get_header_value("Content-Encoding"), "") << "a small reply goes as it is";
}

// This fixture has no SetUp override, so each test sets options and then calls start() itself.
class SandboxGeneratedCatalogueTest : public SandboxFixture {};

TEST_F(SandboxGeneratedCatalogueTest, ExtraProductsLookLikeAShopsCatalogue) {
    // Added on top of the seed products; the id check below expects 1580 in all.
    options.extraProducts = 1500;
    start();
    std::set<std::int64_t> ids;
    std::set<std::string> barcodes;
    std::set<std::int64_t> categories;
    int weighted = 0;
    std::int64_t lastPage = 1;
    // lastPage comes from each reply's meta, so the loop walks every page of the name-sorted
    // listing.
    for (std::int64_t page = 1; page <= lastPage; ++page) {
        const Reply reply = get("api/v1/products?per_page=250&sort=name&direction=asc&page=" +
                                std::to_string(page));
        ASSERT_TRUE(reply.succeeded());
        lastPage = reply.json["meta"]["last_page"];
        for (const auto& json : reply.data()) {
            const Product product = Product::fromJson(json);
            // insert(...).second is false for an id already seen on an earlier page.
            EXPECT_TRUE(ids.insert(product.id).second);
            EXPECT_GT(product.price, 0);
            // Every price must be a whole number.
            EXPECT_EQ(product.price, std::round(product.price));
            if (product.categoryId) categories.insert(*product.categoryId);
            if (product.isWeighted) ++weighted;
            if (!product.barcode) continue;
            const std::string code = product.barcode->toStdString();
            EXPECT_TRUE(barcodes.insert(code).second) << code;
            ASSERT_EQ(code.size(), 13u) << code;
            int sum = 0;
            // EAN-13 check: digits at even positions weigh 1 and those at odd positions weigh 3,
            // and the thirteenth digit brings the sum up to a multiple of 10. For example, a sum
            // of 57 gives (10 - 7) % 10 = 3. A sum ending in 0 gives 0 because of the outer % 10.
            for (int i = 0; i < 12; ++i) sum += (code[i] - '0') * (i % 2 == 0 ? 1 : 3);
            EXPECT_EQ((10 - sum % 10) % 10, code[12] - '0') << code;
        }
    }
    EXPECT_EQ(ids.size(), 80u + 1500u);
    // The generated products spread over eight categories, and more than 100 of them are sold by
    // weight.
    EXPECT_EQ(categories.size(), 8u);
    EXPECT_GT(weighted, 100);

    // A generated product is found by a search without accents and by its barcode.
    const Reply search = get("api/v1/products?per_page=100&search=cafe%20molido%20nescafe");
    ASSERT_FALSE(search.data().empty());
    const std::string name = search.data()[0]["name"];
    // rfind at position 0 checks that the accented name begins with the expected prefix.
    EXPECT_EQ(name.rfind("Café molido Nescafé", 0), 0u) << name;
    const std::string barcode = search.data()[0]["barcode"];
    // The barcode lookup returns the same product the search found.
    EXPECT_EQ(get("api/v1/products/barcode/" + barcode).data()["name"], name);
}

}  // namespace
}  // namespace tarvo::testing
