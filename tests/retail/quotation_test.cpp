// Quotations from the counter's state against the fake server: the bodies as sent, the offline
// queue with its provisional print, the one print chain shared with sales, and the failures.

#include "offline/offline_store.h"
#include "printing/print_chain.h"
#include "retail/quotation_flow.h"
#include "retail_test_support.h"
#include "support/escpos_decoder.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <qcoro/qcorosignal.h>

namespace tarvo::testing {
namespace {

// Polls every 5 ms through QTest::qWait, which keeps the event loop running so asynchronous prints
// and replies can progress. Returns false once the deadline (10 s by default) passes.
bool waitUntil(const std::function<bool()>& condition, int limitMs = 10000) {
    QDeadlineTimer deadline(limitMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(5);
    }
    return true;
}

// Fixed total of 10980, that is 8990 + 1990 for the two-product cart. withVoucher adds the voucher
// to the reply, so the client has no need to fetch it.
Json quotationReply(std::int64_t id, const std::string& number, bool withVoucher) {
    Json data = {{"id", id}, {"number", number}, {"total", 10980}, {"status", "issued"}};
    if (withVoucher) {
        data["voucher"] = {{"document", {{"type", "cotizacion"}, {"number", number}}},
                           {"totals", {{"total", 10980}}}};
    }
    return Json{{"success", true}, {"data", data}};
}

class QuotationTest : public RetailStateTest {
protected:
    // The settings turn quotations on. Every POST gets quotation 31 by default, and SetUp leaves a
    // two-line cart with the quote panel open.
    void SetUp() override {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234"),
                               productJson(2, "Marraqueta", 1990, 2, "7805678")}),
                  Json::array(), Json{{"tax_rate", 19}, {"quotations_enabled", true}});
        server.on("POST", "quotations", FakeResponse::json(quotationReply(31, "COT-31", true)));
        state = loadedState();
        ASSERT_FALSE(state->loadingInitial());
        ASSERT_FALSE(state->offline());
        for (const Product& product : state->allProducts()) state->addProduct(product);
        ASSERT_EQ(state->cart().size(), 2u);
        state->openQuote();
        ASSERT_TRUE(state->quoteOpen());
    }

    // Serializes the cart lines the way the client does, for a byte-for-byte comparison with the
    // body. It must be read before submitting, since a recorded quotation empties the cart.
    std::string itemsText() const {
        Json items = Json::array();
        for (const CartItem& line : state->cart()) items.push_back(line.toApiJson(true));
        return items.dump();
    }

    // The offline queue stored for this server's account.
    std::vector<PendingOfflineItem> queue() {
        return state->offlineStore().readPending(server.accountUrl());
    }

    // Job ids in the order the backend received them.
    QStringList printedTexts() const {
        QStringList texts;
        for (const auto& job : printerBackend->jobs()) texts << job.jobId;
        return texts;
    }

    std::unique_ptr<PosScreenState> state;
};

