// The two dialogs' states against the fake account server: the keypad, the checks before a
// request, the server's refusals, the retry after a failure without an answer, and the report.

#include "cash_register/cash_register_close_state.h"
#include "cash_register/cash_register_open_state.h"
#include "cash_register/opening_keypad.h"
#include "cash_register_test_support.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "support/escpos_decoder.h"
#include "support/fake_account_server.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;

// One keypad scenario: the text to start from, the keys pressed in order, and the text expected
// after the last key.
struct KeypadCase {
    const char* start;
    std::vector<QString> keys;
    const char* expected;
};

// The cases expect these rules: a backspace that would leave one digit or nothing yields "0", and
// clear yields "0". Non-digits already in the text are dropped, a thirteenth digit is refused, and
// an unknown key changes nothing.
TEST(OpeningKeypad, BuildsTheAmountKeyByKey) {
    const QString back = kKeypadBackspace;
    const QString clear = kKeypadClear;
    const KeypadCase cases[] = {
        {"0", {"5", "0", "0", "0", "0"}, "50000"},  // the first key replaces the lone zero
        {"0", {"0", "0"}, "0"},
        {"7", {back}, "0"},
        {"", {back}, "0"},
        {"123", {back}, "12"},
        {"98765", {clear}, "0"},
        {"$ 1.234", {"5"}, "12345"},  // only the digits are kept
        {"", {"8"}, "8"},
        {"999999999999", {"9"}, "999999999999"},  // no thirteenth digit
        {"99999999999", {"9"}, "999999999999"},
        {"42", {"x"}, "42"},
    };
    // Each case folds its keys through applyKeypadKey from left to right. A failure message names
    // the start text, since several cases share keys.
    for (const KeypadCase& c : cases) {
        QString text = QString::fromLatin1(c.start);
        for (const QString& key : c.keys) text = applyKeypadKey(text, key);
        EXPECT_EQ(text, QString::fromLatin1(c.expected)) << c.start;
    }
}

// A successful opening reply for session 31, used wherever the outcome of the opening itself does
// not matter.
Json openedReply() {
    return Json{{"success", true}, {"data", {{"id", 31}, {"status", "open"}}}};
}

// Every request goes through the fake server. The 400 ms option is the limit that the 1500 ms
// delayed replies below overrun, while the 150 ms and 200 ms delays stay inside it. The state
// opens for warehouse 3.
class OpenStateTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok"),
                 TarvoApiOptions{std::chrono::milliseconds(400)}};
    CashRegisterOpenState state{api, 3, QStringLiteral("Local Centro")};
};

TEST_F(OpenStateTest, KeysAreIgnoredWhileSubmittingAndTheAmountIsSentAsAReal) {
    // The 150 ms delay keeps the request in flight while the keys and the second submit below are
    // tried.
    server.on("POST", "cash-register/open", FakeResponse::json(openedReply()).delayed(150ms));
    QSignalSpy opened(&state, &CashRegisterOpenState::opened);
    for (const char* key : {"5", "0", "0", "0", "0"}) state.key(QString::fromLatin1(key));
    EXPECT_EQ(state.amountText(), QStringLiteral("50000"));

    // The task is kept, not awaited. It has already started, so submitting() is true on the next
    // line.
    QCoro::Task<> submitting = state.submit();
    EXPECT_TRUE(state.submitting());
    state.key(QStringLiteral("9"));
    state.key(kKeypadClear);
    awaitTask(state.submit());  // a second submission while one runs does nothing
    awaitTask(std::move(submitting));

    // The "9" and the clear pressed during the request left the text untouched.
    EXPECT_EQ(state.amountText(), QStringLiteral("50000"));
    EXPECT_EQ(opened.count(), 1);
    ASSERT_EQ(server.requestsTo("POST", "cash-register/open").size(), 1u);
    const Json body = server.lastRequest().json();
    EXPECT_EQ(body["warehouse_id"], 3);
    // dump() giving "50000.0" shows the amount goes out as a JSON floating-point number, not as an
    // integer or the typed text.
    EXPECT_EQ(body["opening_amount"].dump(), "50000.0");
    // 36 characters is the length of a UUID written as hex groups with hyphens.
    EXPECT_EQ(body["client_uuid"].get<std::string>().size(), 36u);
    // A definite success leaves no UUID waiting for a retry.
    EXPECT_FALSE(state.pendingClientUuid());
}

