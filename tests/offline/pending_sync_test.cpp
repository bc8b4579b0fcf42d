// Sending the queue against a fake account server over loopback: per-document outcomes, the
// classes of failure, smaller requests after a 413, and the window renewed by a reply.

#include "offline/pending_sync.h"

#include "offline/offline_store.h"
#include "platform/preferences_store.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::ManualClock;
using Kind = PendingSyncOutcome::Kind;

// A fixed starting instant for the manual clock, so times such as refusedAt and the last-online
// time can be compared exactly with startTime() plus known offsets.
Microseconds startTime() {
    return Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 6 / 2)) + 9h;
}

// Builds a queued sale whose payload repeats the item's client UUID and has one line of quantity 1
// at the given price; with the default price, the refused entry's total is expected to be 2500.
PendingOfflineItem sale(const std::string& uuid, double price = 2500) {
    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = QString::fromStdString(uuid);
    item.payload =
        Json{{"client_uuid", uuid},
             {"items", Json::array({{{"product_id", 3}, {"quantity", 1}, {"price", price}}})}};
    item.createdAt = startTime();
    return item;
}

// A per-document result for a sale the server created; the sync is expected to remove the queued
// item with this client UUID.
Json confirmed(const std::string& uuid) {
    return {{"client_uuid", uuid}, {"created", true}, {"status", "synced"}};
}

// The client UUIDs of the sales a sync request carried.
std::vector<std::string> sentUuids(const testing::RecordedRequest& request) {
    std::vector<std::string> uuids;
    const Json body = request.json();
    for (const Json& sale : body.at("sales"))
        uuids.push_back(sale.at("client_uuid").get<std::string>());
    return uuids;
}

// Members are built in declaration order: dir exists before preferences takes a path inside it,
// and clock and preferences exist before the store is given them.
class PendingSyncTest : public ::testing::Test {
protected:
    PendingSyncTest()
        : preferences(dir.filePath(QStringLiteral("preferences.sqlite3"))),
          store(std::make_shared<OfflineStore>(preferences, clock)) {}

    // Appends one sale per UUID to the fake server's account, in the given order, which is the
    // order later requests are expected to carry them.
    void queue(std::initializer_list<const char*> uuids) {
        for (const char* uuid : uuids) store->appendPending(account(), sale(uuid));
    }

    QString account() const { return server.accountUrl(); }

    // Runs one sendPendingOffline to completion with a new client; the timeout is passed through
    // the options so a test can shorten it.
    PendingSyncOutcome sync(std::chrono::milliseconds timeout = 5s) {
        TarvoApiOptions options;
        options.requestTimeout = timeout;
        return awaitTask(sendPendingOffline(TarvoApi(account(), QStringLiteral("token-1"), options),
                                            store, account()));
    }

    std::vector<QString> pendingUuids() {
        std::vector<QString> uuids;
        for (const auto& item : store->readPending(account())) uuids.push_back(item.clientUuid);
        return uuids;
    }

    FakeAccountServer server;
    QTemporaryDir dir;
    ManualClock clock{startTime()};
    PreferencesStore preferences;
    std::shared_ptr<OfflineStore> store;
};

