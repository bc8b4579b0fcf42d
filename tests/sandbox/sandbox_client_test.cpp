// The sandbox against the POS client's own code: its replies read with the client's records and
// voucher reader, bodies built from the client's cart lines, and each fault switch seen through
// the client's transport as the failure a cashier would meet.

#include "sandbox_fixture.h"

#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/customer_info.h"
#include "backend/offline_records.h"
#include "backend/restaurant_records.h"
#include "backend/sales_records.h"
#include "backend/tarvo_api.h"
#include "backend/voucher_payload.h"
#include "support/wait_for.h"

namespace tarvo::testing {
namespace {

// Each test gets a running sandbox and a catalogue already read through the client's Product
// records. As a result, productNamed works from the first line of every test body, and the tests
// talk to the server through the fixture's get, post and server.
class SandboxClientTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        // The base SetUp runs first, and the server starts before the first request. The catalogue
        // read on the next line needs a server that answers.
        start();
        // One page of up to 250 products, sorted by name. The first test asserts there are 80
        // products, so this single page holds the whole catalogue. Any product beyond the first
        // page would be missing, and productNamed would throw for it.
        const Reply page = get("api/v1/products?page=1&per_page=250&sort=name&direction=asc");
        for (const auto& json : page.data()) catalogue.push_back(Product::fromJson(json));
    }

    // Finds a product by linear search on its exact name and returns the first match. A missing
    // name throws instead of returning a placeholder, so a renamed product fails the test at the
    // lookup rather than posting a wrong id.
    const Product& productNamed(const QString& name) const {
        for (const auto& product : catalogue) {
            if (product.name == name) return product;
        }
        throw std::runtime_error("missing product " + name.toStdString());
    }

    // A retail sale body the way the checkout builds it from the cart.
    static Json cartSale(const QString& uuid, const QString& voucherType,
                         const std::vector<CartItem>& cart, const std::string& method) {
        // Builds the checkout's sale body. It always uses warehouse 1, and amount_paid is the raw
        // sum of the line amounts. For the boleta test's cart, 2 x 2300 + 0.35 x 2490 + 1500 gives
        // 6971.5 sent. The voucher later shows 6972.
        Json body = Json::object();
        body["client_uuid"] = uuid.toStdString();
        body["warehouse_id"] = 1;
        body["payment_method"] = method;
        body["voucher_type"] = voucherType.toStdString();
        double total = 0;
        // The sum is not rounded here, so fractional weighted lines reach the server as they are.
        for (const auto& line : cart) total += line.lineAmount();
        body["amount_paid"] = total;
        body["items"] = Json::array();
        for (const auto& line : cart) body["items"].push_back(line.toApiJson(true));
        return body;
    }

    std::vector<Product> catalogue;
};

TEST_F(SandboxClientTest, CatalogueAndSettingsReadIntoTheClientsRecords) {
    const SystemSettings settings = SystemSettings::fromJson(get("api/v1/settings").data());
    EXPECT_EQ(settings.taxRate, 19);
    EXPECT_EQ(settings.voucherEnabledTypes.size(), 3u);
    EXPECT_TRUE(settings.quotationsEnabled);
    EXPECT_TRUE(settings.pricesIncludeIva());
    EXPECT_FALSE(settings.productsAsTable());

    const VoucherSettings voucher =
        VoucherSettings::fromJson(get("api/v1/settings/voucher").data());
    EXPECT_EQ(voucher.title, "Cafe El Copihue");
    EXPECT_EQ(voucher.rut, "76.543.210-3");
    EXPECT_TRUE(voucher.autoPrint);
    EXPECT_EQ(voucher.addressLine(), "Av. Providencia 1234, local 5, Providencia, Santiago");

    // Asserting the count here, before any lookup, shows that the single page from SetUp really
    // held every product.
    ASSERT_EQ(catalogue.size(), 80u);
    const Product& bread = productNamed(QStringLiteral("Marraqueta (kg)"));
    EXPECT_TRUE(bread.isWeighted);
    EXPECT_EQ(bread.weightStepGrams, 50);
    EXPECT_EQ(bread.categoryName, "Panaderia y fiambreria");
    EXPECT_TRUE(bread.imageUrl.has_value());
    // At least 60 of the 80 products must carry a barcode.
    EXPECT_GE(std::count_if(catalogue.begin(), catalogue.end(),
                            [](const Product& p) { return p.barcode.has_value(); }),
              60);

    // Each isMain adds one through the bool-to-int conversion, so the count is the number of main
    // warehouses. Exactly one is expected.
    int main = 0;
    const Reply warehouses = get("api/v1/warehouses");
    for (const auto& json : warehouses.data()) main += Warehouse::fromJson(json).isMain;
    EXPECT_EQ(main, 1);
}