TEST_F(OpenStateTest, AnEmptyAmountIsRefusedButZeroOpens) {
    server.on("POST", "cash-register/open", FakeResponse::json(openedReply()));
    QSignalSpy focus(&state, &CashRegisterOpenState::amountFocusRequested);
    QSignalSpy opened(&state, &CashRegisterOpenState::opened);

    // An empty field is refused locally: the error is set, focus is requested once and no request
    // reaches the server.
    state.setAmountText(QString());
    awaitTask(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("Ingresa un monto de apertura valido."));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_FALSE(state.submitting());
    EXPECT_TRUE(server.requests().empty());

    // From empty text, the key "0" yields "0", as in the keypad cases, and that is a valid amount.
    state.key(QStringLiteral("0"));  // any edit clears the error
    EXPECT_FALSE(state.error());
    EXPECT_EQ(state.amountText(), QStringLiteral("0"));
    awaitTask(state.submit());
    EXPECT_EQ(opened.count(), 1);
    // Zero is sent as 0.0; it is not refused like the empty field.
    EXPECT_EQ(server.lastRequest().json()["opening_amount"].dump(), "0.0");
}

TEST_F(OpenStateTest, ARefusalShowsTheServersMessageAndTheNextAttemptHasANewUuid) {
    // The route answers the first request with the 422 refusal and the second with the success, in
    // that order.
    server.on(
        "POST", "cash-register/open",
        std::vector<FakeResponse>{
            FakeResponse::json(
                {{"success", false}, {"message", "Ya hay una caja abierta en este almacen."}}, 422),
            FakeResponse::json(openedReply())});
    awaitTask(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("Ya hay una caja abierta en este almacen."));
    EXPECT_FALSE(state.submitting());
    // A definite refusal drops the UUID, so the following submit is a new opening with a new UUID.
    EXPECT_FALSE(state.pendingClientUuid());

    awaitTask(state.submit());
    const auto requests = server.requestsTo("POST", "cash-register/open");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_NE(requests[0].json()["client_uuid"], requests[1].json()["client_uuid"]);
    EXPECT_FALSE(state.error());
}

// The first attempt gets no definite answer: the retry sends the same UUID, so the server
// recognises an opening that did get through.
TEST_F(OpenStateTest, ARetryAfterNoDefiniteAnswerReusesTheUuid) {
    // A reply that came but cannot be trusted is asked again at once; without any reply the
    // cashier's next tap sends the same opening.
    struct Case {
        // Label shown by SCOPED_TRACE when a case fails.
        const char* name;
        // The reply to the first request; every case then gets a success as the second reply.
        FakeResponse first;
        // True when the state sends the second request on its own within one submit; false when
        // the cashier must submit again.
        bool resentAtOnce;
    };
    // The 1500 ms delay overruns the 400 ms limit, so nothing arrives. A 500, a 502 with HTML, or
    // a 201 whose JSON is cut off each arrive but cannot be read as an answer.
    const Case cases[] = {
        {"time-out", FakeResponse::json(openedReply()).delayed(1500ms), false},
        {"server error", FakeResponse::json({{"message", "Error interno"}}, 500), true},
        {"bad gateway", FakeResponse::raw(502, "<html>Bad Gateway</html>"), true},
        {"unreadable 201", FakeResponse::raw(201, "{\"success\": tr", "application/json"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server, api and state, so the request logs and scripted replies
        // never mix between cases.
        FakeAccountServer fresh;
        TarvoApi quick(fresh.accountUrl(), QStringLiteral("tok"),
                       TarvoApiOptions{std::chrono::milliseconds(400)});
        CashRegisterOpenState attempt(quick, 3, QStringLiteral("Local Centro"));
        QSignalSpy opened(&attempt, &CashRegisterOpenState::opened);
        fresh.on("POST", "cash-register/open",
                 std::vector<FakeResponse>{c.first, FakeResponse::json(openedReply())});

        awaitTask(attempt.submit());
        // Only the time-out case stops with an error and a pending UUID. The changed amount still
        // goes out under the same UUID.
        if (!c.resentAtOnce) {
            ASSERT_TRUE(attempt.error());
            EXPECT_TRUE(attempt.pendingClientUuid());
            attempt.setAmountText(QStringLiteral("60000"));  // retyped: still the same opening
            awaitTask(attempt.submit());
        }
        // Either way the result is one opening, two requests and no UUID left pending.
        EXPECT_EQ(opened.count(), 1);
        EXPECT_FALSE(attempt.pendingClientUuid());
        const auto requests = fresh.requestsTo("POST", "cash-register/open");
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].json()["client_uuid"], requests[1].json()["client_uuid"]);
    }
}