TEST_F(QuotationTest, BodiesAsSentForTheTypedCustomer) {
    struct Case {
        const char* name;
        QuotationCustomerInfo customer;
        std::string customerText;  // the keys between "warehouse_id" and "items"
    };
    // Blank fields are trimmed away and left out of the body, and the phone is trimmed. The rut
    // loses its dots and gets an upper-case K. Every key present ends in a comma before "items".
    const Case cases[] = {
        {"all fields empty", QuotationCustomerInfo::fromControllers({}, {}, {}, {}, {}, {}, {}, {}),
         ""},
        {"blanks only",
         QuotationCustomerInfo::fromControllers(" ", "  ", {}, {}, " \t", {}, {}, " "), ""},
        {"phone only",
         QuotationCustomerInfo::fromControllers({}, {}, {}, {}, "  +56 9 1234 5678  ", {}, {}, {}),
         R"("customer_phone":"+56 9 1234 5678",)"},
        {"rut with dots",
         QuotationCustomerInfo::fromControllers(" 12.345.678-k ", "Ferreteria Sur", {}, {}, {}, {},
                                                {}, {}),
         R"("customer_rut":"12345678-K","customer_name":"Ferreteria Sur",)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Product first = state->allProducts().front();
        // Each successful case empties the cart and closes the panel, so the later cases refill it
        // with one product and reopen the quote.
        if (state->cart().empty()) {
            state->addProduct(first);
            state->openQuote();
        }
        const std::string items = itemsText();
        server.clearRequests();
        awaitTask(state->quotations().submitQuotation(c.customer));
        const auto posts = server.requestsTo("POST", "quotations");
        ASSERT_EQ(posts.size(), 1u);
        // The client UUID is 36 characters, the hyphenated text form. The whole body is compared
        // as a string, so both key order and spacing count.
        const std::string uuid = posts[0].json()["client_uuid"].get<std::string>();
        EXPECT_EQ(uuid.size(), 36u);
        EXPECT_EQ(posts[0].body, R"({"client_uuid":")" + uuid + R"(","warehouse_id":4,)" +
                                     c.customerText + R"("items":)" + items + "}");
        EXPECT_TRUE(state->cart().empty());
        EXPECT_FALSE(state->quoteOpen());
    }
}

TEST_F(QuotationTest, RecordedQuotationEmptiesTheCartAndPrintsItsVoucher) {
    awaitTask(state->quotations().submitQuotation({}));
    EXPECT_TRUE(state->cart().empty());
    EXPECT_FALSE(state->quoteOpen());
    EXPECT_FALSE(state->submittingQuote());
    // The success notice comes first, and the voucher from the reply is printed through the print
    // chain under the quotation number.
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Cotizacion registrada COT-31. Imprimiendo..."));
    EXPECT_EQ(state->cartNoticeColor(), notice::success);
    ASSERT_TRUE(waitUntil([&] { return printerBackend->jobs().size() == 1; }));
    EXPECT_EQ(printerBackend->jobs()[0].jobId, "COT-31");
    const QString printed = decodeEscPos(printerBackend->jobs()[0].bytes).textLines().join('\n');
    // The voucher that came with the reply, rendered: its total.
    EXPECT_TRUE(printed.contains("10.980")) << printed.toStdString();
    // The voucher came with the reply: nothing more was asked for.
    EXPECT_TRUE(server.requestsTo("GET", "quotations/31/voucher").empty());
}

TEST_F(QuotationTest, VoucherFetchedWhenTheReplyHasNoneAndPrintFailuresAreNotices) {
    // This reply has no voucher, so the client fetches it once from quotations/32/voucher before
    // printing.
    server.on("POST", "quotations", FakeResponse::json(quotationReply(32, "COT-32", false)));
    server.on("GET", "quotations/32/voucher",
              FakeResponse::data({{"document", {{"type", "cotizacion"}, {"number", "COT-32"}}}}));
    awaitTask(state->quotations().submitQuotation({}));
    ASSERT_TRUE(waitUntil([&] { return printerBackend->jobs().size() == 1; }));
    EXPECT_EQ(server.requestsTo("GET", "quotations/32/voucher").size(), 1u);

    // The printer refuses the next one: the quotation stays recorded, the notice says why.
    printerBackend->failWith(QStringLiteral("La impresora no tiene papel."));
    // A fresh cart for the second quotation. It is recorded and the cart is emptied, and then the
    // print failure turns the notice into the error text.
    state->addProduct(state->allProducts().front());
    state->openQuote();
    awaitTask(state->quotations().submitQuotation({}));
    EXPECT_TRUE(state->cart().empty());
    ASSERT_TRUE(waitUntil([&] { return state->cartNoticeColor() == notice::error; }));
    EXPECT_EQ(
        state->cartNotice(),
        QStringLiteral("Cotizacion registrada, pero no se imprimio: La impresora no tiene papel."));
}

// The reply carries the voucher and the printer refuses at once: the job ends before the
// quotation's own notice could follow it, and the failure is the notice left on screen.
TEST_F(QuotationTest, APrintThatFailsAtOnceLeavesItsNoticeOnScreen) {
    // The reply carries the voucher, so the print starts without a fetch and fails at once.
    printerBackend->failWith(QStringLiteral("La impresora no tiene papel."));
    awaitTask(state->quotations().submitQuotation({}));
    // Waits until the chain has no jobs left, so the notice read below is the one left after the
    // print ended.
    ASSERT_TRUE(waitUntil([&] { return state->printChain().pending() == 0; }));
    ASSERT_EQ(printerBackend->jobs().size(), 1u);
    EXPECT_EQ(
        state->cartNotice(),
        QStringLiteral("Cotizacion registrada, pero no se imprimio: La impresora no tiene papel."));
    EXPECT_EQ(state->cartNoticeColor(), notice::error);
}

TEST_F(QuotationTest, RefusedOrFailedQuotationKeepsTheCartAndThePanel) {
    struct Case {
        const char* name;
        FakeResponse reply;
        QString notice;
    };
    // A 422 shows the server's message. A success whose data cannot be read shows the generic
    // text. In both cases the cart, the panel, the queue and the printer stay as they were.
    const Case cases[] = {
        {"refused",
         FakeResponse::json({{"success", false}, {"message", "Bodega sin permisos"}}, 422),
         QStringLiteral("Bodega sin permisos")},
        {"unreadable", FakeResponse::json({{"success", true}, {"data", {{"items", "none"}}}}),
         QStringLiteral("No se pudo registrar la cotizacion.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on("POST", "quotations", c.reply);
        awaitTask(state->quotations().submitQuotation({}));
        EXPECT_EQ(state->cart().size(), 2u);
        EXPECT_TRUE(state->quoteOpen());
        EXPECT_FALSE(state->submittingQuote());
        EXPECT_EQ(state->cartNotice(), c.notice);
        EXPECT_EQ(state->cartNoticeColor(), notice::error);
    }
    EXPECT_TRUE(queue().empty());
    EXPECT_TRUE(printerBackend->jobs().empty());
}

TEST_F(QuotationTest, ConnectionLostQueuesTheSameBodyAndPrintsAProvisionalQuotation) {
    // Captured before submitting, because queuing empties the cart too.
    const std::string items = itemsText();
    const auto cart = state->cart();
    server.stop();
    // With the server stopped, the quotation is queued with the same body shape as online, and the
    // rut is normalized to 11111111-1.
    awaitTask(state->quotations().submitQuotation(
        QuotationCustomerInfo::fromControllers("11.111.111-1", {}, {}, {}, {}, {}, {}, {})));

    const auto queued = queue();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, "quotation");
    EXPECT_EQ(queued[0].payload.dump(),
              R"({"client_uuid":")" + queued[0].clientUuid.toStdString() +
                  R"(","warehouse_id":4,"customer_rut":"11111111-1","items":)" + items + "}");
    EXPECT_TRUE(state->offline());
    EXPECT_EQ(state->pendingCount(), 1);
    EXPECT_TRUE(state->cart().empty());
    EXPECT_FALSE(state->quoteOpen());
    EXPECT_FALSE(state->submittingQuote());
    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("Cotizacion offline guardada. Pendiente de sincronizar."));
    EXPECT_EQ(state->cartNoticeColor(), notice::warning);

    // The provisional number is "COT-OFF-" plus the first eight characters of the queued client
    // UUID. It serves as the job id and appears in the printed text along with the first product's
    // name.
    const QString number = QStringLiteral("COT-OFF-") + queued[0].clientUuid.left(8);
    ASSERT_TRUE(waitUntil([&] { return printerBackend->jobs().size() == 1; }));
    EXPECT_EQ(printerBackend->jobs()[0].jobId, number);
    EXPECT_TRUE(printerBackend->jobs()[0].text.contains(number));
    EXPECT_TRUE(printerBackend->jobs()[0].text.contains(cart[0].product.name));

    // Already offline: the next one goes straight to the queue, behind the first.
    state->addProduct(cart[1].product);
    state->openQuote();
    awaitTask(state->quotations().submitQuotation({}));
    ASSERT_EQ(queue().size(), 2u);
    EXPECT_EQ(queue()[0].clientUuid, queued[0].clientUuid);
    EXPECT_EQ(state->pendingCount(), 2);
    ASSERT_TRUE(waitUntil([&] { return printerBackend->jobs().size() == 2; }));
    EXPECT_TRUE(printerBackend->jobs()[1].jobId.startsWith("COT-OFF-"));
}

