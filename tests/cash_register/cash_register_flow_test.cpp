// The opening and closing flows as both screens run them, against the fake account server, with
// the dialogs answered by the test.

#include "cash_register/cash_register_flow.h"
#include "cash_register/cash_register_open_state.h"
#include "cash_register_test_support.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "support/fake_account_server.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"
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

QCoro::Task<bool> answerLeft(TarvoApi, std::int64_t, QString) {
    co_return false;
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerClosed(TarvoApi, VoucherPrinter*,
                                                                  CashRegisterSession) {
    co_return CashRegisterCloseOutcome{};
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerClosedUnprinted(TarvoApi,
                                                                           VoucherPrinter*,
                                                                           CashRegisterSession) {
    co_return CashRegisterCloseOutcome{QStringLiteral("La impresora Windows no esta lista.")};
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>> answerLeftOpen(TarvoApi, VoucherPrinter*,
                                                                    CashRegisterSession) {
    co_return std::nullopt;
}

// The user types 20000 in the real dialog state and submits; the dialog ends as the state does.
QCoro::Task<bool> answerWithTheOpeningState(TarvoApi api, std::int64_t warehouseId,
                                            QString warehouseName) {
    CashRegisterOpenState state(api, warehouseId, warehouseName);
    bool opened = false;
    QObject::connect(&state, &CashRegisterOpenState::opened, [&opened] { opened = true; });
    state.setAmountText(QStringLiteral("20000"));
    co_await state.submit();
    if (const auto& rejection = state.sessionRejection()) throw *rejection;
    co_return opened;
}

QCoro::Task<bool> answerBroken(TarvoApi, std::int64_t, QString) {
    throw std::runtime_error("dialog failed");
    co_return false;
}

class FlowTest : public ::testing::TestWithParam<bool> {
protected:
    FlowTest() : host(GetParam()) { flow.setDialogs(&dialogs); }

    bool retail() const { return GetParam(); }

    void contextIs(const std::optional<Json>& session) {
        server.on("GET", "pos/context", FakeResponse::json(contextReply(session)));
    }

    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok"),
                 TarvoApiOptions{std::chrono::milliseconds(2000)}};
    VoucherPrinter printer{std::make_unique<testing::RecordingPrinterBackend>(), Clock::system()};
    FakeCashRegisterHost host;
    testing::ScriptedCashRegisterDialogs dialogs;
    CashRegisterFlow flow{host, api, printer};
};

INSTANTIATE_TEST_SUITE_P(BothScreens, FlowTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "retail" : "tables"; });

TEST_P(FlowTest, ARegisterAlreadyOpenOnTheServerIsAdoptedWithoutADialog) {
    contextIs(sessionJson(7, 10000, 0, 10000));
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
    awaitTask(flow.openCashRegisterMenu());

    EXPECT_TRUE(dialogs.openShown.empty());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kAlreadyOpen);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    ASSERT_EQ(host.contexts.size(), 1u);
    EXPECT_EQ(host.contexts[0].warehouseName, QStringLiteral("Local Centro"));
    ASSERT_TRUE(host.known);
    EXPECT_EQ(host.known->id, 7);
    const CashRegisterMenuEntry entry = flow.menuEntry();
    EXPECT_EQ(entry.label, text::kMenuClose);
    EXPECT_TRUE(entry.enabled);
    EXPECT_TRUE(entry.registerOpen);
    EXPECT_FALSE(flow.busy());
}

TEST_P(FlowTest, OpeningShowsTheDialogThenAdoptsTheSessionTheServerReports) {
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{
                  FakeResponse::json(contextReply(std::nullopt)),
                  FakeResponse::json(contextReply(sessionJson(8, 20000, 0, 20000)))});
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"success", true}, {"data", {{"id", 8}}}}));
    dialogs.onOpen = answerWithTheOpeningState;
    awaitTask(flow.openCashRegisterMenu());

    ASSERT_EQ(dialogs.openShown.size(), 1u);
    EXPECT_EQ(dialogs.openShown[0].first, 3);
    EXPECT_EQ(dialogs.openShown[0].second, QStringLiteral("Local Centro"));
    EXPECT_EQ(server.lastRequest().path, "/api/v1/pos/context");
    ASSERT_TRUE(host.known);
    EXPECT_EQ(host.known->id, 8);
    EXPECT_EQ(host.known->openingAmount, 20000);
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpened);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    EXPECT_EQ(flow.menuEntry().label, text::kMenuClose);
    EXPECT_TRUE(host.summaries.empty());  // an opening does not change the day's figures
}

