// The opening and closing flows as both screens run them (the register, the offline queue and
// the day's figures are the till's), against the fake account server, with the dialogs answered
// by the test.

#include "cash_register/cash_register_flow.h"
#include "cash_register/cash_register_open_state.h"
#include "cash_register_test_support.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "support/fake_account_server.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/test_till.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::contextReply;
using testing::FakeAccountServer;
using testing::FakeCashRegisterHost;
using testing::FakeResponse;
using testing::sessionJson;
namespace text = cash_register_text;

const QColor kSuccess = ui::color(ui::colors::success);
const QColor kError = ui::color(ui::colors::brandRed);

// A scripted opening dialog that the user leaves. It returns false and makes no request, so the
// flow sees no opening.
QCoro::Task<bool> answerLeft(TarvoApi, std::int64_t, QString) {
    co_return false;
}

// A closing dialog that reports a finished closing with a default outcome. The tests expect
// kClosedAndPrinted in the success colour for it.
QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerClosed(TarvoApi, VoucherPrinter*,
                                                                  CashRegisterSession) {
    co_return CashRegisterCloseOutcome{};
}

// The outcome carries a printer message. AnUnprintedReportStillSaysTheRegisterIsClosed expects the
// flow to append it after "Caja cerrada, pero no se pudo imprimir: " and show the notice in the
// error colour.
QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerClosedUnprinted(TarvoApi,
                                                                           VoucherPrinter*,
                                                                           CashRegisterSession) {
    co_return CashRegisterCloseOutcome{QStringLiteral("La impresora Windows no esta lista.")};
}

// Returning nullopt means the closing dialog was left. The flow then keeps the known session and
// does not read the context again.
QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerLeftOpen(TarvoApi, VoucherPrinter*,
                                                                    CashRegisterSession) {
    co_return std::nullopt;
}

// The user types 20000 in the real dialog state and submits; the dialog ends as the state does.
QCoro::Task<bool> answerWithTheOpeningState(TarvoApi api, std::int64_t warehouseId,
                                            QString warehouseName) {
    // Drives the real CashRegisterOpenState instead of a scripted result, so the POST to
    // cash-register/open really reaches the fake server and its reply decides the outcome.
    CashRegisterOpenState state(api, warehouseId, warehouseName);
    bool opened = false;
    // The lambda holds `opened` by reference, which is valid because `state` and its connection
    // end with this coroutine frame.
    QObject::connect(&state, &CashRegisterOpenState::opened, [&opened] { opened = true; });
    state.setAmountText(QStringLiteral("20000"));
    co_await state.submit();
    // Rethrowing the session rejection lets the flow meet a 401 raised inside the dialog the way
    // it meets one from its own requests. ARejectionInsideTheDialogLogsOut depends on this.
    if (const auto& rejection = state.sessionRejection()) throw *rejection;
    co_return opened;
}

// Throws a plain runtime_error, which the flow must turn into kOpenFailed while clearing its busy
// state.
QCoro::Task<bool> answerBroken(TarvoApi, std::int64_t, QString) {
    throw std::runtime_error("dialog failed");
    // The co_return makes the function a coroutine, so the exception travels inside the task and
    // is not thrown by the call.
    co_return false;
}

// The 2000 ms request timeout is far longer than the 200 ms delayed replies below, so those
// replies arrive instead of timing out.
testing::TestTillOptions tillOptions() {
    testing::TestTillOptions options;
    options.api.requestTimeout = std::chrono::milliseconds(2000);
    return options;
}

class FlowTest : public ::testing::Test {
protected:
    // Every test starts with the scripted dialogs. WithoutDialogsTheUserCountsAsHavingLeft clears
    // them again.
    FlowTest() { flow.setDialogs(&dialogs); }

    void contextIs(const std::optional<Json>& session) {
        // Every later GET pos/context gets this same reply. Passing nullopt means the server
        // reports no register.
        server.on("GET", "pos/context", FakeResponse::json(contextReply(session)));
    }