TEST_F(SandboxClientTest, ASaleBuiltFromTheCartPrintsAsAStampedBoleta) {
    // The cart mixes a unit product, a weighted product at 0.35 kg and a free-sale line with no
    // catalogue product. Each kind must reach the voucher.
    const std::vector<CartItem> cart{
        {productNamed(QStringLiteral("Café americano")), 2},
        {productNamed(QStringLiteral("Marraqueta (kg)")), 0.35},
        {Product::freeSale(QStringLiteral("Servicio de mesa"), 1500), 1},
    };
    const Reply reply =
        post("api/v1/sales", cartSale("cart-boleta", "boleta", cart, "tarjeta_debito"));
    ASSERT_EQ(reply.status, 201) << reply.body;
    const Sale sale = Sale::fromJson(reply.data());
    EXPECT_EQ(sale.dteType, 39);
    // For an electronic boleta, the number the client shows is the DTE folio itself.
    EXPECT_EQ(sale.voucherNumberLabel(), sale.dteFolio);
    ASSERT_TRUE(sale.voucher.has_value());

    const VoucherPayload payload = VoucherPayload::fromJson(*sale.voucher);
    EXPECT_EQ(payload.kind, VoucherDocumentKind::ticket);
    EXPECT_TRUE(payload.isElectronic());
    EXPECT_EQ(payload.title, "BOLETA ELECTRONICA");
    EXPECT_EQ(payload.number, sale.dteFolio);
    EXPECT_EQ(payload.folio, sale.dteFolio);
    EXPECT_EQ(payload.issuerName, "Cafe El Copihue");
    EXPECT_EQ(payload.issuerRut, "76.543.210-3");
    ASSERT_EQ(payload.items.size(), 3u);
    // The weighted quantity prints with three decimals and its unit, so 0.35 becomes "0.350 kg".
    EXPECT_EQ(payload.items[1].quantityLabel, "0.350 kg");
    EXPECT_EQ(payload.items[2].name, "Servicio de mesa");
    // 2 x 2300 + 0.35 kg x 2490 (871.5, rounded) + 1500
    EXPECT_EQ(payload.total, 6972);
    // Net and tax are split by the server. Whatever the split, the two parts must add back to the
    // rounded total without losing a unit.
    EXPECT_EQ(*payload.net + *payload.tax, 6972);
    ASSERT_EQ(payload.payments.size(), 1u);
    EXPECT_EQ(payload.payments[0].method, "tarjeta_debito");
    EXPECT_TRUE(payload.metaLines.contains("CAJERO: Camila Rojas"));
    EXPECT_FALSE(payload.issueDateLine.isEmpty());
    EXPECT_TRUE(payload.timbre.available);
    EXPECT_EQ(payload.timbre.renderType, "ted_xml");
    // Reading the timbre from the whole reply must give the same result as reading it from the
    // sale's voucher. The two reading paths agree.
    EXPECT_EQ(DteTimbre::fromVoucher(reply.json), payload.timbre);

    // Before its delay the same kind of document is electronic but unstamped, so the client
    // waits for it.
    server->setStampDelay(std::chrono::minutes(5));
    const Reply pending =
        post("api/v1/sales", cartSale("cart-pending", "boleta", cart, "efectivo"));
    // The voucher is read straight from the reply data, without going through Sale.
    const VoucherPayload unstamped = VoucherPayload::fromJson(pending.data()["voucher"]);
    EXPECT_TRUE(unstamped.isElectronic());
    EXPECT_FALSE(unstamped.timbre.available);

    // A comprobante gives a plain receipt that is not electronic, whatever stamp delay is still
    // set.
    const Reply receipt =
        post("api/v1/sales", cartSale("cart-receipt", "comprobante", cart, "efectivo"));
    const VoucherPayload plain =
        VoucherPayload::fromJson(Sale::fromJson(receipt.data()).voucher.value());
    EXPECT_EQ(plain.kind, VoucherDocumentKind::receipt);
    EXPECT_FALSE(plain.isElectronic());
}

