#include "backend/api_test_support.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::apiFailure;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;

const char* const kNoStampMessage =
    "El documento electronico aun no tiene timbre SII. Reintenta la impresion desde Ventas.";

Json boleta(bool stamped) {
    Json voucher = {{"document", {{"type", "boleta"}, {"number", "B-77"}}}};
    if (stamped) {
        voucher["dte"] = {{"folio", "77"},
                          {"timbre", {{"render_type", "pdf417_text"}, {"value", "<TED>77</TED>"}}}};
    }
    return voucher;
}

class SalesTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok"), TarvoApiOptions{5s, 1ms}};
};

TEST_F(SalesTest, SaleBodyKeepsKeyOrderRealsAndLineKinds) {
    const testing::ManualClock clock(Microseconds(1700000000000000us));
    Product weighted;
    weighted.id = 12;
    weighted.name = QStringLiteral("Queso mantecoso");
    weighted.price = 5990;
    weighted.isWeighted = true;
    Product bread;
    bread.id = 7;
    bread.price = 1190;
    const std::vector<CartItem> items = {
        {Product::freeSale(QStringLiteral("Bolsa reutilizable"), 150, clock), 2},
        {weighted, 0.25},
        {bread, 3},
    };
    CustomerFiscalInfo customer{QStringLiteral("12.345.678-5"),
                                QStringLiteral("Comercial Sur"),
                                QStringLiteral("Almacen"),
                                QStringLiteral("Av. Sur 1"),
                                QStringLiteral("Temuco"),
                                std::nullopt,
                                QStringLiteral("  ")};
    server.on("POST", "sales", FakeResponse::data({{"id", 91}, {"voucher_number", "F-91"}}));

    const Sale sale =
        awaitTask(api.createSale(QStringLiteral("uuid-1"), customer, items, PaymentMethod::debit,
                                 true, 10000, VoucherType::invoice, 1));
    EXPECT_EQ(sale.voucherNumberLabel(), "F-91");
    const auto request = server.lastRequest();
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(
        request.body,
        R"({"client_uuid":"uuid-1","warehouse_id":1,"payment_method":"tarjeta_debito",)"
        R"("voucher_type":"factura","amount_paid":10000.0,"customer_rut":"12345678-5",)"
        R"("customer_name":"Comercial Sur","customer_giro":"Almacen",)"
        R"("customer_address":"Av. Sur 1","customer_commune":"Temuco","items":[)"
        R"({"product_id":null,"product_name":"Bolsa reutilizable","quantity":2,"price":150.0,"discount":0},)"
        R"({"product_id":12,"quantity":0.25,"weight_unit":"kg","price":5990.0,"discount":0},)"
        R"({"product_id":7,"quantity":3,"price":1190.0,"discount":0}]})");
}

TEST_F(SalesTest, ASuccessWithoutTheDocumentsNumberShowsWhatTheServerGave) {
    const struct {
        const char* name;
        Json reply;
        const char* label;
    } cases[] = {
        {"data null", Json{{"success", true}, {"data", nullptr}}, "sin numero"},
        {"no data", Json{{"success", true}}, "sin numero"},
        {"only an id", Json{{"data", {{"id", 91}}}}, "#91"},
        {"an empty number", Json{{"data", {{"id", 91}, {"voucher_number", ""}}}}, "#91"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "sales", FakeResponse::json(c.reply));
        server.on("POST", "quotations", FakeResponse::json(c.reply));
        const Sale sale =
            awaitTask(api.createSale(QStringLiteral("u"), std::nullopt, {}, PaymentMethod::cash,
                                     true, 0, VoucherType::receipt, 1));
        EXPECT_EQ(sale.voucherNumberLabel(), c.label);
        const Quotation quotation =
            awaitTask(api.createQuotation(QStringLiteral("q"), std::nullopt, {}, true, 1));
        EXPECT_EQ(quotation.numberLabel(), c.label);
    }
}