    // The register the till knows, as an earlier load left it.
    void knownIs(const Json& session) {
        // Sets the till's register directly, with no request, so the server's request log stays
        // untouched.
        till->adoptCashRegister(CashRegisterSession::fromJson(session));
    }
    const std::optional<CashRegisterSession>& known() { return till->cashRegister(); }

    // Members are built in declaration order. `till` needs `server.accountUrl()` and `flow` needs
    // `host` and `till`, so moving a field above the ones it uses would build it from an
    // unconstructed member.
    FakeAccountServer server;
    testing::MemoryKeyValueStore preferences;
    testing::TestTill till{server.accountUrl(), preferences, Clock::system(), tillOptions()};
    FakeCashRegisterHost host;
    testing::ScriptedCashRegisterDialogs dialogs;
    CashRegisterFlow flow{host, till.till()};
};

TEST_F(FlowTest, ARegisterAlreadyOpenOnTheServerIsAdoptedWithoutADialog) {
    // The server already reports session 7 as open.
    contextIs(sessionJson(7, 10000, 0, 10000));
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
    awaitTask(flow.openCashRegisterMenu());

    // No dialog is shown. The flow adopts the session, shows one kAlreadyOpen notice, and passes
    // the context with its warehouse name to the host once.
    EXPECT_TRUE(dialogs.openShown.empty());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kAlreadyOpen);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    ASSERT_EQ(host.contexts.size(), 1u);
    EXPECT_EQ(host.contexts[0].warehouseName, QStringLiteral("Local Centro"));
    ASSERT_TRUE(known());
    EXPECT_EQ(known()->id, 7);
    const CashRegisterMenuEntry entry = flow.menuEntry();
    EXPECT_EQ(entry.label, text::kMenuClose);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.registerOpen);
    EXPECT_FALSE(flow.busy());
}

TEST_F(FlowTest, OpeningShowsTheDialogThenAdoptsTheSessionTheServerReports) {
    // The first context reply has no register, so the dialog opens. The second reply, after the
    // POST, reports session 8.
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{
                  FakeResponse::json(contextReply(std::nullopt)),
                  FakeResponse::json(contextReply(sessionJson(8, 20000, 0, 20000)))});
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"success", true}, {"data", {{"id", 8}}}}));
    dialogs.onOpen = answerWithTheOpeningState;
    awaitTask(flow.openCashRegisterMenu());

    ASSERT_EQ(dialogs.openShown.size(), 1u);
    // The dialog receives warehouse 3, "Local Centro", as carried by the context reply.
    EXPECT_EQ(dialogs.openShown[0].first, 3);
    EXPECT_EQ(dialogs.openShown[0].second, QStringLiteral("Local Centro"));
    // The last request is the context read, so the flow adopts the session as the server reports
    // it after opening, not from the POST reply.
    EXPECT_EQ(server.lastRequest().path, "/api/v1/pos/context");
    ASSERT_TRUE(known());
    EXPECT_EQ(known()->id, 8);
    EXPECT_EQ(known()->openingAmount, 20000);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpened);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    EXPECT_EQ(flow.menuEntry().label, text::kMenuClose);
    EXPECT_FALSE(till->summary());  // an opening does not change the day's figures
}

// Leaving the dialog makes no request beyond the one context read. It shows no notice, pushes no
// context and adopts no register.
TEST_F(FlowTest, LeavingTheOpeningDialogChangesNothing) {
    contextIs(std::nullopt);
    dialogs.onOpen = answerLeft;
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_EQ(dialogs.openShown.size(), 1u);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_TRUE(host.contexts.empty());
    EXPECT_FALSE(known());
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
    EXPECT_FALSE(flow.busy());
}