TEST_F(SandboxClientTest, AFacturaCarriesTheReceiverTheCheckoutCollected) {
    CustomerFiscalInfo customer;
    customer.rut = QStringLiteral("76.123.456-0");
    customer.businessName = QStringLiteral("Comercial Los Andes SpA");
    customer.giro = QStringLiteral("Comercio");
    customer.address = QStringLiteral("Av. Matta 100");
    customer.commune = QStringLiteral("Santiago");
    Json body = cartSale("factura", "factura",
                         {{productNamed(QStringLiteral("Lomo a lo pobre")), 1}}, "transferencia");
    // Copies the body key by key. The customer's fiscal fields are merged once, when the loop
    // reaches "items", and any body key assigned after that overwrites a customer key of the same
    // name. cartSale always writes "items", so the customer fields are never skipped.
    Json merged = Json::object();
    for (const auto& [key, value] : body.items()) {
        if (key == "items") merged.update(customer.toApiJson());
        merged[key] = value;
    }
    const Reply reply = post("api/v1/sales", merged);
    ASSERT_EQ(reply.status, 201) << reply.body;
    const VoucherPayload payload = VoucherPayload::fromJson(reply.data()["voucher"]);
    EXPECT_EQ(payload.kind, VoucherDocumentKind::invoice);
    // The RUT is sent with dots, "76.123.456-0", but the receiver line shows it as "76123456-0".
    EXPECT_TRUE(payload.receiverLines.contains("R.U.T. receptor: 76123456-0"));
    EXPECT_TRUE(payload.receiverLines.contains("Receptor: Comercial Los Andes SpA"));
}

TEST_F(SandboxClientTest, SyncRepliesConfirmExactlyTheRecordedDocuments) {
    const std::vector<CartItem> cart{{productNamed(QStringLiteral("Cortado")), 1}};
    Json broken = cartSale("offline-broken", "comprobante", cart, "efectivo");
    // A quantity of 0 makes only this sale invalid. The batch as a whole still succeeds, and only
    // the two valid uuids are confirmed.
    broken["items"][0]["quantity"] = 0;
    const Json body{
        {"sales", Json::array({cartSale("offline-1", "comprobante", cart, "efectivo"),
                               cartSale("offline-2", "comprobante", cart, "efectivo"), broken})},
        {"quotations", Json::array()}};
    const Reply reply = post("api/v1/offline/sync", body);
    ASSERT_TRUE(reply.succeeded());
    const OfflineSyncResult result = OfflineSyncResult::fromJson(reply.data());
    EXPECT_EQ(result.syncedClientUuids,
              (QSet<QString>{QStringLiteral("offline-1"), QStringLiteral("offline-2")}));
    // Posting the same batch again still confirms the two recorded sales, no more.
    EXPECT_EQ(OfflineSyncResult::fromJson(post("api/v1/offline/sync", body).data())
                  .syncedClientUuids.size(),
              2);
}