TEST_F(SalesTest, QuotationBodyCarriesOnlyTheCustomerKeysGiven) {
    Product bread;
    bread.id = 7;
    bread.price = 1190;
    server.on("POST", "quotations", FakeResponse::data({{"id", 4}, {"quotation_number", "COT-4"}}));

    const auto phoneOnly = QuotationCustomerInfo::fromControllers(
        {}, {}, {}, {}, QStringLiteral(" +56 9 1234 5678 "), {}, {}, {});
    const Quotation quotation =
        awaitTask(api.createQuotation(QStringLiteral("q-1"), phoneOnly, {{bread, 1}}, false, 3));
    EXPECT_EQ(quotation.numberLabel(), "COT-4");
    EXPECT_EQ(server.lastRequest().body,
              R"({"client_uuid":"q-1","warehouse_id":3,"customer_phone":"+56 9 1234 5678",)"
              R"("items":[{"product_id":7,"quantity":1,"price":1000.0,"discount":0}]})");

    awaitTask(
        api.createQuotation(QStringLiteral("q-2"), QuotationCustomerInfo{}, {{bread, 1}}, true, 3));
    EXPECT_EQ(server.lastRequest().body,
              R"({"client_uuid":"q-2","warehouse_id":3,)"
              R"("items":[{"product_id":7,"quantity":1,"price":1190.0,"discount":0}]})");
}

TEST_F(SalesTest, CreatedDocumentsTakeTheVoucherSentBesideOrInsideThem) {
    const Json outer = boleta(true);
    const Json inner = {{"document", {{"type", "comprobante"}}}};
    server.on(
        "POST", "sales",
        std::vector<FakeResponse>{
            FakeResponse::json({{"data", {{"id", 1}, {"voucher", inner}}}, {"voucher", outer}}),
            FakeResponse::json({{"data", {{"id", 2}, {"voucher", inner}}}, {"voucher", nullptr}}),
            FakeResponse::json({{"data", {{"id", 3}}}, {"voucher", "not a map"}}),
        });
    const auto create = [&] {
        return awaitTask(api.createSale(QStringLiteral("u"), std::nullopt, {}, PaymentMethod::cash,
                                        true, 0, VoucherType::receipt, 1));
    };
    EXPECT_EQ(create().voucher, outer);
    EXPECT_EQ(create().voucher, inner);
    EXPECT_EQ(create().voucher, std::nullopt);

    server.on("POST", "quotations",
              FakeResponse::json(
                  {{"data", {{"id", 8}}}, {"voucher", {{"document", {{"title", "COTIZACION"}}}}}}));
    const Quotation quotation =
        awaitTask(api.createQuotation(QStringLiteral("q"), std::nullopt, {}, true, 1));
    ASSERT_TRUE(quotation.voucher.has_value());
    EXPECT_EQ((*quotation.voucher)["document"]["title"], "COTIZACION");
}

TEST_F(SalesTest, VoucherRepliesUnwrapDataThenVoucherElseTheWholeReply) {
    const struct {
        Json reply;
        Json voucher;
    } cases[] = {
        {{{"data", boleta(false)}}, boleta(false)},
        {{{"voucher", boleta(true)}}, boleta(true)},
        {{{"data", nullptr}, {"voucher", boleta(true)}}, boleta(true)},
        {{{"data", "texto"}, {"voucher", boleta(true)}},
         {{"data", "texto"}, {"voucher", boleta(true)}}},
        {{{"document", {{"type", "cotizacion"}}}}, {{"document", {{"type", "cotizacion"}}}}},
    };
    for (const auto& c : cases) {
        server.on("GET", "quotations/5/voucher", FakeResponse::json(c.reply));
        EXPECT_EQ(awaitTask(api.fetchQuotationVoucher(5)), c.voucher) << c.reply.dump();
    }
}

TEST_F(SalesTest, StampWaitAsksOnlyWhileAnElectronicDocumentLacksItsStamp) {
    const Json receipt = {{"document", {{"type", "comprobante"}, {"number", "C-1"}}}};
    const struct {
        const char* name;
        std::optional<Json> initial;
        std::vector<FakeResponse> replies;
        std::size_t requests;
        Json printed;
    } cases[] = {
        {"receipt: one request", std::nullopt, {FakeResponse::data(receipt)}, 1, receipt},
        {"stamped initial: no request",
         boleta(true),
         {FakeResponse::data(receipt)},
         0,
         boleta(true)},
        {"receipt initial: no request", receipt, {FakeResponse::data(boleta(true))}, 0, receipt},
        {"unstamped initial asks",
         boleta(false),
         {FakeResponse::data(boleta(true))},
         1,
         boleta(true)},
        {"stamp arrives on the third attempt",
         std::nullopt,
         {FakeResponse::data(boleta(false)), FakeResponse::data(boleta(false)),
          FakeResponse::data(boleta(true))},
         3,
         boleta(true)},
    };
    for (const auto& c : cases) {
        server.clearRequests();
        server.on("GET", "sales/31/voucher", c.replies);
        EXPECT_EQ(awaitTask(api.fetchSaleVoucherForPrint(31, c.initial)), c.printed) << c.name;
        EXPECT_EQ(server.requests().size(), c.requests) << c.name;
    }
}