TEST_F(QuotationTest, DoubleTapRecordsOrQueuesOnce) {
    // Online: the second tap finds the first on its way.
    server.on("POST", "quotations",
              FakeResponse::json(quotationReply(33, "COT-33", true))
                  .delayed(std::chrono::milliseconds(100)));
    auto first = state->quotations().submitQuotation({});
    auto second = state->quotations().submitQuotation({});
    EXPECT_TRUE(state->submittingQuote());
    awaitTask(std::move(second));
    awaitTask(std::move(first));
    EXPECT_EQ(server.requestsTo("POST", "quotations").size(), 1u);

    // Offline: the flag is up before the store is awaited.
    server.stop();
    state->addProduct(state->allProducts().front());
    // A product is added first so the panel can open. The product query fails to connect and
    // switches the state offline.
    awaitTask(state->loadProducts(std::nullopt, QStringLiteral("x")));  // finds no connection
    ASSERT_TRUE(state->offline());
    state->openQuote();
    // Two taps while offline: the second finds the flag raised and only one entry is queued.
    auto third = state->quotations().submitQuotation({});
    auto fourth = state->quotations().submitQuotation({});
    awaitTask(std::move(fourth));
    awaitTask(std::move(third));
    EXPECT_EQ(queue().size(), 1u);
}