// One reply, four outcomes: "a" is created; "b" and "c" are refused with their messages (only "b"
// also carries status failed); and "d", not created but marked idempotent, counts as confirmed.
// That gives 2 removed and 2 refused, and refused items leave the pending queue, so 0 are left.
TEST_F(PendingSyncTest, RefusedDocumentIsListedWithItsReasonAndNotSentAgain) {
    queue({"a", "b", "c", "d"});
    server.on(
        "POST", "offline/sync",
        FakeResponse::data({{"sales",
                             {confirmed("a"),
                              {{"client_uuid", "b"},
                               {"created", false},
                               {"status", "failed"},
                               {"message", "El producto Cafe no se puede vender a precio 0."}},
                              {{"client_uuid", "c"}, {"created", false}, {"message", "Sin stock."}},
                              // Seen before: confirmed, not refused.
                              {{"client_uuid", "d"}, {"created", false}, {"idempotent", true}}}}}));

    const PendingSyncOutcome first = sync();
    EXPECT_EQ(first.kind, Kind::sent);
    EXPECT_EQ(first.read, 4);
    EXPECT_EQ(first.removed, 2);
    EXPECT_EQ(first.refused, 2);
    EXPECT_EQ(first.left, 0);

    // Each refused entry keeps the queued item, the server's message, the clock time of the
    // refusal and the sale's total, in the order of the reply.
    const auto refused = store->queue().refused(account());
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].item.clientUuid, QStringLiteral("b"));
    EXPECT_EQ(refused[0].reason, QStringLiteral("El producto Cafe no se puede vender a precio 0."));
    EXPECT_EQ(refused[0].refusedAt, startTime());
    EXPECT_EQ(refused[0].total, 2500);
    EXPECT_EQ(refused[1].reason, QStringLiteral("Sin stock."));
    EXPECT_EQ(store->queue().counts(account()).refused, 2);

    // Nothing is left to send: no request at all.
    server.clearRequests();
    // With only refused items stored, the pending queue is empty, so the outcome is nothingQueued
    // and no POST is made.
    EXPECT_EQ(sync().kind, Kind::nothingQueued);
    EXPECT_TRUE(server.requestsTo("POST", "offline/sync").empty());

    // Sent again only when the cashier asks.
    ASSERT_TRUE(store->queue().retry(account(), refused[1].id));
    server.on("POST", "offline/sync", FakeResponse::data({{"sales", {confirmed("c")}}}));
    const PendingSyncOutcome retried = sync();
    EXPECT_EQ(retried.removed, 1);
    ASSERT_EQ(server.requestsTo("POST", "offline/sync").size(), 1u);
    EXPECT_EQ(sentUuids(server.lastRequest()), std::vector<std::string>{"c"});
    EXPECT_EQ(store->queue().refused(account()).size(), 1u);
}

// A refusal names its own document only: a reply that refuses a document this request did not
// carry (one queued while it was on its way) changes nothing for it.
TEST_F(PendingSyncTest, RefusalOfADocumentNotSentIsIgnored) {
    queue({"a"});
    server.on("POST", "offline/sync",
              FakeResponse::data(
                  Json::array({confirmed("a"), {{"client_uuid", "later"}, {"status", "failed"}}})));
    // The task reads the queue before its request leaves; "later" is queued while it waits.
    auto running =
        sendPendingOffline(TarvoApi(account(), QStringLiteral("token-1")), store, account());
    // The reply refuses "later", but the request carried only "a", so "later" stays pending (left
    // 1) and the refused list stays empty.
    store->appendPending(account(), sale("later"));
    const PendingSyncOutcome outcome = awaitTask(std::move(running));

    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.refused, 0);
    EXPECT_EQ(outcome.left, 1);
    EXPECT_EQ(pendingUuids(), std::vector<QString>{QStringLiteral("later")});
    EXPECT_TRUE(store->queue().refused(account()).empty());
}

// One row of the failure table: the scripted reply, or none to aim at a closed loopback port, then
// the expected kind, the HTTP status (none when no reply arrived) and the message.
struct FailureCase {
    const char* name;
    std::optional<FakeResponse> reply;  // none: nothing listens on the port
    Kind kind;
    std::optional<int> status;
    QString message;
};