TEST_F(FlowTest, TheMenuEntryIsBusyAndIgnoredWhileAFlowRuns) {
    // The 200 ms delay keeps the first run pending while the other calls are made.
    server.on("GET", "pos/context",
              FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))).delayed(200ms));
    int changes = 0;
    QObject::connect(&flow, &CashRegisterFlow::changed, [&changes] { ++changes; });
    QCoro::Task<> first = flow.openCashRegisterMenu();
    EXPECT_TRUE(flow.busy());
    const CashRegisterMenuEntry entry = flow.menuEntry();
    EXPECT_EQ(entry.label, text::kMenuBusy);
    EXPECT_FALSE(entry.enabled);

    // Both calls made during the run return without any request of their own. Only one context
    // read is made and only one notice is shown.
    awaitTask(flow.openCashRegisterMenu());
    awaitTask(flow.openCashRegisterClose());
    awaitTask(std::move(first));
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
    EXPECT_EQ(host.notices.size(), 1u);
    EXPECT_FALSE(flow.busy());
    // The ignored calls add no `changed` signals: the whole run emits exactly two.
    EXPECT_EQ(changes, 2);
}

// Whichever screen runs it: offline work, and documents still queued (sales the server's
// figures lack), keep the register as it is.
TEST_F(FlowTest, OfflineWorkAndQueuedDocumentsKeepTheRegisterAsItIs) {
    contextIs(std::nullopt);
    // Offline, the opening fails with kOpenOffline before any request. The empty request log at
    // the end covers the whole test.
    till->setOffline(true);
    awaitTask(flow.openCashRegisterOpen());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpenOffline);
    EXPECT_EQ(host.notices[0].color, kError);

    host.notices.clear();
    // With a known register, the menu goes to closing, which is refused offline with
    // kCloseOffline.
    knownIs(sessionJson(7, 0, 0, 0));
    awaitTask(flow.openCashRegisterMenu());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kCloseOffline);

    till->setOffline(false);
    // Back online, one queued sale is enough to refuse the closing with kClosePending. No context
    // read is made and no closing dialog is shown.
    PendingOfflineItem queued;
    queued.type = QStringLiteral("sale");
    queued.clientUuid = QStringLiteral("4f7c1a52-0c1e-4c55-9a3e-2b7d7c9f0a01");
    queued.payload = Json{{"client_uuid", "4f7c1a52-0c1e-4c55-9a3e-2b7d7c9f0a01"}};
    queued.createdAt = Clock::system().now();
    till->enqueueOffline(queued);
    host.notices.clear();
    awaitTask(flow.openCashRegisterMenu());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosePending);
    EXPECT_EQ(host.notices[0].color, kError);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_TRUE(dialogs.closeShown.empty());
}

TEST_F(FlowTest, ClosingRereadsTheSessionAndReportsThePrintedClosing) {
    // The till knows expected cash as 10000. The re-read reports 15000 (10000 opening + 5000), and
    // the context after the closing reports no register.
    knownIs(sessionJson(7, 10000, 0, 10000));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{
                  FakeResponse::json(contextReply(sessionJson(7, 10000, 5000, 15000))),
                  FakeResponse::json(contextReply(std::nullopt))});
    server.on("GET", "sales/today-summary",
              FakeResponse::json(
                  {{"success", true}, {"data", {{"total_sales", 2}, {"total_amount", 17000}}}}));
    dialogs.onClose = answerClosed;
    awaitTask(flow.openCashRegisterMenu());

    ASSERT_EQ(dialogs.closeShown.size(), 1u);
    // The closing dialog gets 15000, so the flow reads the session again before opening the
    // dialog.
    EXPECT_EQ(dialogs.closeShown[0].expectedCash, 15000);  // as just read, not as known before
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosedAndPrinted);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    EXPECT_FALSE(known());
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
    // The day's figures after the closing, for both screens.
    ASSERT_TRUE(till->summary());
    EXPECT_EQ(till->summary()->totalSales, 2);
}

