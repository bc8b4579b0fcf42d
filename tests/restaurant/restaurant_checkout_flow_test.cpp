// What happens to a finished checkout body: the client UUID rules when an attempt fails, the
// lines of a split put back on a table the server closed (and kept when that fails half way), the
// split bodies, and the background print of the official voucher.

#include "restaurant/restaurant_checkout_flow.h"
#include "backend/payment_types.h"
#include "cash_register/cash_register_flow.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "printing/print_chain.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_checkout_core.h"
#include "restaurant/restaurant_split_core.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant_test_support.h"
#include "retail/pos_screen_state.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QTimer>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::itemJson;
using testing::loadedTill;
using testing::MemoryKeyValueStore;
using testing::orderJson;
using testing::serveRestaurant;
using testing::tableJson;
using testing::TestTill;
using testing::TestTillOptions;
using testing::waitUntil;

// Mesa 1 with 3 x Cafe (id 11), 1 x Te (id 12) and a free item of 2 x 4500 (id 13, with notes).
Json mesaOneOrder() {
    // A line with no product id, a custom name and notes. When it is put back after a split, it
    // goes through items/custom with its name, price and notes.
    Json free = itemJson(13, std::nullopt, "Torta", 2, 4500);
    free["custom_name"] = "Torta";
    free["notes"] = "sin nueces";
    return orderJson(
        100, 1,
        Json::array({itemJson(11, 5, "Cafe", 3, 2000), itemJson(12, 6, "Te", 1, 1500), free}));
}

// The server shows Mesa 1 occupied with that order and Mesa 2 free. The default responses come
// from serveRestaurant; each test overrides the endpoints it needs.
class CheckoutFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        serveRestaurant(
            server,
            Json::array({tableJson(1, "Mesa 1", true, mesaOneOrder()), tableJson(2, "Mesa 2")}),
            Json::array());
    }

    void startState(std::shared_ptr<VoucherPrinter> printer = nullptr) {
        // The old state, built on the old till, is dropped before the till is replaced. Since the
        // server and preferences persist across calls, calling this again acts like a restart of
        // the app.
        state.reset();
        TestTillOptions options;
        options.printer = std::move(printer);
        till = loadedTill(server.accountUrl(), preferences, options);
        state = std::make_unique<RestaurantTablesState>(till->till());
        state->start();
        // Inside this void helper, a failed ASSERT only returns from the helper, and the test goes
        // on.
        ASSERT_TRUE(waitUntil([this] { return !state->loading(); }));
        // flow points into the state, so it has to be refreshed after every startState and must
        // not be used once the state is reset.
        flow = state->checkoutFlow();
    }

    Json body() {
        // A default checkout of the selected table's amount due: comprobante, the total in cash,
        // and a new UUID on each call.
        RestaurantCheckoutCore core(state->selectedFresh()->activeOrder->amountDue(),
                                    state->posContext());
        return core.submit().body;
    }

    // The client_uuid of every POST to path, in the order the server received them.
    std::vector<std::string> sentUuids(const char* path) {
        std::vector<std::string> uuids;
        for (const auto& request : server.requestsTo("POST", path)) {
            uuids.push_back(request.json().at("client_uuid").get<std::string>());
        }
        return uuids;
    }

    FakeAccountServer server;
    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesState> state;
    RestaurantCheckoutFlow* flow = nullptr;
};