TEST_F(PendingSyncTest, FailuresAreToldByWhatTheyAre) {
    const QString unauthenticated = QStringLiteral("Unauthenticated.");
    // The table sorts failures into classes: refused connections, time-outs and 5xx replies, even
    // with a non-JSON body, are offline with an empty message; 401 and 403 are sessionRefused,
    // with the server's message or a fixed one when none is sent; a 422, success false, or an
    // unreadable body on 200 are failed with a message.
    const std::vector<FailureCase> cases = {
        {"connection refused", std::nullopt, Kind::offline, std::nullopt, QString()},
        {"time-out", FakeResponse::data(Json::array()).delayed(2s), Kind::offline, std::nullopt,
         QString()},
        {"server error", FakeResponse::json({{"message", "Server Error"}}, 500), Kind::offline, 500,
         QString()},
        {"proxy page", FakeResponse::raw(502, "<html>Bad Gateway</html>"), Kind::offline, 502,
         QString()},
        {"401", FakeResponse::json({{"message", "Unauthenticated."}}, 401), Kind::sessionRefused,
         401, unauthenticated},
        {"403 without a message", FakeResponse::json(Json::object(), 403), Kind::sessionRefused,
         403, QStringLiteral("El servidor rechazo la sesion. Inicia sesion nuevamente.")},
        {"422 of the whole request",
         FakeResponse::json({{"message", "La caja esta cerrada para sincronizar."}}, 422),
         Kind::failed, 422, QStringLiteral("La caja esta cerrada para sincronizar.")},
        {"success false",
         FakeResponse::json({{"success", false}, {"message", "Sincronizacion pausada."}}),
         Kind::failed, 200, QStringLiteral("Sincronizacion pausada.")},
        {"unreadable reply", FakeResponse::raw(200, "{\"data\": [", "application/json"),
         Kind::failed, 200, QStringLiteral("El servidor no respondio con JSON valido.")},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own server and account URL, so one case's queue and last-online time
        // cannot affect another's.
        FakeAccountServer target;
        const QString url =
            c.reply ? target.accountUrl()
                    : QStringLiteral("http://127.0.0.1:%1/").arg(testing::unusedLoopbackPort());
        if (c.reply) target.on("POST", "offline/sync", *c.reply);
        store->appendPending(url, sale("x-1"));
        store->appendPending(url, sale("x-2"));
        // The window is renewed at the recorded time and the clock then moves 2h on, so any
        // renewal during the failed sync would store a later time and fail the check below.
        const Microseconds before = clock.now();
        store->renewLastOnline(url);
        clock.advance(2h);

        TarvoApiOptions options;
        // 300ms is well under the 2s delay of the time-out case, so that case ends quickly as
        // offline.
        options.requestTimeout = 300ms;
        const PendingSyncOutcome outcome = awaitTask(
            sendPendingOffline(TarvoApi(url, QStringLiteral("token-1"), options), store, url));

        EXPECT_EQ(outcome.kind, c.kind);
        EXPECT_EQ(outcome.statusCode, c.status);
        EXPECT_EQ(outcome.message, c.message);
        // In every class both documents stay queued: none are removed and none are refused.
        EXPECT_EQ(outcome.read, 2);
        EXPECT_EQ(outcome.left, 2);
        EXPECT_EQ(store->pendingCount(url), 2);
        EXPECT_EQ(store->queue().counts(url).refused, 0);
        // A failed reply does not renew the window.
        EXPECT_EQ(store->readLastOnlineAt(url), before);
        // Empties this URL's queue, since the store is shared by all cases.
        store->writePending(url, {});
    }
}

// 413: the same documents go again in halves; one that is too large on its own is refused
// with the server's message, and the rest still go.
TEST_F(PendingSyncTest, TooLargeRequestsAreSplitUntilOneDocument) {
    queue({"d-1", "d-2", "d-3", "huge", "d-5"});
    // The handler answers 413 to any request with more than two sales or with "huge" among them,
    // and otherwise confirms every sale it received.
    server.on("POST", "offline/sync", [](const testing::RecordedRequest& request) {
        const auto uuids = sentUuids(request);
        const bool huge = std::find(uuids.begin(), uuids.end(), "huge") != uuids.end();
        if (uuids.size() > 2 || huge)
            return FakeResponse::json(
                {{"message", "La solicitud supera el tamano maximo de un documento."}}, 413);
        Json results = Json::array();
        for (const auto& uuid : uuids) results.push_back(confirmed(uuid));
        return FakeResponse::data({{"sales", results}});
    });

    const PendingSyncOutcome outcome = sync();

    EXPECT_EQ(outcome.kind, Kind::sent);
    EXPECT_EQ(outcome.removed, 4);
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_EQ(outcome.left, 0);
    std::vector<std::vector<std::string>> requests;
    for (const auto& request : server.requestsTo("POST", "offline/sync"))
        requests.push_back(sentUuids(request));
    // After the 413 on all five, chunks of two follow; after the 413 on d-3 and huge, single
    // documents follow, and d-5 also goes alone, so the smaller size holds for the rest of the
    // run. A lone huge is refused, giving 4 removed and 1 refused.
    const std::vector<std::vector<std::string>> expected = {
        {"d-1", "d-2", "d-3", "huge", "d-5"},
        {"d-1", "d-2"},
        {"d-3", "huge"},
        {"d-3"},
        {"huge"},
        {"d-5"},
    };
    EXPECT_EQ(requests, expected);
    const auto refused = store->queue().refused(account());
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].item.clientUuid, QStringLiteral("huge"));
    // The refusal keeps the server's 413 message, and the run as a whole still counts as sent.
    EXPECT_EQ(refused[0].reason,
              QStringLiteral("La solicitud supera el tamano maximo de un documento."));
}