TEST_F(SalesTest, StampThatNeverArrivesCostsSixGrowingWaitsAndFails) {
    const TarvoApi slowerSteps(server.accountUrl(), QStringLiteral("tok"),
                               TarvoApiOptions{5s, 20ms});
    server.on("GET", "sales/31/voucher", FakeResponse::data(boleta(false)));
    QElapsedTimer elapsed;
    elapsed.start();
    const auto failure = apiFailure(slowerSteps.fetchSaleVoucherForPrint(31));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), kNoStampMessage);
    EXPECT_EQ(failure->statusCode(), std::nullopt);
    EXPECT_EQ(server.requests().size(), 6u);
    // 1 + 2 + 3 + 4 + 5 steps of 20 ms; coarse timers may fire a little early.
    EXPECT_GE(elapsed.elapsed(), 270);
    EXPECT_EQ(TarvoApiOptions{}.stampWaitStep, 250ms);
    EXPECT_EQ(TarvoApiOptions{}.requestTimeout, 35s);

    // A failing fetch ends the wait with its own error.
    server.clearRequests();
    server.on(
        "GET", "sales/31/voucher",
        std::vector<FakeResponse>{FakeResponse::data(boleta(false)),
                                  FakeResponse::json({{"message", "Venta no encontrada"}}, 404)});
    const auto notFound = apiFailure(api.fetchSaleVoucherForPrint(31));
    ASSERT_TRUE(notFound);
    EXPECT_EQ(notFound->message(), "Venta no encontrada");
    EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(SalesTest, OfflineSyncSendsQueuedSalesAndQuotationsAndReadsConfirmations) {
    const auto item = [](const char* type, const char* uuid) {
        PendingOfflineItem pending;
        pending.type = QString::fromUtf8(type);
        pending.clientUuid = QString::fromUtf8(uuid);
        pending.payload = {{"client_uuid", uuid}, {"items", Json::array()}};
        return pending;
    };
    server.on(
        "POST", "offline/sync",
        FakeResponse::data({{"sales",
                             {{{"client_uuid", "s-1"}, {"created", true}},
                              {{"client_uuid", "s-2"}, {"created", false}}}},
                            {"quotations", {{{"client_uuid", "q-1"}, {"status", "SYNCED"}}}}}));
    const OfflineSyncResult result =
        awaitTask(api.syncOffline({item("sale", "s-1"), item("quotation", "q-1"),
                                   item("refund", "r-1"), item("sale", "s-2")}));
    EXPECT_EQ(result.syncedClientUuids, (QSet<QString>{"s-1", "q-1"}));
    EXPECT_EQ(server.lastRequest().body,
              R"({"sales":[{"client_uuid":"s-1","items":[]},{"client_uuid":"s-2","items":[]}],)"
              R"("quotations":[{"client_uuid":"q-1","items":[]}]})");

    // Without "data" the whole reply is read.
    server.on("POST", "offline/sync",
              FakeResponse::json({{"results", {{{"client_uuid", "s-9"}, {"idempotent", "1"}}}}}));
    EXPECT_EQ(awaitTask(api.syncOffline({item("sale", "s-9")})).syncedClientUuids,
              (QSet<QString>{"s-9"}));

    server.on("POST", "offline/sync",
              FakeResponse::json({{"success", false}, {"message", "Error"}}));
    EXPECT_TRUE(apiFailure(api.syncOffline({item("sale", "s-9")})));
}

TEST_F(SalesTest, HistoryListsAskForTheFirstPageOfTwentyFive) {
    server.on("GET", "sales", FakeResponse::data({{{"id", 3}}, {{"id", 2}}}));
    server.on("GET", "quotations", FakeResponse::data({{{"id", 9}, {"customer_name", " "}}}));
    const auto sales = awaitTask(api.fetchSales());
    ASSERT_EQ(sales.size(), 2u);
    EXPECT_EQ(sales[0].id, 3);
    EXPECT_EQ(server.lastRequest().query, "page=1&per_page=25");
    const auto quotations = awaitTask(api.fetchQuotations());
    ASSERT_EQ(quotations.size(), 1u);
    EXPECT_EQ(quotations[0].customerLabel(), "Sin cliente");
    EXPECT_EQ(server.lastRequest().query, "page=1&per_page=25");
}

}  // namespace
}  // namespace tarvo