TEST_F(OpenStateTest, ARejectedSessionEndsTheDialogForALogout) {
    // Both 401 and 403 count as a rejected session.
    for (const int status : {401, 403}) {
        // The shared fixture server's route is scripted again for each status before a new state
        // is made.
        server.on("POST", "cash-register/open",
                  FakeResponse::json({{"message", "Unauthenticated."}}, status));
        // A new state per status keeps each spy's count starting from zero.
        CashRegisterOpenState attempt(api, 3, QStringLiteral("Local Centro"));
        QSignalSpy rejected(&attempt, &CashRegisterOpenState::sessionRejected);
        awaitTask(attempt.submit());
        EXPECT_EQ(rejected.count(), 1) << status;
        ASSERT_TRUE(attempt.sessionRejection()) << status;
        // The rejection keeps the HTTP status that caused it.
        EXPECT_EQ(attempt.sessionRejection()->statusCode(), status);
    }
}

// The state is deleted while its request waits on a 200 ms reply. The task still has to finish,
// and exactly one request is expected to have gone out.
TEST_F(OpenStateTest, DeletingTheStateMidRequestIsSafe) {
    server.on("POST", "cash-register/open", FakeResponse::json(openedReply()).delayed(200ms));
    // A raw new so the state can be deleted before the task finishes.
    auto* doomed = new CashRegisterOpenState(api, 3, QStringLiteral("Local Centro"));
    QCoro::Task<> running = doomed->submit();
    delete doomed;
    awaitTask(std::move(running));
    EXPECT_EQ(server.requestsTo("POST", "cash-register/open").size(), 1u);
}

// Close tests print through a VoucherPrinter that writes to a recording backend instead of a
// device.
class CloseStateTest : public ::testing::Test {
protected:
    CloseStateTest() {
        auto recording = std::make_unique<testing::RecordingPrinterBackend>();
        // The raw pointer is taken before ownership moves into the printer, and it stays valid as
        // long as printer lives.
        backend = recording.get();
        printer = std::make_unique<VoucherPrinter>(std::move(recording), Clock::system());
    }

    // Session 12 with an opening of 20000 and 30000 in cash sales. Only the expected cash varies
    // between tests.
    CashRegisterSession session(double expected = 50000) {
        return CashRegisterSession::fromJson(testing::sessionJson(12, 20000, 30000, expected));
    }

    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok"),
                 TarvoApiOptions{std::chrono::milliseconds(400)}};
    testing::RecordingPrinterBackend* backend;
    std::unique_ptr<VoucherPrinter> printer;
};

// The closing as the server records it: the session with its figures at the closing.
Json closedReply(double expected = 50000) {
    // The data mirrors session 12 with status "closed", so the report can take its figures from
    // the reply.
    return Json{{"success", true},
                {"message", "Caja cerrada correctamente."},
                {"data", testing::sessionJson(12, 20000, 30000, expected, "closed")}};
}

// The report's line that starts with `label`, trimmed.
QString reportLine(const QByteArray& bytes, const QString& label) {
    // Decodes the printed ESC/POS bytes into text lines. Returns the first line that starts with
    // label, with its whitespace collapsed, or an empty string if no line does.
    for (const QString& line : testing::decodeEscPos(bytes).textLines()) {
        if (line.startsWith(label)) return line.simplified();
    }
    return QString();
}

TEST_F(CloseStateTest, TheCountStartsAtTheExpectedCashAndTheDifferenceFollowsIt) {
    // The count starts as the expected cash without decimals: 50000.4 shows as "50000", so the
    // difference is 50000 − 50000.4 = −0.4.
    CashRegisterCloseState state(api, printer.get(), session(50000.4));
    EXPECT_EQ(state.countedText(), QStringLiteral("50000"));
    EXPECT_NEAR(state.difference(), -0.4, 1e-9);

    // The dot is read as a thousands separator, so the count is 49500. The difference is 49500 −
    // 50000.4 = −500.4, shown as "-$500".
    state.setCountedText(QStringLiteral("49.500"));
    EXPECT_EQ(state.counted(), 49500);
    EXPECT_EQ(formatClp(state.difference()), QStringLiteral("-$500"));

    // An empty field counts as -1: the expected cash plus one, negative.
    state.setCountedText(QString());
    // With expected 50000.4, the difference is −1 − 50000.4 = −50001.4, shown as "-$50.001".
    EXPECT_EQ(state.counted(), -1);
    EXPECT_EQ(formatClp(state.difference()), QStringLiteral("-$50.001"));
}