// A refused document is not waiting to be sent: the register closes, and the dialog is handed
// the ones nobody has dealt with (set-aside ones were).
TEST_F(FlowTest, RefusedDocumentsDoNotStopTheClosingAndTheDialogNamesThem) {
    // Two queued sales, both refused by the sync reply, leave no pending items and two refused
    // ones.
    for (const char* uuid : {"r-1", "r-2"}) {
        PendingOfflineItem queued;
        queued.type = QStringLiteral("sale");
        queued.clientUuid = QString::fromLatin1(uuid);
        queued.payload = Json{{"client_uuid", uuid}};
        queued.createdAt = Clock::system().now();
        till->enqueueOffline(queued);
    }
    server.on(
        "POST", "offline/sync",
        FakeResponse::data(
            {{"sales",
              {{{"client_uuid", "r-1"}, {"status", "failed"}, {"message", "Producto inactivo."}},
               {{"client_uuid", "r-2"}, {"status", "failed"}, {"message", "Precio cero."}}}}}));
    awaitTask(till->syncPending());
    ASSERT_EQ(till->pendingCount(), 0);
    ASSERT_EQ(till->refusedCount(), 2);
    // Setting aside the second refused document (r-2) leaves only r-1 unhandled.
    ASSERT_TRUE(till->setAsideRefused(till->refusedDocuments()[1].id, QStringLiteral("anulada")));

    knownIs(sessionJson(7, 10000, 0, 10000));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{
                  FakeResponse::json(contextReply(sessionJson(7, 10000, 5000, 15000))),
                  FakeResponse::json(contextReply(std::nullopt))});
    server.on("GET", "sales/today-summary", FakeResponse::data({{"total_sales", 2}}));
    dialogs.onClose = answerClosed;
    awaitTask(flow.openCashRegisterMenu());

    // The dialog is handed exactly one list, containing only r-1 with the server's refusal message
    // as its reason. The set-aside r-2 is left out.
    ASSERT_EQ(dialogs.closeRefused.size(), 1u);
    ASSERT_EQ(dialogs.closeRefused[0].size(), 1u);
    EXPECT_EQ(dialogs.closeRefused[0][0].item.clientUuid, QStringLiteral("r-1"));
    EXPECT_EQ(dialogs.closeRefused[0][0].reason, QStringLiteral("Producto inactivo."));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosedAndPrinted);
}

TEST_F(FlowTest, AnUnprintedReportStillSaysTheRegisterIsClosed) {
    knownIs(sessionJson(7, 0, 0, 0));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))),
                                        FakeResponse::json(contextReply(std::nullopt))});
    // The summary reply carries no data, so only the closing notice is checked here.
    server.on("GET", "sales/today-summary", FakeResponse::json({{"success", true}}));
    dialogs.onClose = answerClosedUnprinted;
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text,
              QStringLiteral("Caja cerrada, pero no se pudo imprimir: La impresora Windows no "
                             "esta lista."));
    EXPECT_EQ(host.notices[0].color, kError);
}

TEST_F(FlowTest, AClosingWhoseRereadFailsStillReportsTheClosing) {
    knownIs(sessionJson(7, 0, 0, 0));
    // The re-read after the closing fails with a 500. The closing still counts, and the known
    // session is dropped.
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))),
                                        FakeResponse::json({{"message", "Error interno"}}, 500)});
    server.on("GET", "sales/today-summary", FakeResponse::json({{"success", true}}));
    dialogs.onClose = answerClosed;
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosedAndPrinted);
    EXPECT_FALSE(known());  // the closed session is forgotten
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
}

TEST_F(FlowTest, NothingToCloseWhenTheServerHasNoOpenSession) {
    knownIs(sessionJson(7, 0, 0, 0));
    // Both "no register" and a session whose status is "closed" count as nothing to close.
    for (const std::optional<Json>& session :
         {std::optional<Json>(), std::optional<Json>(sessionJson(7, 0, 0, 0, "closed"))}) {
        host.notices.clear();
        // Restored on each pass because the first pass clears the known register.
        knownIs(sessionJson(7, 0, 0, 0));
        contextIs(session);
        awaitTask(flow.openCashRegisterClose());
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, text::kNothingToClose);
        EXPECT_EQ(host.notices[0].color, kError);
        EXPECT_FALSE(known());
        // In both cases the known register is cleared and no closing dialog is shown.
        EXPECT_TRUE(dialogs.closeShown.empty());
    }
}