TEST_F(SandboxClientTest, RestaurantRepliesReadIntoTheTablesScreensRecords) {
    // The opening amount of 15000 comes back later. The expected cash in the drawer is this amount
    // plus the table's cash sale.
    post("api/v1/cash-register/open",
         Json{{"warehouse_id", 1}, {"opening_amount", 15000.0}, {"client_uuid", "caja"}});
    post("api/v1/dining-tables/5/open", Json::object());
    const Reply added =
        post("api/v1/dining-tables/5/items/product",
             Json{{"product_id", productNamed(QStringLiteral("Pastel de choclo")).id},
                  {"quantity", 2.0}});
    const TableOrder order = TableOrder::fromJson(added.data()["order"]);
    EXPECT_EQ(order.amountDue(), 19000);
    EXPECT_EQ(order.items.at(0).quantityDisplay, "2");

    const RestaurantPosContext context =
        RestaurantPosContext::fromJson(get("api/v1/pos/context").data());
    ASSERT_TRUE(context.cashRegister.has_value());
    EXPECT_TRUE(context.cashRegister->isOpen());
    EXPECT_EQ(context.cashRegister->openingAmount, 15000);
    EXPECT_EQ(context.warehouseName, "Casa Matriz");
    EXPECT_EQ(context.paymentMethods.size(), 5u);
    EXPECT_EQ(context.voucherTypes.size(), 3u);
    EXPECT_EQ(context.tipOptions.back().value, "custom");
    EXPECT_FALSE(context.tipOptions.back().percent.has_value());
    // The one table opened above is the only active one.
    EXPECT_EQ(context.activeCount, 1);

    std::vector<RestaurantTable> tables;
    const Reply list = get("api/v1/dining-tables");
    for (const auto& json : list.data()) {
        tables.push_back(RestaurantTable::fromJson(json));
    }
    ASSERT_EQ(tables.size(), 12u);
    // Index 4 of the list is expected to be table 5, the one opened above, so this relies on the
    // list coming in table order.
    EXPECT_TRUE(tables[4].isOccupied);
    EXPECT_EQ(tables[4].total(), 19000);
    EXPECT_EQ(tables[11].zone, "Terraza");

    // Cash of 20000 is received against a payment line of 19000. The voucher therefore shows 1000
    // of change.
    const Json checkout{
        {"client_uuid", "mesa-5"},
        {"voucher_type", "boleta"},
        {"payment_method", "efectivo"},
        {"amount_paid", 20000.0},
        {"amount_received", 20000.0},
        {"cash_received", 20000.0},
        {"tip_amount", 0.0},
        {"payments",
         Json::array(
             {Json{{"method", "efectivo"}, {"amount", 19000.0}, {"amount_received", 20000.0}}})}};
    const Reply paid = post("api/v1/dining-tables/5/checkout", checkout);
    ASSERT_EQ(paid.status, 201) << paid.body;
    const DiningCheckoutResponse response = DiningCheckoutResponse::fromJson(paid.json);
    EXPECT_EQ(response.saleId, paid.data()["sale_id"].get<std::int64_t>());
    EXPECT_TRUE(response.shouldAutoPrint());
    EXPECT_EQ(response.ticketLabel(),
              QString::fromStdString(paid.data()["sale"]["voucher_number"]));
    const VoucherPayload payload = VoucherPayload::fromJson(*response.voucher);
    EXPECT_EQ(payload.change, 1000);
    EXPECT_EQ(payload.amountReceived, 20000);

    const auto session =
        CashRegisterSession::fromContainer(get("api/v1/pos/context").data()["cash_register"]);
    ASSERT_TRUE(session.has_value());
    EXPECT_EQ(session->grossCash, 19000);
    // Expected cash is 15000 opening + 19000 gross cash = 34000. The 1000 handed back as change is
    // not counted.
    EXPECT_EQ(session->expectedCash, 34000);
}