TEST_F(CloseStateTest, AMissingCountIsRefusedBeforeAnyRequest) {
    CashRegisterCloseState state(api, printer.get(), session());
    QSignalSpy focus(&state, &CashRegisterCloseState::countedFocusRequested);
    // "$" has no digits, so it counts as a missing count and is refused before any request.
    // Editing the notes then clears the error.
    state.setCountedText(QStringLiteral("$"));
    awaitTask(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("Ingresa el total contado en caja."));
    EXPECT_EQ(focus.count(), 1);
    EXPECT_TRUE(server.requests().empty());
    state.setNotesText(QStringLiteral("x"));
    EXPECT_FALSE(state.error());
}

TEST_F(CloseStateTest, ClosesThenPrintsTheReportWithTheCountAndNotes) {
    server.on("POST", "cash-register/close", FakeResponse::json(closedReply()));
    CashRegisterCloseState state(api, printer.get(), session(50000));
    QSignalSpy closed(&state, &CashRegisterCloseState::closed);
    state.setCountedText(QStringLiteral("49500"));
    // Notes made only of blanks are left out of the request body, as the check on "notes" below
    // expects.
    state.setNotesText(QStringLiteral("   "));
    awaitTask(state.submit());

    const Json body = server.lastRequest().json();
    EXPECT_EQ(body["cash_register_id"], 12);
    EXPECT_EQ(body["counted_amount"].dump(), "49500.0");
    EXPECT_FALSE(body.contains("notes"));
    ASSERT_EQ(closed.count(), 1);
    // The closed signal carries a CashRegisterCloseOutcome, and here it has no print error.
    EXPECT_FALSE(closed.at(0).at(0).value<CashRegisterCloseOutcome>().printError);

    ASSERT_EQ(backend->jobs().size(), 1u);
    // The print job id is "CIERRE-" followed by the session id.
    EXPECT_EQ(backend->jobs()[0].jobId, QStringLiteral("CIERRE-12"));
    const QStringList lines = testing::decodeEscPos(backend->jobs()[0].bytes).textLines();
    // True when some report line starts with start and, once trimmed, ends with end.
    const auto has = [&](const QString& start, const QString& end) {
        for (const QString& line : lines) {
            if (line.startsWith(start) && line.trimmed().endsWith(end)) return true;
        }
        return false;
    };
    // The report prints dots as thousands separators. The difference is 49500 − 50000 = −500.
    EXPECT_TRUE(has(QStringLiteral("TOTAL CONTADO"), QStringLiteral(" 49.500")));
    EXPECT_TRUE(has(QStringLiteral("DIFERENCIA"), QStringLiteral(" -500")));
    // The server's message may be printed as a line of its own or indented.
    EXPECT_TRUE(lines.contains(QStringLiteral("Caja cerrada correctamente")) ||
                has(QStringLiteral(" "), QStringLiteral("Caja cerrada correctamente")));
}

TEST_F(CloseStateTest, AFailedPrintStillEndsWithTheClosing) {
    server.on("POST", "cash-register/close", FakeResponse::json(closedReply()));
    // Every print job on this backend fails with this text.
    backend->failWith(QStringLiteral("La impresora Windows no esta lista."));
    CashRegisterCloseState state(api, printer.get(), session());
    QSignalSpy closed(&state, &CashRegisterCloseState::closed);
    awaitTask(state.submit());
    // A failed print does not undo the closing: closed is still emitted, and the outcome carries
    // the printer's message.
    ASSERT_EQ(closed.count(), 1);
    EXPECT_EQ(closed.at(0).at(0).value<CashRegisterCloseOutcome>().printError,
              QStringLiteral("La impresora Windows no esta lista."));

    // With no printer at all, the closing still ends, and the outcome carries the text "error de
    // impresion".
    CashRegisterCloseState withoutPrinter(api, nullptr, session());
    QSignalSpy closedAnyway(&withoutPrinter, &CashRegisterCloseState::closed);
    awaitTask(withoutPrinter.submit());
    ASSERT_EQ(closedAnyway.count(), 1);
    EXPECT_EQ(closedAnyway.at(0).at(0).value<CashRegisterCloseOutcome>().printError,
              QStringLiteral("error de impresion"));
}