TEST_P(FlowTest, LeavingTheOpeningDialogChangesNothing) {
    contextIs(std::nullopt);
    dialogs.onOpen = answerLeft;
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_EQ(dialogs.openShown.size(), 1u);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_TRUE(host.contexts.empty());
    EXPECT_FALSE(host.known);
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
    EXPECT_FALSE(flow.busy());
}

TEST_P(FlowTest, TheMenuEntryIsBusyAndIgnoredWhileAFlowRuns) {
    server.on("GET", "pos/context",
              FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))).delayed(200ms));
    int changes = 0;
    QObject::connect(&flow, &CashRegisterFlow::changed, [&changes] { ++changes; });
    QCoro::Task<> first = flow.openCashRegisterMenu();
    EXPECT_TRUE(flow.busy());
    const CashRegisterMenuEntry entry = flow.menuEntry();
    EXPECT_EQ(entry.label, text::kMenuBusy);
    EXPECT_FALSE(entry.enabled);

    awaitTask(flow.openCashRegisterMenu());
    awaitTask(flow.openCashRegisterClose());
    awaitTask(std::move(first));
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
    EXPECT_EQ(host.notices.size(), 1u);
    EXPECT_FALSE(flow.busy());
    EXPECT_EQ(changes, 2);
}

TEST_P(FlowTest, OnlyTheRetailScreenChecksItsOfflineWork) {
    contextIs(std::nullopt);
    host.offline = retail();
    awaitTask(flow.openCashRegisterOpen());
    if (retail()) {
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, text::kOpenOffline);
        EXPECT_EQ(host.notices[0].color, kError);
        EXPECT_TRUE(server.requests().empty());
    } else {
        EXPECT_EQ(dialogs.openShown.size(), 1u);
    }

    host.notices.clear();
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    awaitTask(flow.openCashRegisterMenu());
    if (retail()) {
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, text::kCloseOffline);
        host.offline = false;
        host.pending = 1;
        host.notices.clear();
        awaitTask(flow.openCashRegisterMenu());
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, text::kClosePending);
        EXPECT_EQ(host.notices[0].color, kError);
        EXPECT_TRUE(server.requests().empty());
        EXPECT_TRUE(dialogs.closeShown.empty());
    }
}

TEST_P(FlowTest, ClosingRereadsTheSessionAndReportsThePrintedClosing) {
    host.known = CashRegisterSession::fromJson(sessionJson(7, 10000, 0, 10000));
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
    EXPECT_EQ(dialogs.closeShown[0].expectedCash, 15000);  // as just read, not as known before
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosedAndPrinted);
    EXPECT_EQ(host.notices[0].color, kSuccess);
    EXPECT_FALSE(host.known);
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
    if (retail()) {
        ASSERT_EQ(host.summaries.size(), 1u);
        EXPECT_EQ(host.summaries[0].totalSales, 2);
    } else {
        EXPECT_TRUE(host.summaries.empty());
        EXPECT_TRUE(server.requestsTo("GET", "sales/today-summary").empty());
    }
}

TEST_P(FlowTest, AnUnprintedReportStillSaysTheRegisterIsClosed) {
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))),
                                        FakeResponse::json(contextReply(std::nullopt))});
    server.on("GET", "sales/today-summary", FakeResponse::json({{"success", true}}));
    dialogs.onClose = answerClosedUnprinted;
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text,
              QStringLiteral("Caja cerrada, pero no se pudo imprimir: La impresora Windows no "
                             "esta lista."));
    EXPECT_EQ(host.notices[0].color, kError);
}

TEST_P(FlowTest, AClosingWhoseRereadFailsStillReportsTheClosing) {
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))),
                                        FakeResponse::json({{"message", "Error interno"}}, 500)});
    server.on("GET", "sales/today-summary", FakeResponse::json({{"success", true}}));
    dialogs.onClose = answerClosed;
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kClosedAndPrinted);
    EXPECT_FALSE(host.known);  // the closed session is forgotten
    EXPECT_EQ(flow.menuEntry().label, text::kMenuOpen);
}