TEST_F(CheckoutFlowTest, ARetryReusesTheUuidOnlyWhileTheOutcomeIsUnknown) {
    startState();
    // Replies are taken in order. 503 and the raw 502 leave the outcome unknown. 422 is a definite
    // refusal, and the fourth attempt is paid.
    const Json paid = {{"success", true}, {"data", {{"sale_id", 71}}}};
    server.on("POST", "dining-tables/1/checkout",
              std::vector<FakeResponse>{
                  FakeResponse::json({{"success", false}, {"message", "Error interno."}}, 503),
                  FakeResponse::raw(502, "<html>Bad gateway</html>"),
                  FakeResponse::json({{"success", false}, {"message", "Pago rechazado."}}, 422),
                  FakeResponse::json(paid)});
    state->setMode(RestaurantMode::checkout);
    const Json first = body();
    Json changedTip = first;
    // A UUID of the caller's own: it is ignored while an earlier attempt is unsettled, and sent
    // only once that attempt is definitely refused.
    changedTip["client_uuid"] = "8d2f6a1e-4b7c-4e0a-9f3d-2c5b7a9e1f00";
    changedTip["tip_amount"] = 500.0;

    awaitTask(flow->checkout(first));       // 503: unknown
    awaitTask(flow->checkout(body()));      // the same payment: the same UUID; 502
    awaitTask(flow->checkout(changedTip));  // other choices, still the same payment; 422
    awaitTask(flow->checkout(changedTip));  // after a definite refusal: a new UUID
    const std::vector<std::string> uuids = sentUuids("dining-tables/1/checkout");
    ASSERT_EQ(uuids.size(), 4u);
    EXPECT_EQ(uuids[0], first.at("client_uuid").get<std::string>());
    EXPECT_EQ(uuids[1], uuids[0]);
    EXPECT_EQ(uuids[2], uuids[0]);
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/checkout")[2].json()["tip_amount"], 500.0)
        << "the retry carries the new choices";
    EXPECT_EQ(uuids[3], changedTip.at("client_uuid").get<std::string>())
        << "the caller's own UUID is sent as it is";
    EXPECT_EQ(state->message(), QStringLiteral("Mesa cobrada correctamente."));
}

TEST_F(CheckoutFlowTest, RemainingItemsAfterASplitByItems) {
    // A static helper that works on the order alone, with no server involved.
    const TableOrder order = TableOrder::fromJson(mesaOneOrder());
    const Json split = {{"split_mode", "items"},
                        {"items", Json::array({{{"item_id", 11}, {"quantity", 1}},
                                               {{"item_id", "13"}, {"quantity", "2"}},
                                               "not an entry",
                                               {{"quantity", 1}},
                                               {{"item_id", 11}, {"quantity", 1.0}}})}};
    const std::vector<TableOrderItem> kept =
        RestaurantCheckoutFlow::remainingItemsAfterSplit(order, split);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[0].id, 11);
    EXPECT_DOUBLE_EQ(kept[0].quantity, 2);  // the later entry for line 11 replaces the first
    EXPECT_DOUBLE_EQ(kept[0].lineTotal, 4000);
    EXPECT_EQ(kept[1].id, 12);
    Json byAmount = split;
    byAmount["split_mode"] = "amount";
    // A split by amount has no lines to subtract, and with no order there is nothing to keep.
    EXPECT_TRUE(RestaurantCheckoutFlow::remainingItemsAfterSplit(order, byAmount).empty());
    EXPECT_TRUE(RestaurantCheckoutFlow::remainingItemsAfterSplit(std::nullopt, split).empty());
}