TEST_F(CloseStateTest, ARefusalKeepsTheDialogOpenWithTheServersMessage) {
    server.on(
        "POST", "cash-register/close",
        FakeResponse::json({{"success", false}, {"message", "La caja ya esta cerrada."}}, 422));
    // A 422 is a definite refusal. The dialog stays open with the server's message, nothing is
    // printed and the UUID is dropped.
    CashRegisterCloseState state(api, printer.get(), session());
    QSignalSpy closed(&state, &CashRegisterCloseState::closed);
    awaitTask(state.submit());
    EXPECT_EQ(state.error(), QStringLiteral("La caja ya esta cerrada."));
    EXPECT_FALSE(state.submitting());
    EXPECT_EQ(closed.count(), 0);
    EXPECT_TRUE(backend->jobs().empty());
    EXPECT_FALSE(state.pendingClientUuid());
}

TEST_F(CloseStateTest, ARetryAfterATimeOutClosesOnceWithTheSameUuid) {
    // The first reply arrives after the 400 ms limit, so only the second reply is read.
    server.on("POST", "cash-register/close",
              std::vector<FakeResponse>{FakeResponse::json(closedReply()).delayed(1500ms),
                                        FakeResponse::json(closedReply())});
    CashRegisterCloseState state(api, printer.get(), session());
    QSignalSpy closed(&state, &CashRegisterCloseState::closed);
    awaitTask(state.submit());
    ASSERT_TRUE(state.error());
    EXPECT_EQ(closed.count(), 0);
    // The second request repeats the first closing under the same UUID, whatever count is typed
    // now.
    state.setCountedText(QStringLiteral("51000"));  // corrected while retrying: still one closing
    awaitTask(state.submit());
    EXPECT_EQ(closed.count(), 1);
    const auto requests = server.requestsTo("POST", "cash-register/close");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json()["client_uuid"], requests[1].json()["client_uuid"]);
}

