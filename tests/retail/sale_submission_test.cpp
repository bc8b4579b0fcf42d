// The counter's checkout against the fake server: the exact sale body, the remembered choices,
// the print chain, the offline queue and the client UUID of a retried sale.

#include "offline/offline_store.h"
#include "printing/print_chain.h"
#include "printing/stamp_fixtures.h"
#include "retail/cart_panel.h"
#include "retail/checkout_dialog.h"
#include "retail/free_sale_price.h"
#include "retail_test_support.h"

#include <QPushButton>
#include <QToolButton>

namespace tarvo::testing {
namespace {

// Shown when a boleta or factura cannot be completed without a connection.
const QString kOnlyReceipt = QStringLiteral(
    "Sin internet solo se permite comprobante. Boleta y factura requieren conexion.");
// Shown once a receipt has been stored in the offline queue.
const QString kQueued = QStringLiteral("Venta offline guardada. Pendiente de sincronizar.");

// Success envelope for a recorded sale. The total is always 1190, whatever the cart holds.
Json saleReply(std::int64_t id, const std::string& number) {
    return {{"success", true},
            {"message", "Venta registrada."},
            {"data", {{"id", id}, {"voucher_number", number}, {"total", 1190}}}};
}

// A comprobante voucher with one Cafe line. It needs no stamp, so it can be printed as soon as it
// is fetched.
Json receiptVoucher(const std::string& number) {
    return {{"document", {{"type", "comprobante"}, {"title", "COMPROBANTE"}, {"number", number}}},
            {"items", Json::array({{{"name", "Cafe"}, {"quantity", 1}, {"total", 1190}}})},
            {"totals", {{"total", 1190}}}};
}

// A boleta whose SII stamp never arrives.
Json unstampedBoleta() {
    // The dte timbre is null, which the counter treats as a stamp not yet issued.
    return {{"document", {{"type", "boleta"}, {"title", "BOLETA ELECTRONICA"}}},
            {"dte", {{"type", 39}, {"folio", "77"}, {"timbre", nullptr}}},
            {"totals", {{"total", 1190}}}};
}

// The same boleta once the SII has stamped it.
Json stampedBoleta() {
    // Starts from the unstamped boleta and replaces only timbre, so the two differ in nothing
    // else.
    Json voucher = unstampedBoleta();
    voucher["dte"]["timbre"] = {{"ted_xml", toStd(sampleTed())}};
    return voucher;
}

// Cash comprobante. Auto-print is off unless asked for, so most tests create no print job.
CheckoutOptions cashReceipt(double paid, bool autoPrint = false) {
    return CheckoutOptions{PaymentMethod::cash, VoucherType::receipt, autoPrint, paid,
                           std::nullopt};
}

// Debit boleta without auto-print and without receiver data.
CheckoutOptions boleta(double paid) {
    return CheckoutOptions{PaymentMethod::debit, VoucherType::ticket, false, paid, std::nullopt};
}

// Fiscal receiver data for a factura; the last two fields are left empty.
CustomerFiscalInfo receiver() {
    return CustomerFiscalInfo{QStringLiteral("76111222-3"),
                              QStringLiteral("Comercial Sur"),
                              QStringLiteral("Almacen"),
                              QStringLiteral("Colon 1"),
                              QStringLiteral("Temuco"),
                              std::nullopt,
                              std::nullopt};
}

std::string clientUuidOf(const RecordedRequest& request) {
    return request.json().at("client_uuid").get<std::string>();
}

class SaleSubmissionTest : public RetailStateTest {
protected:
    // Serves two products: Cafe (id 7) at 1190 and the weighted Queso (id 8) at 11900. The
    // settings default to a tax rate of 19.
    void serveCafe(Json settings = Json{{"tax_rate", 19}}) {
        serveShop(Json::array({productJson(7, "Cafe", 1190), weightedJson(8, "Queso", 11900, 250)}),
                  Json::array(), std::move(settings));
    }