TEST_F(CheckoutFlowTest, LinesThatCouldNotBePutBackAreKeptAndRetried) {
    startState();
    const Json freed = tableJson(1, "Mesa 1");
    server.on("POST", "dining-tables/1/split-checkout",
              FakeResponse::json({{"success", true}, {"data", {{"sale_id", 72}}}}));
    // Read as shown before the payment, then as the server closed it.
    server.on(
        "GET", "dining-tables/1",
        std::vector<FakeResponse>{FakeResponse::data(tableJson(1, "Mesa 1", true, mesaOneOrder())),
                                  FakeResponse::data(freed)});
    // The closed table has to be reopened (order 101) before any line can go back on it.
    server.on("POST", "dining-tables/1/open", FakeResponse::data(orderJson(101, 1, Json::array())));
    // The first line to put back fails: it and every line after it stay pending.
    server.on(
        "POST", "dining-tables/1/items/product",
        std::vector<FakeResponse>{
            FakeResponse::json({{"success", false}, {"message", "Sin conexion al stock."}}, 500),
            FakeResponse::data(orderJson(101, 1, Json::array()))});
    server.on("POST", "dining-tables/1/items/custom",
              FakeResponse::data(orderJson(101, 1, Json::array())));

    // Pay the Te now: 3 Cafe and 2 Torta stay.
    RestaurantSplitCore split(state->selectedFresh()->activeOrder);
    split.setByAmount(false);
    const TableOrder order = *state->selectedFresh()->activeOrder;
    split.increase(order.items[1]);
    RestaurantSplitCore::SubmitResult prepared = split.submit(body());
    ASSERT_TRUE(prepared.body) << prepared.notice.toStdString();
    state->setMode(RestaurantMode::split);
    awaitTask(flow->splitCheckout(*prepared.body));

    // The split is recorded: the message says so and the unpaid lines stay kept.
    EXPECT_TRUE(state->message()->startsWith(
        QStringLiteral("Cuenta dividida y cobrada correctamente. No se pudo actualizar la mesa")));
    // Pending lines are kept per table id. The Torta stays too, although its custom add would have
    // succeeded, because the failure on the Cafe stopped the rest.
    const std::vector<TableOrderItem>& pending = flow->pendingRestore(1);
    ASSERT_EQ(pending.size(), 2u) << "the unpaid lines stay until they are on the table";
    EXPECT_EQ(pending[0].id, 11);
    EXPECT_DOUBLE_EQ(pending[0].quantity, 3);
    EXPECT_EQ(pending[1].id, 13);

    // Paying again first puts the pending lines back (the table is open now).
    server.on("GET", "dining-tables/1", FakeResponse::data(tableJson(1, "Mesa 1", true)));
    server.clearRequests();
    awaitTask(flow->checkout(body()));
    EXPECT_TRUE(flow->pendingRestore(1).empty());
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/open").empty());
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/checkout").empty())
        << "the bill is checked again before it is paid";
    const auto products = server.requestsTo("POST", "dining-tables/1/items/product");
    ASSERT_EQ(products.size(), 1u);
    // The Cafe goes back by its product id 5 with its full 3 units.
    EXPECT_EQ(products[0].json().at("product_id"), 5);
    EXPECT_DOUBLE_EQ(products[0].json().at("quantity").get<double>(), 3);
    const auto custom = server.requestsTo("POST", "dining-tables/1/items/custom");
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].json().at("name"), "Torta");
    EXPECT_DOUBLE_EQ(custom[0].json().at("quantity").get<double>(), 2);
    EXPECT_DOUBLE_EQ(custom[0].json().at("unit_price").get<double>(), 4500);
    EXPECT_EQ(custom[0].json().at("notes"), "sin nueces");
    EXPECT_EQ(state->message(),
              QStringLiteral(
                  "Productos pendientes repuestos en la mesa. Revisa el total antes de cobrar."));
}

// Pays the Te of Mesa 1 by products; 3 Cafe and 2 Torta stay.
Json payTheTe(RestaurantTablesState& state, const Json& payment) {
    RestaurantSplitCore split(state.selectedFresh()->activeOrder);
    split.setByAmount(false);
    split.increase(state.selectedFresh()->activeOrder->items[1]);
    return *split.submit(payment).body;
}

// "La caja esta cerrada" answered as the test says; the opening is never completed here.
class ClosedRegisterAnswers : public CashRegisterDialogs {
public:
    explicit ClosedRegisterAnswers(ClosedRegisterAnswer answer,
                                   std::chrono::milliseconds late = 0ms)
        : _answer(answer), _late(late) {}
    QCoro::Task<ClosedRegisterAnswer> askClosedRegister() override {
        ++asked;
        // The answer is read before the timer is awaited, so the value returned afterwards does
        // not come from the object.
        const ClosedRegisterAnswer answer = _answer;
        if (_late > 0ms) {
            // Answered later, like a dialog; this object is not touched afterwards.
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(_late);
            co_await timer;
        }
        co_return answer;
    }
    QCoro::Task<bool> openCashRegisterDialog(TarvoApi, std::int64_t, QString,
                                             std::shared_ptr<ClientUuidAttempt>) override {
        co_return false;
    }
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi, VoucherPrinter*, CashRegisterSession, std::shared_ptr<ClientUuidAttempt>,
        std::vector<RefusedDocument>) override {
        co_return std::nullopt;
    }
    int asked = 0;

private:
    ClosedRegisterAnswer _answer;
    std::chrono::milliseconds _late;
};