TEST_F(CloseStateTest, TheReportShowsTheServersFiguresAtTheClosing) {
    // Read before the dialog: 50.000 expected; a sale came in meanwhile and the server closed
    // with 61.000. A reply without figures is asked again under its UUID; an unreadable one is
    // sent again at once and still ends in the report.
    struct Case {
        const char* name;
        std::vector<FakeResponse> replies;
        // How many close requests the case should make.
        std::size_t requests;
        // The ending expected on the "ESPERADO EN CAJA" line of the report.
        QString expectedLine;
    };
    // Only the "no figures anywhere" case prints the 50.000 read before the dialog; the others
    // print the server's 61.000. Unreadable replies and replies without figures each lead to a
    // second request.
    const Case cases[] = {
        {"figures in the reply", {FakeResponse::json(closedReply(61000))}, 1, "61.000"},
        {"acknowledged without figures",
         {FakeResponse::json({{"success", true}, {"message", "Caja cerrada."}}),
          FakeResponse::json(closedReply(61000))},
         2,
         "61.000"},
        {"unreadable success",
         {FakeResponse::raw(200, "{\"success\": true, \"data\": {", "application/json"),
          FakeResponse::json(closedReply(61000))},
         2,
         "61.000"},
        {"no figures anywhere",
         {FakeResponse::json({{"success", true}}), FakeResponse::json({{"success", true}})},
         2,
         "50.000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a new server, but the printer is shared, so jobs pile up across cases.
        FakeAccountServer fresh;
        fresh.on("POST", "cash-register/close", c.replies);
        TarvoApi quick(fresh.accountUrl(), QStringLiteral("tok"), TarvoApiOptions{400ms});
        // The job count before this case, so the check below can look at only this case's job.
        const std::size_t printed = backend->jobs().size();
        CashRegisterCloseState state(quick, printer.get(), session(50000));
        QSignalSpy closed(&state, &CashRegisterCloseState::closed);
        state.setCountedText(QStringLiteral("61000"));
        awaitTask(state.submit());
        ASSERT_EQ(closed.count(), 1);
        const auto requests = fresh.requestsTo("POST", "cash-register/close");
        ASSERT_EQ(requests.size(), c.requests);
        // Front and back are the same request when only one was made. Otherwise this shows the
        // repeat kept the UUID.
        EXPECT_EQ(requests.front().json()["client_uuid"], requests.back().json()["client_uuid"]);
        EXPECT_FALSE(state.pendingClientUuid());
        ASSERT_EQ(backend->jobs().size(), printed + 1);
        const QString line =
            reportLine(backend->jobs().back().bytes, QStringLiteral("ESPERADO EN CAJA"));
        EXPECT_TRUE(line.endsWith(c.expectedLine)) << line.toStdString();
    }
}

// The unsettled closing is kept in an in-memory store under the server URL and the user, in the
// "close" slot, so a later state can pick it up.
TEST_F(CloseStateTest, AnUnsettledClosingOutlivesItsDialog) {
    // Stored with the account: a new dialog (after a restart) sends the same closing again.
    testing::MemoryKeyValueStore preferences;
    const auto documents = std::make_shared<UnsettledDocuments>(preferences, server.accountUrl(),
                                                                QStringLiteral("caja@tarvo.cl"));
    // The server recorded the first attempt: 50.000 counted, and answers the retry with it.
    Json recorded = closedReply();
    // The recorded closing has 50000 counted and no notes. Both replies carry it.
    recorded["data"]["counted_amount"] = 50000;
    recorded["data"]["notes"] = nullptr;
    server.on("POST", "cash-register/close",
              std::vector<FakeResponse>{FakeResponse::json(recorded).delayed(1500ms),
                                        FakeResponse::json(recorded)});
    {
        // The first state times out and is destroyed at the end of this block, leaving its attempt
        // saved in documents.
        CashRegisterCloseState first(api, printer.get(), session(), nullptr,
                                     std::make_shared<ClientUuidAttempt>(documents, "close"));
        awaitTask(first.submit());
        ASSERT_TRUE(first.error());
    }
    // A new attempt on the same store finds the closing the first state left behind.
    const auto kept = std::make_shared<ClientUuidAttempt>(documents, "close");
    ASSERT_TRUE(kept->pending());
    // The saved data parses back as the closing of session 12 with 50000 counted.
    const auto closing = CashRegisterClosing::fromJson(kept->data());
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->session.id, 12);
    EXPECT_EQ(closing->counted, 50000);
    // The retyped count and notes below do not change the outcome: the report shows the recorded
    // 50.000 and a difference of 50000 − 50000 = 0.
    CashRegisterCloseState second(api, printer.get(), session(), nullptr, kept);
    QSignalSpy closed(&second, &CashRegisterCloseState::closed);
    second.setCountedText(QStringLiteral("51000"));
    second.setNotesText(QStringLiteral("recontado"));
    awaitTask(second.submit());
    EXPECT_EQ(closed.count(), 1);
    // The report is the closing the server recorded, not the retyped count.
    const QByteArray report = backend->jobs().back().bytes;
    EXPECT_TRUE(
        reportLine(report, QStringLiteral("TOTAL CONTADO")).endsWith(QStringLiteral(" 50.000")));
    EXPECT_TRUE(reportLine(report, QStringLiteral("DIFERENCIA")).endsWith(QStringLiteral(" 0")));
    const auto requests = server.requestsTo("POST", "cash-register/close");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].json()["client_uuid"], requests[1].json()["client_uuid"]);
    // Once the closing is settled, the saved attempt is cleared from the store.
    EXPECT_FALSE(ClientUuidAttempt(documents, "close").pending());
}

TEST_F(CloseStateTest, ARejectedSessionEndsTheDialogForALogout) {
    server.on("POST", "cash-register/close",
              FakeResponse::json({{"message", "Unauthenticated."}}, 401));
    CashRegisterCloseState state(api, printer.get(), session());
    QSignalSpy rejected(&state, &CashRegisterCloseState::sessionRejected);
    // A 401 ends the dialog with sessionRejected before anything is printed.
    awaitTask(state.submit());
    EXPECT_EQ(rejected.count(), 1);
    EXPECT_TRUE(backend->jobs().empty());
}

TEST_F(CloseStateTest, DeletingTheStateMidRequestIsSafe) {
    // The state is deleted while the 200 ms reply is pending. Once the task finishes, nothing has
    // been printed.
    server.on("POST", "cash-register/close", FakeResponse::json(closedReply()).delayed(200ms));
    auto* doomed = new CashRegisterCloseState(api, printer.get(), session());
    QCoro::Task<> running = doomed->submit();
    delete doomed;
    awaitTask(std::move(running));
    EXPECT_TRUE(backend->jobs().empty());
}

}  // namespace
}  // namespace tarvo