// A 413 on a single document with a reply that is no JSON still refuses it with a message.
TEST_F(PendingSyncTest, SingleTooLargeDocumentWithoutMessageIsRefused) {
    queue({"only"});
    server.on("POST", "offline/sync", FakeResponse::raw(413, "<html>Too Large</html>"));
    const PendingSyncOutcome outcome = sync();
    EXPECT_EQ(outcome.kind, Kind::sent);
    EXPECT_EQ(outcome.refused, 1);
    ASSERT_EQ(store->queue().refused(account()).size(), 1u);
    // With a 413 body that is not JSON, the refusal reason is a fixed message.
    EXPECT_EQ(store->queue().refused(account())[0].reason,
              QStringLiteral("El documento supera el tamano maximo que acepta el servidor."));
}

// The reply confirms nothing yet still renews the window to the clock's time, 47h after start;
// offline use is then allowed at exactly 48h after that renewal and refused 1 microsecond later.
TEST_F(PendingSyncTest, SuccessfulReplyRenewsTheWindow) {
    queue({"a"});
    store->renewLastOnline(account());
    server.on("POST", "offline/sync", FakeResponse::data(Json::array()));  // confirms nothing

    clock.advance(47h);
    EXPECT_EQ(sync().kind, Kind::sent);
    EXPECT_EQ(store->readLastOnlineAt(account()), startTime() + 47h);
    clock.advance(48h);
    EXPECT_TRUE(store->isOfflineAllowed(account()));
    clock.advance(1us);
    EXPECT_FALSE(store->isOfflineAllowed(account()));
}

// An item whose type is not sale is refused locally and is not sent: the request carries only
// "good", so read 2, removed 1, refused 1.
TEST_F(PendingSyncTest, DocumentsThatCannotBeSentAreRefusedAndTheRestGo) {
    queue({"good"});
    PendingOfflineItem unknown = sale("return-1");
    unknown.type = QStringLiteral("devolucion");
    store->appendPending(account(), unknown);
    server.on("POST", "offline/sync", FakeResponse::data({{"sales", {confirmed("good")}}}));

    const PendingSyncOutcome outcome = sync();

    EXPECT_EQ(outcome.kind, Kind::sent);
    EXPECT_EQ(outcome.read, 2);
    EXPECT_EQ(outcome.removed, 1);
    EXPECT_EQ(outcome.refused, 1);
    EXPECT_EQ(sentUuids(server.lastRequest()), std::vector<std::string>{"good"});
}

// A storage that fails is reported as what it is, and nothing is sent.
TEST(PendingSyncStorageTest, StorageFailureIsNotOffline) {
    FakeAccountServer server;
    testing::MemoryKeyValueStore preferences;
    ManualClock clock(startTime());
    auto store = std::make_shared<OfflineStore>(preferences, clock);
    // The in-memory preferences start failing after the store is built, so the sync reports
    // storageFailed with the store's error message and sends no request at all.
    preferences.setFailing(true);

    const PendingSyncOutcome outcome = awaitTask(sendPendingOffline(
        TarvoApi(server.accountUrl(), QStringLiteral("token-1")), store, server.accountUrl()));

    EXPECT_EQ(outcome.kind, Kind::storageFailed);
    EXPECT_EQ(outcome.message, QStringLiteral("preferences store unavailable"));
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace tarvo