TEST_F(CheckoutFlowTest, ACashPaymentWithTheRegisterClosedAsksFirst) {
    using Answer = ClosedRegisterAnswer;
    // asked and paid are the expected number of questions and of payment requests sent.
    const struct {
        const char* name;
        PaymentMethod method;
        bool split;
        Answer answer;
        int asked;
        int paid;
    } cases[] = {
        {"left: nothing is paid", PaymentMethod::cash, false, Answer::cancel, 1, 0},
        {"paid anyway", PaymentMethod::cash, false, Answer::sellAnyway, 1, 1},
        {"the opening left: nothing is paid", PaymentMethod::cash, false, Answer::openRegister, 1,
         0},
        {"a split in cash asks too", PaymentMethod::cash, true, Answer::cancel, 1, 0},
        {"a card payment does not ask", PaymentMethod::debit, false, Answer::cancel, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Re-registered in every round. startState then builds a fresh till whose register is
        // closed, and clearRequests drops the requests made while loading.
        server.on("POST", "dining-tables/1/checkout",
                  FakeResponse::json({{"success", true}, {"data", {{"sale_id", 81}}}}));
        server.on("POST", "dining-tables/1/split-checkout",
                  FakeResponse::json({{"success", true}, {"data", {{"sale_id", 82}}}}));
        startState();
        ASSERT_FALSE(till->till().cashRegisterOpen());
        ClosedRegisterAnswers dialogs(c.answer);
        state->cashRegisterFlow()->setDialogs(&dialogs);
        server.clearRequests();

        Json paying = body();
        // The body is rewritten so that payment_method and its single payments entry use the
        // method under test.
        const std::string method = toStd(apiValue(c.method));
        paying["payment_method"] = method;
        paying["payments"] = Json::array({{{"method", method}, {"amount", 13500}}});
        if (c.split) {
            state->setMode(RestaurantMode::split);
            awaitTask(flow->splitCheckout(payTheTe(*state, paying)));
        } else {
            state->setMode(RestaurantMode::checkout);
            awaitTask(flow->checkout(paying));
        }
        EXPECT_EQ(dialogs.asked, c.asked);
        const auto sent = server.requestsTo(
            "POST", c.split ? "dining-tables/1/split-checkout" : "dining-tables/1/checkout");
        EXPECT_EQ(static_cast<int>(sent.size()), c.paid);
        // The dialogs object dies at the end of the round, so it is detached before the next
        // startState.
        state->cashRegisterFlow()->setDialogs(nullptr);
    }
}

TEST_F(CheckoutFlowTest, TheScreenMayGoWhileTheClosedRegisterQuestionIsOpen) {
    server.on("POST", "dining-tables/1/checkout",
              FakeResponse::json({{"success", true}, {"data", {{"sale_id", 83}}}}));
    startState();
    // The answer comes after 50 ms, so the question is still open when the screen goes.
    ClosedRegisterAnswers dialogs(ClosedRegisterAnswer::sellAnyway, 50ms);
    state->cashRegisterFlow()->setDialogs(&dialogs);
    state->setMode(RestaurantMode::checkout);
    // The task is not awaited. asked is already 1, so the question is asked before the payment's
    // first suspension.
    QCoro::Task<> paying = flow->checkout(body());
    ASSERT_EQ(dialogs.asked, 1);
    // Logout: the tables state and its flows go while the question waits for its answer.
    state.reset();
    flow = nullptr;
    // The task has to end after its state is gone, without sending the payment.
    ASSERT_TRUE(waitUntil([&] { return paying.isReady(); }));
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/checkout").empty());
}

TEST_F(CheckoutFlowTest, APaymentKeepsTheTableTheWaiterChoseWhileItRan) {
    for (const bool bySplit : {false, true}) {
        SCOPED_TRACE(bySplit ? "split" : "whole table");
        startState();
        const Json paid = {{"success", true}, {"data", {{"sale_id", 75}}}};
        // The payment reply is held for 200 ms, so the tap on Mesa 2 below happens while it is
        // still in flight.
        server.on("POST", bySplit ? "dining-tables/1/split-checkout" : "dining-tables/1/checkout",
                  FakeResponse::json(paid).delayed(200ms));
        state->setMode(bySplit ? RestaurantMode::split : RestaurantMode::checkout);
        const Json sent = bySplit ? payTheTe(*state, body()) : body();
        auto paying = bySplit ? flow->splitCheckout(sent) : flow->checkout(sent);
        // While it runs the waiter taps Mesa 2 (the re-read of the tap waits for the payment).
        state->startSelectTable(state->tables()[1]);
        awaitTask(std::move(paying));
        ASSERT_TRUE(state->selected());
        // The waiter's own choice wins over the paid table. The message suffix fits both "Mesa
        // cobrada correctamente." and the split message.
        EXPECT_EQ(state->selected()->id, 2);
        EXPECT_EQ(state->mode(), RestaurantMode::table);
        EXPECT_TRUE(state->message()->endsWith(QStringLiteral("cobrada correctamente.")));
    }
}

TEST_F(CheckoutFlowTest, APaymentWhoseRereadFailsSaysItWasRecordedAndIsNeverPaidAgain) {
    startState();
    server.on("POST", "dining-tables/1/checkout",
              FakeResponse::json({{"success", true}, {"data", {{"sale_id", 76}}}}));
    // The re-read of all tables after the payment fails once with 503. The next read shows both
    // tables free.
    server.on(
        "GET", "dining-tables",
        std::vector<FakeResponse>{
            FakeResponse::json({{"message", "Servicio no disponible."}}, 503),
            FakeResponse::data(Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2")}))});
    state->setMode(RestaurantMode::checkout);
    awaitTask(flow->checkout(body()));
    EXPECT_EQ(state->message(),
              QStringLiteral("Mesa cobrada correctamente. No se pudo actualizar la mesa: toca "
                             "\"Actualizar mesa\" antes de seguir."));
    // The success colour stays because the payment was recorded. Only the table view is stale, and
    // awaitingReload(1) marks that.
    EXPECT_EQ(state->messageColor(), RestaurantTablesState::kSuccessColor);
    EXPECT_EQ(state->mode(), RestaurantMode::table);
    EXPECT_TRUE(flow->awaitingReload(1));
    EXPECT_FALSE(state->selectedFresh()->isOccupied) << "the paid bill no longer shows";

    // Whatever is tapped next on it reads the table first; nothing is paid again.
    awaitTask(flow->checkout(body()));
    awaitTask(flow->retryRestore());
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/checkout").size(), 1u);
    EXPECT_FALSE(flow->awaitingReload(1));
    EXPECT_EQ(state->message(),
              QStringLiteral("Mesa actualizada. Revisa el total antes de cobrar."));
}

TEST_F(CheckoutFlowTest, AnUnsettledPaymentOutlivesTheScreenWithItsUuidAndItsPart) {
    startState();
    // The first split attempt ends with 500, an unknown outcome. The second is paid.
    server.on("POST", "dining-tables/1/split-checkout",
              std::vector<FakeResponse>{
                  FakeResponse::json({{"message", "Error interno."}}, 500),
                  FakeResponse::json({{"success", true}, {"data", {{"sale_id", 77}}}})});
    state->setMode(RestaurantMode::split);
    const Json first = payTheTe(*state, body());
    awaitTask(flow->splitCheckout(first));
    EXPECT_EQ(state->message(), QStringLiteral("Error interno."));
    ASSERT_TRUE(flow->unsettledPayment(1));

    // A restart: a new till and screen over the same preferences.
    startState();
    ASSERT_TRUE(flow->unsettledPayment(1));
    // The whole table cannot be paid while a split is unsettled; only a request to /checkout would
    // show otherwise.
    awaitTask(flow->checkout(body()));  // the whole table waits for the unsettled split
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/checkout").empty());
    EXPECT_EQ(state->messageColor(), RestaurantTablesState::kErrorColor);

    // Another part and other choices: the first part goes again, with its UUID.
    RestaurantSplitCore other(state->selectedFresh()->activeOrder);
    other.setByAmount(false);
    other.increase(state->selectedFresh()->activeOrder->items[0]);
    Json payment = body();
    payment["voucher_type"] = "boleta";
    // A different part and voucher type are chosen, yet the request repeats the first part's items
    // and UUID while taking the new voucher_type.
    awaitTask(flow->splitCheckout(*other.submit(payment).body));
    const auto sent = server.requestsTo("POST", "dining-tables/1/split-checkout");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].json()["client_uuid"], sent[0].json()["client_uuid"]);
    EXPECT_EQ(sent[1].json()["items"], sent[0].json()["items"]);
    EXPECT_EQ(sent[1].json()["voucher_type"], "boleta");
    EXPECT_FALSE(flow->unsettledPayment(1));
}

TEST_F(CheckoutFlowTest, UnpaidLinesOutliveTheScreenAndGoBackOnlyWhereMissing) {
    startState();
    // The server frees the table after the split, and the table cannot be read back at first.
    server.on("POST", "dining-tables/1/split-checkout",
              FakeResponse::json({{"success", true}, {"data", {{"sale_id", 78}}}}));
    // The first read is the table as it stood before the payment. The 503 then prevents reading it
    // after the server freed it, so nothing can be put back.
    server.on("GET", "dining-tables/1",
              std::vector<FakeResponse>{
                  FakeResponse::data(tableJson(1, "Mesa 1", true, mesaOneOrder())),
                  FakeResponse::json({{"message", "Servicio no disponible."}}, 503)});
    state->setMode(RestaurantMode::split);
    awaitTask(flow->splitCheckout(payTheTe(*state, body())));
    ASSERT_EQ(flow->pendingRestore(1).size(), 2u);

    // A logout and a new login: the lines are still there to put back. Meanwhile the Cafe went
    // back on a new order (its add was recorded, its reply lost); only the Torta is missing.
    startState();
    ASSERT_EQ(flow->pendingRestore(1).size(), 2u);
    Json cafe = itemJson(21, 5, "Cafe", 3, 2000);
    server.on(
        "GET", "dining-tables/1",
        FakeResponse::data(tableJson(1, "Mesa 1", true, orderJson(101, 1, Json::array({cafe})))));
    server.on("POST", "dining-tables/1/items/custom",
              FakeResponse::data(orderJson(101, 1, Json::array())));
    server.clearRequests();
    awaitTask(flow->retryRestore());
    EXPECT_TRUE(flow->pendingRestore(1).empty());
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/items/product").empty());
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/open").empty());
    const auto custom = server.requestsTo("POST", "dining-tables/1/items/custom");
    ASSERT_EQ(custom.size(), 1u);
    EXPECT_EQ(custom[0].json().at("name"), "Torta");

    // Settled for good: a new screen has nothing left to put back.
    startState();
    EXPECT_TRUE(flow->pendingRestore(1).empty());
}

TEST_F(CheckoutFlowTest, ALineThatArrivedTwiceIsTakenBack) {
    startState();
    // The split frees the table; putting the lines back, the Cafe's add fails without an
    // answer, yet it arrived twice (sent again on the way).
    server.on("POST", "dining-tables/1/split-checkout",
              FakeResponse::json({{"success", true}, {"data", {{"sale_id", 79}}}}));
    server.on(
        "GET", "dining-tables/1",
        std::vector<FakeResponse>{FakeResponse::data(tableJson(1, "Mesa 1", true, mesaOneOrder())),
                                  FakeResponse::data(tableJson(1, "Mesa 1"))});
    server.on("POST", "dining-tables/1/open", FakeResponse::data(orderJson(101, 1, Json::array())));
    // The 502 leaves the Cafe's add with an unknown outcome, so both lines stay pending.
    server.on("POST", "dining-tables/1/items/product",
              FakeResponse::json({{"message", "Error interno."}}, 502));
    state->setMode(RestaurantMode::split);
    awaitTask(flow->splitCheckout(payTheTe(*state, body())));
    ASSERT_EQ(flow->pendingRestore(1).size(), 2u);

    // After a restart the table holds order 101 with 6 Cafe (3 twice) and no Torta.
    startState();
    server.on("GET", "dining-tables/1",
              FakeResponse::data(
                  tableJson(1, "Mesa 1", true,
                            orderJson(101, 1, Json::array({itemJson(21, 5, "Cafe", 6, 2000)})))));
    server.on("PATCH", "dining-tables/1/items/21", FakeResponse::data(orderJson(101, 1, {})));
    server.on("POST", "dining-tables/1/items/custom",
              FakeResponse::data(orderJson(101, 1, Json::array())));
    server.clearRequests();
    awaitTask(flow->retryRestore());
    EXPECT_TRUE(flow->pendingRestore(1).empty());
    EXPECT_TRUE(server.requestsTo("POST", "dining-tables/1/items/product").empty());
    const auto patched = server.requestsTo("PATCH", "dining-tables/1/items/21");
    ASSERT_EQ(patched.size(), 1u);
    EXPECT_DOUBLE_EQ(patched[0].json().at("quantity").get<double>(), 3);
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/items/custom").size(), 1u);
}

TEST_F(CheckoutFlowTest, APrintFailureIsReportedAndTheNextVoucherStillPrints) {
    // The recorder stays reachable after the backend is moved into the printer.
    auto backend = std::make_unique<testing::RecordingPrinterBackend>();
    testing::RecordingPrinterBackend* recorder = backend.get();
    startState(std::make_shared<VoucherPrinter>(std::move(backend), Clock::system()));
    const Json voucher = {{"document", {{"number", "B-1"}}}};
    // Only the first reply asks for an automatic print, and its voucher request fails with 404.
    server.on(
        "POST", "dining-tables/1/checkout",
        std::vector<FakeResponse>{
            FakeResponse::json({{"success", true},
                                {"data", {{"sale_id", 81}, {"print", {{"auto_print", true}}}}}}),
            FakeResponse::json({{"success", true}, {"data", {{"sale_id", 82}}}})});
    server.on("GET", "sales/81/voucher",
              FakeResponse::json({{"success", false}, {"message", "Voucher no disponible."}}, 404));
    state->setMode(RestaurantMode::checkout);
    awaitTask(flow->checkout(body()));
    // Printing runs after checkout returns, so the test waits for it before reading the message.
    ASSERT_TRUE(waitUntil([this] { return flow->pendingPrints() == 0; }));
    ASSERT_TRUE(waitUntil([this] {
        return state->message().value_or(QString()).startsWith(
            QStringLiteral("Venta registrada, pero no se imprimio: "));
    })) << state->message().value_or(QString()).toStdString();
    // A failed print keeps the success colour, because the sale was recorded.
    EXPECT_EQ(state->messageColor(), RestaurantTablesState::kSuccessColor);
    // No voucher reached the printer; the cash payment's drawer opened all the same.
    ASSERT_EQ(recorder->jobs().size(), 1u);
    // The single job is the drawer pulse for the cash payment of body(), sent alone because no
    // voucher printed.
    EXPECT_EQ(recorder->jobs()[0].bytes, QByteArray::fromHex("1b700019fa"));

    // A reply without "auto_print" prints nothing.
    server.on("GET", "dining-tables/1",
              FakeResponse::data(tableJson(1, "Mesa 1", true, mesaOneOrder())));
    // The table is read as occupied again so the second checkout can go ahead.
    awaitTask(state->refreshTables(1));
    awaitTask(flow->checkout(body()));
    EXPECT_EQ(flow->pendingPrints(), 0);
    EXPECT_TRUE(server.requestsTo("GET", "sales/82/voucher").empty());
}

// A payment that takes cash (the cash part of a mixed payment too) opens the drawer: the pulse
// rides in the voucher's own job, or goes alone when nothing prints; a card payment never opens
// it, nor a cash one at a printer whose drawer option is off. A drawer that does not open never
// fails the payment.
TEST_F(CheckoutFlowTest, ACashPaymentOpensTheDrawer) {
    const QByteArray pulse = QByteArray::fromHex("1b700019fa");
    // payments lists method and amount pairs. autoPrint is what the reply asks for, drawerOption
    // is the printer's drawer setting, and printerFails makes the recording backend fail its jobs.
    struct Case {
        const char* what;
        Json payments;  // method, amount
        bool autoPrint;
        bool drawerOption;
        bool printerFails;
        // What reached the printer: "" nothing, "voucher" the voucher alone, "voucher+drawer"
        // the voucher with the pulse, "drawer" the pulse alone.
        std::string printed;
    };
    const Json cash = Json::array({{{"method", "efectivo"}, {"amount", 13500}}});
    const Json card = Json::array({{{"method", "tarjeta_debito"}, {"amount", 13500}}});
    const Json mixed = Json::array({{{"method", "tarjeta_credito"}, {"amount", 10000}},
                                    {{"method", "efectivo"}, {"amount", 3500}}});
    const Case cases[] = {
        {"cash, printed", cash, true, true, false, "voucher+drawer"},
        {"card, printed", card, true, true, false, "voucher"},
        {"mixed with a cash part, printed", mixed, true, true, false, "voucher+drawer"},
        {"cash, not printed", cash, false, true, false, "drawer"},
        {"card, not printed", card, false, true, false, ""},
        {"cash with the drawer option off", cash, true, false, false, "voucher"},
        {"cash, not printed, the drawer does not open", cash, false, true, true, "drawer"},
    };
    // Each case uses its own sale id, so it reads a voucher path of its own.
    std::int64_t saleId = 500;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto backend = std::make_unique<testing::RecordingPrinterBackend>();
        testing::RecordingPrinterBackend* recorder = backend.get();
        if (c.printerFails) recorder->failWith(QStringLiteral("Impresora sin papel."));
        auto printer = std::make_shared<VoucherPrinter>(std::move(backend), Clock::system());
        // The drawer option is set for the printer's receipt printer, or for an empty name when it
        // has none.
        printer->setOpensDrawerOnCash(printer->receiptPrinter().value_or(QString()),
                                      c.drawerOption);
        startState(printer);
        ++saleId;
        const std::string sale = std::to_string(saleId);
        server.on("POST", "dining-tables/1/checkout",
                  FakeResponse::json(
                      {{"success", true},
                       {"data", {{"sale_id", saleId}, {"print", {{"auto_print", c.autoPrint}}}}}}));
        server.on("GET", "sales/" + sale + "/voucher",
                  FakeResponse::data({{"document", {{"type", "comprobante"}, {"number", sale}}},
                                      {"totals", {{"total", 13500}}}}));
        // amount_received equals amount in every part, so no change is involved.
        Json paid = body();
        paid["payment_method"] = c.payments.front().at("method");
        paid["payments"] = Json::array();
        for (const Json& part : c.payments) {
            paid["payments"].push_back({{"method", part.at("method")},
                                        {"amount", part.at("amount")},
                                        {"amount_received", part.at("amount")}});
        }
        state->setMode(RestaurantMode::checkout);
        awaitTask(flow->checkout(paid));
        // The message stays a success even when the backend fails.
        ASSERT_TRUE(waitUntil([this] { return state->printChain().pending() == 0; }));
        EXPECT_EQ(state->message(), QStringLiteral("Mesa cobrada correctamente."));

        std::string printed;
        // Each job is classified as the pulse alone, a voucher carrying the pulse, or a plain
        // voucher. Separate jobs are joined by commas, so a voucher and a pulse sent apart would
        // read "voucher,drawer".
        for (const auto& job : recorder->jobs()) {
            if (!printed.empty()) printed += ",";
            if (job.bytes == pulse) {
                printed += "drawer";
            } else {
                printed += job.bytes.contains(pulse) ? "voucher+drawer" : "voucher";
            }
        }
        EXPECT_EQ(printed, c.printed);
        // The state is dropped before the next case builds a new printer and till.
        state.reset();
    }
}

// One till, one printer: the printer chosen from the counter is the one a table payment uses.
TEST_F(CheckoutFlowTest, APrinterChosenAtTheCounterPrintsTheTablesVoucher) {
    startState();
    PosScreenState counter(till->till());
    PrinterDevice office;
    office.id = QStringLiteral("Oficina");
    office.backend = QStringLiteral("windows");
    office.devicePath = QStringLiteral("Oficina");
    PrinterDevice cashDesk = office;
    cashDesk.id = QStringLiteral("Caja");
    cashDesk.devicePath = QStringLiteral("Caja");
    // Two selections in a row: the later one, Caja, is the one the table payment has to use.
    awaitTask(counter.printer().selectPrinter(office));
    awaitTask(counter.printer().selectPrinter(cashDesk));

    server.on("POST", "dining-tables/1/checkout",
              FakeResponse::json({{"success", true},
                                  {"data", {{"sale_id", 81}, {"print", {{"auto_print", true}}}}}}));
    server.on("GET", "sales/81/voucher",
              FakeResponse::data({{"document", {{"type", "comprobante"}, {"number", "C-81"}}},
                                  {"totals", {{"total", 13500}}}}));
    state->setMode(RestaurantMode::checkout);
    awaitTask(flow->checkout(body()));
    ASSERT_TRUE(waitUntil([this] { return state->printChain().pending() == 0; }));
    // The jobs are read from the till's own receipt backend, the same one the counter selected on.
    const auto& jobs = till->receiptBackend()->jobs();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].device, QStringLiteral("Caja"));
}

TEST_F(CheckoutFlowTest, ThePrintJobOutlivesTheScreen) {
    startState(std::make_shared<VoucherPrinter>(
        std::make_unique<testing::RecordingPrinterBackend>(), Clock::system()));
    server.on("POST", "dining-tables/1/checkout",
              FakeResponse::json({{"success", true},
                                  {"data", {{"sale_id", 91}, {"print", {{"auto_print", true}}}}}}));
    // The voucher reply is held for 300 ms, so it arrives after the screen is gone.
    server.on("GET", "sales/91/voucher",
              FakeResponse::json({{"success", false}, {"message", "Tarde."}}, 404).delayed(300ms));
    state->setMode(RestaurantMode::checkout);
    awaitTask(flow->checkout(body()));
    state.reset();  // the screen goes while the job waits for the voucher
    // The wait outlasts the 300 ms delay. A single voucher request shows that the job went on
    // without the screen.
    testing::settle(600);
    EXPECT_EQ(server.requestsTo("GET", "sales/91/voucher").size(), 1u);
}

}  // namespace
}  // namespace tarvo