// Leaving the closing dialog shows no notice and keeps the session. It makes no re-read after the
// first context read.
TEST_F(FlowTest, LeavingTheClosingDialogShowsNothingAndKeepsTheSession) {
    knownIs(sessionJson(7, 0, 0, 0));
    contextIs(sessionJson(7, 0, 0, 0));
    dialogs.onClose = answerLeftOpen;
    awaitTask(flow.openCashRegisterClose());
    EXPECT_EQ(dialogs.closeShown.size(), 1u);
    EXPECT_TRUE(host.notices.empty());
    ASSERT_TRUE(known());
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
}

TEST_F(FlowTest, FailuresShowTheirMessageAndARejectedSessionLogsOut) {
    // A 422 with a message fails both flows. Each shows the server's message as its notice, in the
    // error colour.
    server.on("GET", "pos/context",
              FakeResponse::json({{"success", false}, {"message", "Cuenta suspendida."}}, 422));
    awaitTask(flow.openCashRegisterOpen());
    knownIs(sessionJson(7, 0, 0, 0));
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_EQ(host.notices[0].text, QStringLiteral("Cuenta suspendida."));
    EXPECT_EQ(host.notices[1].text, QStringLiteral("Cuenta suspendida."));
    EXPECT_EQ(host.notices[1].color, kError);

    // A rejected session ends it, from either flow, without a notice.
    for (const int status : {401, 403}) {
        for (const bool closing : {false, true}) {
            testing::TestTill session(server.accountUrl(), preferences, Clock::system(),
                                      tillOptions());
            FakeCashRegisterHost screen;
            CashRegisterFlow rejected(screen, session.till());
            server.on("GET", "pos/context",
                      FakeResponse::json({{"message", "Unauthenticated."}}, status));
            if (closing) {
                session->adoptCashRegister(CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0)));
                awaitTask(rejected.openCashRegisterClose());
            } else {
                awaitTask(rejected.openCashRegisterOpen());
            }
            EXPECT_EQ(session.sessionsEnded(), 1) << status << closing;
            EXPECT_TRUE(screen.notices.empty());
            EXPECT_FALSE(rejected.busy());
        }
    }
}

// The 401 comes from the POST made inside the dialog. Rethrown by answerWithTheOpeningState, it
// ends the session once and shows no notice.
TEST_F(FlowTest, ARejectionInsideTheDialogLogsOut) {
    contextIs(std::nullopt);
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"message", "Unauthenticated."}}, 401));
    dialogs.onOpen = answerWithTheOpeningState;
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_EQ(till.sessionsEnded(), 1);
    EXPECT_TRUE(host.notices.empty());
}

// An exception the flow does not recognise becomes kOpenFailed, and the busy state is still
// cleared.
TEST_F(FlowTest, AnUnexpectedFailureGivesTheGenericMessage) {
    contextIs(std::nullopt);
    dialogs.onOpen = answerBroken;
    awaitTask(flow.openCashRegisterOpen());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpenFailed);
    EXPECT_EQ(host.notices[0].color, kError);
    EXPECT_FALSE(flow.busy());
}

// With no dialogs set, the flow behaves as if the user left the dialog: no notice, and not busy
// afterwards.
TEST_F(FlowTest, WithoutDialogsTheUserCountsAsHavingLeft) {
    contextIs(std::nullopt);
    flow.setDialogs(nullptr);
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(flow.busy());
}

// The flow is allocated on the heap so it can be deleted while its delayed context read is still
// pending.
TEST(FlowLifetime, DeletingTheFlowMidRequestTouchesNothing) {
    FakeAccountServer server;
    server.on("GET", "pos/context",
              FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))).delayed(200ms));
    testing::MemoryKeyValueStore preferences;
    testing::TestTill till(server.accountUrl(), preferences, Clock::system());
    auto host = std::make_unique<FakeCashRegisterHost>();
    auto* flow = new CashRegisterFlow(*host, till.till());
    QCoro::Task<> running = flow->openCashRegisterMenu();
    delete flow;
    // Awaiting the task after both objects are gone must not touch either of them. The single
    // context request shows the run started only once.
    host.reset();  // the screen is gone with its flow
    awaitTask(std::move(running));
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
}

}  // namespace
}  // namespace tarvo