TEST_F(SandboxClientTest, TheClientsTransportSeesEachFaultAsItsOwnFailure) {
    const QString url = QString::fromStdString(server->baseUrl());
    // Logs in through the client itself, without a token. The session it returns supplies the
    // token for the API object used below.
    const StoredSession session = awaitTask(TarvoApi(url).login(
        QString::fromStdString(options.demoEmail), QString::fromStdString(options.demoPassword)));
    EXPECT_EQ(session.userName, "Camila Rojas");
    TarvoApiOptions quick;
    // The 1500 ms time-out is below the 4000 ms latency of the "too slow" case, so that case ends
    // as a time-out before any reply arrives.
    quick.requestTimeout = std::chrono::milliseconds(1500);
    const TarvoApi api(url, session.token, quick);

    // A request the way every operation runs it: send, decode, check.
    const auto call = [&](QString path, std::optional<Json> body = std::nullopt) {
        const ApiReply reply =
            body ? awaitTask(api.post(path, true, body)) : awaitTask(api.get(path, true));
        const Json decoded = TarvoApi::decode(reply);
        TarvoApi::ensureSuccess(reply, decoded);
        return decoded;
    };
    EXPECT_NO_THROW(awaitTask(api.ping()));
    EXPECT_EQ(call(QStringLiteral("settings"))["data"]["quotations_enabled"], true);

    // A status of nullopt means no HTTP reply was received. The loop then expects a connection
    // issue, while every case with a status must not count as one.
    struct Case {
        const char* name;
        std::function<void(sandbox::Faults&)> set;
        std::optional<int> status;
        QString message;
    };
    const QString noJson = QStringLiteral("El servidor no respondio con JSON valido.");
    const std::vector<Case> cases{
        {"refused", [](sandbox::Faults& f) { f.refuseConnections = true; }, std::nullopt,
         ApiException::connectionFailureMessage()},
        {"too slow", [](sandbox::Faults& f) { f.latencyMs = 4000; }, std::nullopt,
         ApiException::connectionFailureMessage()},
        {"bad gateway", [](sandbox::Faults& f) { f.badGateway = true; }, 502, noJson},
        {"malformed", [](sandbox::Faults& f) { f.malformedJson = true; }, 200, noJson},
        {"server error", [](sandbox::Faults& f) { f.serverError = true; }, 500,
         QStringLiteral("Error interno del servidor.")},
        {"success false", [](sandbox::Faults& f) { f.successFalse = true; }, 200,
         QStringLiteral("El servidor rechazo la operacion. Intenta nuevamente.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a default Faults with only its own switch set, so the cases never
        // combine.
        sandbox::Faults faults;
        c.set(faults);
        server->setFaults(faults);
        try {
            call(QStringLiteral("settings"));
            // ADD_FAILURE does not stop the test, so the faults are still reset and the remaining
            // cases still run.
            ADD_FAILURE() << "no failure";
        } catch (const ApiException& error) {
            EXPECT_EQ(error.statusCode(), c.status);
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(error.isConnectionIssue(), !c.status.has_value());
        }
        // Clears the faults so that the next case, and the requests after the loop, reach a
        // healthy server.
        server->setFaults(sandbox::Faults{});
    }

    // A rejected body reads as the client's Spanish field message.
    Json sale = saleBody("rejected", "comprobante", 3, 1, 2300);
    // A quantity of 0 is rejected with 422. The client turns the field path items.0.quantity into
    // its Spanish message.
    sale["items"][0]["quantity"] = 0;
    try {
        call(QStringLiteral("sales"), sale);
        ADD_FAILURE() << "no failure";
    } catch (const ApiException& error) {
        EXPECT_EQ(error.statusCode(), 422);
        EXPECT_EQ(error.message(), "El campo items.0.quantity no cumple el minimo requerido.");
    }
}

}  // namespace
}  // namespace tarvo::testing