TEST_F(QuotationTest, ExpiredOfflineWindowEndsTheSessionWithoutQueuing) {
    server.stop();
    // Moves the clock just past kOfflineWindow, so an offline submit ends the session with a
    // reason instead of queuing or printing.
    clock.advance(kOfflineWindow + std::chrono::microseconds(1));
    awaitTask(state->quotations().submitQuotation({}));
    EXPECT_TRUE(queue().empty());
    EXPECT_EQ(logouts, 1);
    // The reason goes with the session's end to the login screen.
    EXPECT_EQ(tills.back()->lastEndReason(),
              QStringLiteral("Modo offline expirado. Conecta internet para validar la sesion."));
    EXPECT_TRUE(printerBackend->jobs().empty());
}

// A job that waits for the test to open its gate before it prints.
QCoro::Task<> gatedSalePrint(QTimer* gate, VoucherPrinter* printer) {
    // Waits for the signal (an inactive timer would not be waited for).
    co_await qCoro(gate, &QTimer::timeout);
    // Prints a sale text under job id B-900, and only after the gate's timeout has fired.
    co_await printer->printText(QStringLiteral("venta"), QStringLiteral("VENTA"),
                                QStringLiteral("B-900"));
}

TEST_F(QuotationTest, QuotationPrintWaitsForTheSaleQueuedBeforeIt) {
    // A single-shot timer with no interval. It fires only once gate.start() is called, so the sale
    // job holds the chain until then.
    QTimer gate;
    gate.setSingleShot(true);
    gate.setInterval(0);
    VoucherPrinter* printer = &state->printer();
    // Enqueued before the quotation, so the quotation's print is chained behind it: after the
    // submit two jobs are pending and nothing has printed.
    state->printChain().enqueue([&gate, printer] { return gatedSalePrint(&gate, printer); });

    awaitTask(state->quotations().submitQuotation({}));
    ASSERT_TRUE(state->cart().empty());
    QTest::qWait(50);
    EXPECT_TRUE(printerBackend->jobs().empty());
    EXPECT_EQ(state->printChain().pending(), 2);

    gate.start();
    ASSERT_TRUE(waitUntil([&] { return printerBackend->jobs().size() == 2; }));
    // The sale prints first and the quotation follows it, in queue order.
    EXPECT_EQ(printedTexts(), (QStringList{"B-900", "COT-31"}));
}

TEST_F(QuotationTest, PanelOpensOnlyWithACartAndClosesWithTheCart) {
    // Cancelling closes the panel. With an empty cart openQuote is refused. Once a product is
    // added, the panel opens.
    state->cancelQuote();
    EXPECT_FALSE(state->quoteOpen());
    state->clearCart();
    state->openQuote();
    EXPECT_FALSE(state->quoteOpen());
    state->addProduct(state->allProducts().front());
    state->openQuote();
    EXPECT_TRUE(state->quoteOpen());
    // A free sale leaves the panel open; a catalogue product closes it.
    state->addFreeSale(QStringLiteral("Bolsa"), 100);
    EXPECT_TRUE(state->quoteOpen());
    state->addProduct(state->allProducts().back());
    EXPECT_FALSE(state->quoteOpen());
}

TEST_F(QuotationTest, StateGoneMidRequestIsSafe) {
    // The reply is held for 100 ms so the state can be destroyed while the request is in flight.
    // The task must still finish, and exactly one POST is recorded.
    server.on("POST", "quotations",
              FakeResponse::json(quotationReply(34, "COT-34", true))
                  .delayed(std::chrono::milliseconds(100)));
    auto task = state->quotations().submitQuotation({});
    state.reset();
    printerBackend = nullptr;  // went with the state's printer
    awaitTask(std::move(task));
    EXPECT_EQ(server.requestsTo("POST", "quotations").size(), 1u);
}

}  // namespace
}  // namespace tarvo::testing