    // Looks a product up by id in the loaded catalogue; the EXPECT reports which id was missing.
    const Product& product(PosScreenState& state, std::int64_t id) {
        const auto& all = state.allProducts();
        const auto found =
            std::find_if(all.begin(), all.end(), [id](const Product& p) { return p.id == id; });
        EXPECT_NE(found, all.end()) << id;
        return *found;
    }

    // The sales and documents stored offline for this account's URL.
    std::vector<PendingOfflineItem> queued(PosScreenState& state) {
        return state.offlineStore().readPending(server.accountUrl());
    }

    // Waits up to 15 seconds for the print chain to empty.
    static void waitForPrints(PosScreenState& state) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return state.printChain().pending() == 0; }, 15000));
    }
};

TEST_F(SaleSubmissionTest, SendsTheSaleBodyExactly) {
    struct Case {
        const char* name;
        Json settings;
        bool warehouses;
        bool invoice;
        // The replace below swaps "UUID" for the client UUID the POST actually carried. The body
        // is then compared byte for byte, so key order and number formatting matter.
        std::string expected;  // "UUID" stands for the attempt's client UUID
    };
    // With IVA excluded, each price is divided by 1.19: 1190 becomes 1000, 2380 becomes 2000 and
    // 11900 becomes 10000. The factura sends gross prices, and its amount paid is the cart total:
    // 2×1190 + 2380 + 0.75×11900 = 13685.
    const Case cases[] = {
        {"free sale, weighted line, IVA excluded, no warehouses",
         {{"tax_rate", 19}, {"show_iva", "excluded"}},
         false,
         false,
         R"({"client_uuid":"UUID","warehouse_id":1,"payment_method":"efectivo",)"
         R"("voucher_type":"comprobante","amount_paid":20000.0,"items":[)"
         R"({"product_id":7,"quantity":2,"price":1000.0,"discount":0},)"
         R"({"product_id":null,"product_name":"Servicio","quantity":1,"price":2000.0,"discount":0},)"
         R"({"product_id":8,"quantity":0.75,"weight_unit":"kg","price":10000.0,"discount":0}]})"},
        {"factura with its receiver, prices with IVA, the main warehouse",
         {{"tax_rate", 19}},
         true,
         true,
         R"({"client_uuid":"UUID","warehouse_id":4,"payment_method":"tarjeta_credito",)"
         R"("voucher_type":"factura","amount_paid":13685.0,"customer_rut":"76111222-3",)"
         R"("customer_name":"Comercial Sur","customer_giro":"Almacen",)"
         R"("customer_address":"Colon 1","customer_commune":"Temuco","items":[)"
         R"({"product_id":7,"quantity":2,"price":1190.0,"discount":0},)"
         R"({"product_id":null,"product_name":"Servicio","quantity":1,"price":2380.0,"discount":0},)"
         R"({"product_id":8,"quantity":0.75,"weight_unit":"kg","price":11900.0,"discount":0}]})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveCafe(c.settings);
        // An empty warehouse list produces warehouse_id 1 in the body; the other case keeps the
        // warehouses serveShop provides and sends 4.
        if (!c.warehouses) server.on("GET", "warehouses", FakeResponse::data(Json::array()));
        server.on("POST", "sales", FakeResponse::json(saleReply(41, "C-41"), 201));
        // Drops the catalogue requests so only this case's POST is counted.
        server.clearRequests();
        auto state = loadedState();
        state->addProduct(product(*state, 7));
        // A second Cafe becomes quantity 2 on the same line, which is why the cart ends up with
        // three lines.
        state->addProduct(product(*state, 7));
        state->addProduct(Product::freeSale(QStringLiteral("Servicio"), 2380, clock));
        state->addProduct(product(*state, 8));
        // Sets the last line, Queso, to 0.75, which is sent with weight_unit "kg".
        state->setQuantity(state->cart().back(), 0.75);
        ASSERT_EQ(state->cart().size(), 3u);

        CheckoutOptions options = cashReceipt(20000);
        // Credit maps to "tarjeta_credito" in the body, and the factura adds the receiver's
        // customer_* fields.
        if (c.invoice) {
            options = CheckoutOptions{PaymentMethod::credit, VoucherType::invoice, false,
                                      state->cartTotal(), receiver()};
        }
        awaitTask(state->submitSale(options));

        const auto posts = server.requestsTo("POST", "sales");
        ASSERT_EQ(posts.size(), 1u);
        std::string expected = c.expected;
        expected.replace(expected.find("UUID"), 4, clientUuidOf(posts[0]));
        EXPECT_EQ(posts[0].body, expected);
        EXPECT_TRUE(state->cart().empty());
    }
}

TEST_F(SaleSubmissionTest, RecordedSaleRemembersTheChoicesAndAFacturaIsOnlyOfferedNextTime) {
    serveCafe();
    // Two queued replies: the first POST gets F-41 and the second gets B-42.
    server.on("POST", "sales",
              std::vector<FakeResponse>{FakeResponse::json(saleReply(41, "F-41"), 201),
                                        FakeResponse::json(saleReply(42, "B-42"), 201)});
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openCheckout();
    ASSERT_TRUE(state->checkoutOpen());

    awaitTask(state->submitSale(
        CheckoutOptions{PaymentMethod::credit, VoucherType::invoice, false, 1190, receiver()}));
    EXPECT_TRUE(state->cart().empty());
    EXPECT_FALSE(state->checkoutOpen());
    EXPECT_FALSE(state->submittingSale());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Venta registrada F-41."));
    // Auto-print was off, so recording the sale queued no print job.
    EXPECT_EQ(state->printChain().pending(), 0);  // no auto-print, no job

    state->addProduct(product(*state, 7));
    // Checkout inputs for the next sale, read from what the recorded factura left behind.
    const CheckoutInputs next = state->checkoutInputs();
    EXPECT_EQ(next.paymentMethod, PaymentMethod::credit);
    // The next checkout starts on the first document that is not a factura; the last company
    // is offered, never filled in.
    EXPECT_EQ(next.voucherType, VoucherType::receipt);
    // The remembered auto-print choice stays off.
    EXPECT_FALSE(next.autoPrint);
    EXPECT_EQ(next.offeredCustomer, receiver());
    // The form's receiver fields are those of an empty receiver, even though a customer is
    // offered.
    EXPECT_EQ(CheckoutForm(next).receiverTexts(), ReceiverTexts::of(std::nullopt));

    // A boleta carries no receiver and leaves the remembered one alone.
    awaitTask(state->submitSale(boleta(1190)));
    // The boleta becomes the remembered document type, but the remembered factura customer is
    // unchanged.
    EXPECT_EQ(state->lastVoucherType(), VoucherType::ticket);
    EXPECT_EQ(state->lastInvoiceCustomer(), receiver());
}

TEST_F(SaleSubmissionTest, TwoQuickSalesPrintInOrderEvenWhenTheFirstFails) {
    // A 20 ms wait step keeps the six stamp attempts on sale 41 short.
    stampWaitStep = std::chrono::milliseconds(20);
    noticeMilliseconds = 60000;
    serveCafe();
    server.on("POST", "sales",
              std::vector<FakeResponse>{FakeResponse::json(saleReply(41, "B-41"), 201),
                                        FakeResponse::json(saleReply(42, "C-42"), 201)});
    // Sale 41's voucher is never stamped, so its print can only fail.
    server.on("GET", "sales/41/voucher", FakeResponse::data(unstampedBoleta()));
    server.on("GET", "sales/42/voucher", FakeResponse::data(receiptVoucher("C-42")));
    auto state = loadedState();
    CheckoutOptions printed = boleta(1190);
    printed.autoPrint = true;

    // The job count is taken here, so only jobs created by these two sales are counted.
    const auto jobsBefore = printerBackend->jobs().size();
    state->addProduct(product(*state, 7));
    awaitTask(state->submitSale(printed));
    state->addProduct(product(*state, 7));
    awaitTask(state->submitSale(cashReceipt(2000, true)));
    waitForPrints(*state);

    // Collects the voucher fetches in the order they were made; rfind(..., 0) == 0 is a prefix
    // test.
    std::vector<std::string> voucherFetches;
    for (const RecordedRequest& request : server.requests())
        if (request.method == "GET" && request.path.rfind("/api/v1/sales/", 0) == 0 &&
            request.path.ends_with("/voucher"))
            voucherFetches.push_back(request.path);
    std::string fetchList;
    for (const auto& path : voucherFetches) fetchList += path + " ";
    // All six fetches for 41 come before the one for 42. The second print waits for the first to
    // give up, even though 42 needs no stamp.
    ASSERT_EQ(voucherFetches.size(), 7u) << fetchList;  // six stamp attempts for 41, then 42
    for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(voucherFetches[i], "/api/v1/sales/41/voucher");
    EXPECT_EQ(voucherFetches[6], "/api/v1/sales/42/voucher");

    const auto& jobs = printerBackend->jobs();
    // Only C-42 reached the printer; the unstamped boleta produced no job.
    ASSERT_EQ(jobs.size(), jobsBefore + 1);
    EXPECT_EQ(jobs.back().jobId, QStringLiteral("C-42"));
    ASSERT_TRUE(state->cartNotice());
    // The first sale's print failure is the notice left on screen, even though the second sale
    // printed after it.
    EXPECT_EQ(*state->cartNotice(), QStringLiteral("Venta registrada, pero no se imprimio: El "
                                                   "documento electronico aun no tiene timbre "
                                                   "SII. Reintenta la impresion desde Ventas."));
}

// A printer that refuses at once: an idle queue runs the job before the sale's own notice could
// follow it, and the failure must be the notice left on screen, online and offline.
TEST_F(SaleSubmissionTest, APrintThatFailsAtOnceLeavesItsNoticeOnScreen) {
    // A 60-second notice time ensures a notice missing from the screen comes from the order of
    // updates, not from expiry.
    noticeMilliseconds = 60000;
    serveCafe();
    Json reply = saleReply(43, "C-43");
    // Because the voucher comes inside the sale reply, the print can start at once, with no fetch
    // in between.
    reply["data"]["voucher"] = receiptVoucher("C-43");  // nothing more to fetch before printing
    server.on("POST", "sales", FakeResponse::json(reply, 201));
    const QString refused = QStringLiteral("La impresora no tiene papel.");

    auto online = loadedState();
    printerBackend->failWith(refused);
    online->addProduct(product(*online, 7));
    awaitTask(online->submitSale(cashReceipt(2000, true)));
    waitForPrints(*online);
    // The refused attempt is still recorded as a job by the backend.
    ASSERT_EQ(printerBackend->jobs().size(), 1u);
    EXPECT_EQ(online->cartNotice(),
              QStringLiteral("Venta registrada, pero no se imprimio: ") + refused);
    EXPECT_EQ(online->cartNoticeColor(), notice::error);

    // Stopping the server makes the next loaded state start offline, working from the snapshot the
    // online state left behind.
    server.stop();
    auto offline = loadedState();
    ASSERT_TRUE(offline->offline());
    printerBackend->failWith(refused);
    offline->addProduct(product(*offline, 7));
    awaitTask(offline->submitSale(cashReceipt(2000, true)));
    waitForPrints(*offline);
    ASSERT_EQ(printerBackend->jobs().size(), 1u);
    // The sale is queued even though its provisional receipt failed to print.
    EXPECT_EQ(queued(*offline).size(), 1u);
    EXPECT_EQ(offline->cartNotice(),
              QStringLiteral("Venta offline guardada, pero no se pudo imprimir."));
    EXPECT_EQ(offline->cartNoticeColor(), notice::error);
}

// Logging out releases the screens and the till; receipts already queued still print: the boleta
// waiting for its stamp and the receipt behind it.
TEST_F(SaleSubmissionTest, ReceiptsQueuedBeforeTheSessionEndsStillPrint) {
    // Sale 41 is stamped only on its third voucher fetch; sale 42 is a plain comprobante.
    serveCafe();
    server.on("POST", "sales",
              std::vector<FakeResponse>{FakeResponse::json(saleReply(41, "B-41"), 201),
                                        FakeResponse::json(saleReply(42, "C-42"), 201)});
    server.on("GET", "sales/41/voucher",
              std::vector<FakeResponse>{FakeResponse::data(unstampedBoleta()),
                                        FakeResponse::data(unstampedBoleta()),
                                        FakeResponse::data(stampedBoleta())});
    server.on("GET", "sales/42/voucher", FakeResponse::data(receiptVoucher("C-42")));
    auto backend = std::make_unique<RecordingPrinterBackend>();
    // A raw pointer kept for reading jobs. The VoucherPrinter owns the backend, and options still
    // holds a shared pointer to that printer after the till is gone.
    const RecordingPrinterBackend* paper = backend.get();
    TestTillOptions options;
    options.api.stampWaitStep = std::chrono::milliseconds(100);
    // The printer outlives the session here only so the test can read what reached it.
    options.printer = std::make_shared<VoucherPrinter>(std::move(backend), clock);
    // This till is built by hand, with its own printer, instead of through loadedState.
    auto till = std::make_unique<TestTill>(server.accountUrl(), preferences, clock, options);
    auto state = std::make_unique<PosScreenState>(till->till());
    awaitTask(state->loadInitialData());
    CheckoutOptions printed = boleta(1190);
    printed.autoPrint = true;
    state->addProduct(product(*state, 7));
    awaitTask(state->submitSale(printed));
    state->addProduct(product(*state, 7));
    awaitTask(state->submitSale(cashReceipt(2000, true)));
    // Both jobs are still pending when the session ends, because the boleta is still waiting for
    // its stamp.
    ASSERT_EQ(state->printChain().pending(), 2);

    // The state is released before the till it refers to.
    state.reset();
    till.reset();
    ASSERT_TRUE(QTest::qWaitFor([&] { return paper->jobs().size() == 2; }, 15000));
    // Three fetches: two unstamped replies, then the stamped one that lets the boleta print.
    EXPECT_EQ(server.requestsTo("GET", "sales/41/voucher").size(), 3u);
    EXPECT_EQ(paper->jobs()[1].jobId, QStringLiteral("C-42"));
    EXPECT_TRUE(paper->jobs()[0].previewText.contains(QStringLiteral("BOLETA")));
}

TEST_F(SaleSubmissionTest, ConnectionLostMidRequestQueuesTheReceiptOnceWithTheAttemptsUuid) {
    // The 3-second reply delay below is far beyond this 300 ms limit, so the request is given up
    // mid-flight.
    requestTimeout = std::chrono::milliseconds(300);
    serveCafe();
    server.on("POST", "sales",
              FakeResponse::json(saleReply(41, "C-41"), 201).delayed(std::chrono::seconds(3)));
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openCheckout();

    awaitTask(state->submitSale(cashReceipt(1190, true)));
    const auto posts = server.requestsTo("POST", "sales");
    ASSERT_EQ(posts.size(), 1u);
    const auto pending = queued(*state);
    ASSERT_EQ(pending.size(), 1u);
    // The queued receipt reuses the UUID the lost POST carried, and its payload is that same body.
    // A later sync can then be matched to a write that may already have landed.
    EXPECT_EQ(pending[0].clientUuid.toStdString(), clientUuidOf(posts[0]));
    EXPECT_EQ(pending[0].payload, posts[0].json());
    EXPECT_TRUE(pending[0].isSale());
    EXPECT_TRUE(state->offline());
    EXPECT_EQ(state->pendingCount(), 1);
    EXPECT_TRUE(state->cart().empty());
    EXPECT_FALSE(state->checkoutOpen());
    EXPECT_FALSE(state->submittingSale());
    EXPECT_EQ(state->cartNotice(), kQueued);

    // The provisional receipt carries the same identifier.
    waitForPrints(*state);
    // The provisional receipt printed once. Its job id is "OFF-" followed by the first 8
    // characters of the queued UUID.
    ASSERT_EQ(printerBackend->jobs().size(), 1u);
    EXPECT_EQ(printerBackend->jobs()[0].jobId,
              QStringLiteral("OFF-") + pending[0].clientUuid.left(8));
}

TEST_F(SaleSubmissionTest, RetryKeepsTheUuidOnlyWhileTheOutcomeIsUnknown) {
    struct Case {
        const char* name;
        FakeResponse firstReply;
        bool sameUuid;
        QString notice;
    };
    // A timeout or a 500 leaves it unknown whether the sale was recorded, so the retry keeps the
    // UUID. A 422 is a clear refusal, so the retry gets a new one.
    const Case cases[] = {
        {"no reply in time",
         FakeResponse::json(saleReply(41, "B-41")).delayed(std::chrono::seconds(3)), true,
         kOnlyReceipt},
        {"server error", FakeResponse::json({{"message", "Error interno."}}, 500), true,
         QStringLiteral("Error interno.")},
        {"refused", FakeResponse::json({{"message", "Stock insuficiente."}}, 422), false,
         QStringLiteral("Stock insuficiente.")},
    };
    // Each first reply either arrives after this limit or is an error, so the second POST always
    // succeeds with B-42.
    requestTimeout = std::chrono::milliseconds(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        serveCafe();
        server.on("POST", "sales",
                  std::vector<FakeResponse>{c.firstReply,
                                            FakeResponse::json(saleReply(42, "B-42"), 201)});
        server.clearRequests();
        auto state = loadedState();
        state->addProduct(product(*state, 7));

        awaitTask(state->submitSale(boleta(1190)));
        EXPECT_EQ(state->cartNotice(), c.notice);
        // The cart is kept in every case, and none of them switches the counter offline.
        EXPECT_EQ(state->cart().size(), 1u);  // kept for the retry
        EXPECT_FALSE(state->submittingSale());
        EXPECT_FALSE(state->offline());
        awaitTask(state->submitSale(boleta(1190)));
        EXPECT_TRUE(state->cart().empty());

        const auto posts = server.requestsTo("POST", "sales");
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_EQ(clientUuidOf(posts[0]) == clientUuidOf(posts[1]), c.sameUuid);
        // Nothing is queued: a boleta never enters the offline queue.
        EXPECT_TRUE(queued(*state).empty());
    }
}

TEST_F(SaleSubmissionTest, OfflineCounterQueuesOnlyReceiptsAndADoubleTapQueuesOne) {
    serveCafe();
    // This first state fetches the catalogue while the server is up; the state that starts offline
    // afterwards works from it.
    loadedState();  // the snapshot the offline counter works from
    server.stop();
    auto state = loadedState();
    ASSERT_TRUE(state->offline());
    state->addProduct(product(*state, 7));

    // A boleta is refused offline and nothing is queued.
    awaitTask(state->submitSale(boleta(1190)));
    EXPECT_EQ(state->cartNotice(), kOnlyReceipt);
    EXPECT_EQ(state->cart().size(), 1u);
    EXPECT_TRUE(queued(*state).empty());

    // Both submissions start before either is awaited, like a double tap on the button. Only one
    // receipt may enter the queue.
    auto first = state->submitSale(cashReceipt(1190));
    auto second = state->submitSale(cashReceipt(1190));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(queued(*state).size(), 1u);
    EXPECT_EQ(state->pendingCount(), 1);
    EXPECT_TRUE(state->cart().empty());
    EXPECT_EQ(state->cartNotice(), kQueued);
    EXPECT_FALSE(state->submittingSale());
    // Queuing offline must not end the session.
    EXPECT_EQ(logouts, 0);
}

TEST_F(SaleSubmissionTest, ExpiredOfflineWindowEndsTheSessionWithoutQueuing) {
    serveCafe();
    loadedState();
    server.stop();
    auto state = loadedState();
    ASSERT_TRUE(state->offline());
    state->addProduct(product(*state, 7));
    // The clock moves one microsecond past 48 hours of offline time.
    clock.advance(std::chrono::hours(48) + std::chrono::microseconds(1));

    awaitTask(state->submitSale(cashReceipt(1190)));
    // The session ends with the expiry reason instead of queuing, and the cart is kept.
    EXPECT_EQ(tills.back()->lastEndReason(),
              QStringLiteral("Modo offline expirado. Conecta internet para validar la sesion."));
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(queued(*state).empty());
    EXPECT_EQ(state->cart().size(), 1u);
}

TEST_F(SaleSubmissionTest, ScreenDeletedWhileTheSaleIsOnItsWay) {
    serveCafe();
    server.on(
        "POST", "sales",
        FakeResponse::json(saleReply(41, "C-41"), 201).delayed(std::chrono::milliseconds(200)));
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    // The state is destroyed while its POST is held for 200 ms. Awaiting the task afterwards must
    // not touch the freed state, and the POST is still sent once.
    auto task = state->submitSale(cashReceipt(1190, true));
    state.reset();
    awaitTask(std::move(task));
    EXPECT_EQ(server.requestsTo("POST", "sales").size(), 1u);
}

// "Continuar" opens the panel in place of the lines; its buttons reach the state.
TEST_F(SaleSubmissionTest, CartPanelShowsTheCheckoutAndSubmitsFromIt) {
    // Drives the panel as a user would: Continuar opens the checkout, the close button hides it,
    // and completing the sale submits it.
    serveCafe();
    server.on("POST", "sales", FakeResponse::json(saleReply(41, "C-41"), 201));
    auto state = loadedState();
    CartPanel panel(*state);
    panel.setCheckoutAction([&] { state->openCheckout(); });
    // Keeps the panel in step with the state; the checkout panel appears and disappears through
    // this sync.
    QObject::connect(state.get(), &PosScreenState::changed, &panel, &CartPanel::sync);
    panel.resize(460, 900);
    panel.show();
    auto* continueButton = panel.findChild<QPushButton*>(QStringLiteral("continueButton"));
    ASSERT_NE(continueButton, nullptr);
    // Continuar stays disabled while the cart is empty.
    EXPECT_FALSE(continueButton->isEnabled());

    state->addProduct(product(*state, 7));
    ASSERT_TRUE(continueButton->isEnabled());
    QTest::mouseClick(continueButton, Qt::LeftButton);
    ASSERT_NE(panel.checkoutPanel(), nullptr);
    EXPECT_TRUE(panel.checkoutPanel()->isVisible());
    EXPECT_FALSE(continueButton->isVisible());
    // The form's total is the cart's single Cafe at 1190.
    EXPECT_EQ(panel.checkoutPanel()->form().total(), 1190);

    QTest::mouseClick(
        panel.checkoutPanel()->findChild<QToolButton*>(QStringLiteral("checkoutCloseButton")),
        Qt::LeftButton);
    EXPECT_FALSE(state->checkoutOpen());
    // Closing the checkout clears the state's flag and removes the checkout panel.
    EXPECT_EQ(panel.checkoutPanel(), nullptr);

    QTest::mouseClick(continueButton, Qt::LeftButton);
    ASSERT_NE(panel.checkoutPanel(), nullptr);
    QTest::mouseClick(
        panel.checkoutPanel()->findChild<QPushButton*>(QStringLiteral("completeSaleButton")),
        Qt::LeftButton);
    // The sale finishes asynchronously, so this polls for the empty cart; afterwards the lines and
    // Continuar come back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return state->cart().empty(); }, 10000));
    EXPECT_EQ(server.requestsTo("POST", "sales").size(), 1u);
    EXPECT_EQ(panel.checkoutPanel(), nullptr);
    EXPECT_TRUE(continueButton->isVisible());
}

}  // namespace
}  // namespace tarvo::testing