TEST_P(FlowTest, NothingToCloseWhenTheServerHasNoOpenSession) {
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    for (const std::optional<Json>& session :
         {std::optional<Json>(), std::optional<Json>(sessionJson(7, 0, 0, 0, "closed"))}) {
        host.notices.clear();
        host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
        contextIs(session);
        awaitTask(flow.openCashRegisterClose());
        ASSERT_EQ(host.notices.size(), 1u);
        EXPECT_EQ(host.notices[0].text, text::kNothingToClose);
        EXPECT_EQ(host.notices[0].color, kError);
        EXPECT_FALSE(host.known);
        EXPECT_TRUE(dialogs.closeShown.empty());
    }
}

TEST_P(FlowTest, LeavingTheClosingDialogShowsNothingAndKeepsTheSession) {
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    contextIs(sessionJson(7, 0, 0, 0));
    dialogs.onClose = answerLeftOpen;
    awaitTask(flow.openCashRegisterClose());
    EXPECT_EQ(dialogs.closeShown.size(), 1u);
    EXPECT_TRUE(host.notices.empty());
    ASSERT_TRUE(host.known);
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
}

TEST_P(FlowTest, FailuresShowTheirMessageAndARejectedSessionLogsOut) {
    server.on("GET", "pos/context",
              FakeResponse::json({{"success", false}, {"message", "Cuenta suspendida."}}, 422));
    awaitTask(flow.openCashRegisterOpen());
    host.known = CashRegisterSession::fromJson(sessionJson(7, 0, 0, 0));
    awaitTask(flow.openCashRegisterClose());
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_EQ(host.notices[0].text, QStringLiteral("Cuenta suspendida."));
    EXPECT_EQ(host.notices[1].text, QStringLiteral("Cuenta suspendida."));
    EXPECT_EQ(host.notices[1].color, kError);

    host.notices.clear();
    for (const int status : {401, 403}) {
        server.on("GET", "pos/context",
                  FakeResponse::json({{"message", "Unauthenticated."}}, status));
        awaitTask(flow.openCashRegisterClose());
        host.known.reset();
        awaitTask(flow.openCashRegisterOpen());
    }
    EXPECT_EQ(host.logouts, 4);
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(flow.busy());
}

TEST_P(FlowTest, ARejectionInsideTheDialogLogsOut) {
    contextIs(std::nullopt);
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"message", "Unauthenticated."}}, 401));
    dialogs.onOpen = answerWithTheOpeningState;
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_EQ(host.logouts, 1);
    EXPECT_TRUE(host.notices.empty());
}

TEST_P(FlowTest, AnUnexpectedFailureGivesTheGenericMessage) {
    contextIs(std::nullopt);
    dialogs.onOpen = answerBroken;
    awaitTask(flow.openCashRegisterOpen());
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpenFailed);
    EXPECT_EQ(host.notices[0].color, kError);
    EXPECT_FALSE(flow.busy());
}

TEST_P(FlowTest, WithoutDialogsTheUserCountsAsHavingLeft) {
    contextIs(std::nullopt);
    flow.setDialogs(nullptr);
    awaitTask(flow.openCashRegisterOpen());
    EXPECT_TRUE(host.notices.empty());
    EXPECT_FALSE(flow.busy());
}

TEST(FlowLifetime, DeletingTheFlowMidRequestTouchesNothing) {
    FakeAccountServer server;
    server.on("GET", "pos/context",
              FakeResponse::json(contextReply(sessionJson(7, 0, 0, 0))).delayed(200ms));
    TarvoApi api(server.accountUrl(), QStringLiteral("tok"));
    VoucherPrinter printer(std::make_unique<testing::RecordingPrinterBackend>(), Clock::system());
    auto host = std::make_unique<FakeCashRegisterHost>(true);
    auto* flow = new CashRegisterFlow(*host, api, printer);
    QCoro::Task<> running = flow->openCashRegisterMenu();
    delete flow;
    host.reset();  // the screen is gone with its flow
    awaitTask(std::move(running));
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), 1u);
}

}  // namespace
}  // namespace tarvo
