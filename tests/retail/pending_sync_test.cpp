// Sending the offline queue from the counter against the fake server: what the server's reply
// confirms, the notices, serialisation of runs and documents queued while a run waits.

#include "offline/offline_store.h"
#include "retail/offline_window_text.h"
#include "retail_test_support.h"

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// The payload holds only the UUID and a total, so a test can check that each document is sent
// exactly as it was queued.
PendingOfflineItem queuedDocument(const QString& type, const QString& uuid, Microseconds at) {
    PendingOfflineItem item;
    item.type = type;
    item.clientUuid = uuid;
    item.payload = Json{{"client_uuid", toStd(uuid)}, {"total", 1990}};
    item.createdAt = at;
    return item;
}

// One reply entry that confirms a UUID through "created": true.
Json confirmed(const std::string& uuid) {
    return {{"client_uuid", uuid}, {"created", true}};
}

class PendingSyncTest : public RetailStateTest {
protected:
    OfflineStore& store(PosScreenState& state) { return state.offlineStore(); }

    // Queues under the session's account and dates the document with the test clock's current
    // time.
    void queue(PosScreenState& state, const QString& type, const QString& uuid) {
        store(state).appendPending(state.session().accountUrl,
                                   queuedDocument(type, uuid, clock.now()));
    }

    // The three documents most cases start from: two sales and a quotation.
    void queueThree(PosScreenState& state) {
        queue(state, QStringLiteral("sale"), QStringLiteral("uuid-a"));
        queue(state, QStringLiteral("quotation"), QStringLiteral("uuid-b"));
        queue(state, QStringLiteral("sale"), QStringLiteral("uuid-c"));
    }

    // UUIDs in the order the store reads them back, so queue order can be compared as well as
    // content.
    std::vector<QString> queuedUuids(PosScreenState& state) {
        std::vector<QString> uuids;
        for (const auto& item : store(state).readPending(state.session().accountUrl))
            uuids.push_back(item.clientUuid);
        return uuids;
    }
};

// One sync reply: what the fake server answers, the UUIDs expected to remain in order, whether the
// counter ends offline, and the notice. The colour defaults to success, so only the other colours
// need to be given.
struct ReplyCase {
    const char* name;
    FakeResponse reply;
    std::vector<QString> left;
    bool offlineAfter;
    std::optional<QString> notice;
    QRgb noticeColor = notice::success;
};

// Confirmations are read from data's "sales"/"quotations" lists or from an array in data. A status
// of "SYNCED" in any case and "created" as the text "1" confirm. "success" as text and a
// client_uuid nested in another object do not, and a duplicate UUID is removed once. A 5xx or an
// HTML page means no connection. success false or unreadable JSON comes from a reachable server,
// so the counter stays online with an error.
TEST_F(PendingSyncTest, ReplyDecidesWhatLeavesTheQueue) {
    const std::vector<ReplyCase> cases = {
        {"all confirmed in data's lists",
         FakeResponse::data({{"sales", {confirmed("uuid-a"), confirmed("uuid-c")}},
                             {"quotations", {confirmed("uuid-b")}}}),
         {},
         false,
         QStringLiteral("Ventas offline sincronizadas correctamente.")},
        {"two of three confirmed",
         FakeResponse::data({{"sales", {confirmed("uuid-a"), confirmed("uuid-c")}}}),
         {QStringLiteral("uuid-b")},
         false,
         QStringLiteral("Sincronizacion parcial: quedan 1 pendientes."),
         notice::warning},
        {"SYNCED upper case confirms, success as text and nested objects do not",
         FakeResponse::data(
             Json::array({{{"client_uuid", "uuid-a"}, {"status", "SYNCED"}},
                          {{"client_uuid", "uuid-b"}, {"success", "true"}},
                          {{"wrapper", {{"client_uuid", "uuid-c"}, {"created", true}}}}})),
         {QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         false,
         QStringLiteral("Sincronizacion parcial: quedan 2 pendientes."),
         notice::warning},
        {"created given as text 1 confirms, the same UUID twice removes it once",
         FakeResponse::data(Json::array({{{"client_uuid", "uuid-b"}, {"created", "1"}},
                                         {{"client_uuid", "uuid-b"}, {"idempotent", true}}})),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-c")},
         false,
         QStringLiteral("Sincronizacion parcial: quedan 2 pendientes."),
         notice::warning},
        {"nothing confirmed still ends offline work",
         FakeResponse::data({{"sales", Json::array()}}),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         false,
         QStringLiteral("El servidor no confirmo ningun documento: quedan 3 pendientes."),
         notice::warning},
        // A reachable server that refuses the request: online, with its reason.
        {"success false",
         FakeResponse::json({{"success", false}, {"message", "No se pudo sincronizar."}}),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         false,
         QStringLiteral("No se pudo sincronizar."),
         notice::error},
        {"server error",
         FakeResponse::json({{"message", "Server Error"}}, 500),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         true,
         QStringLiteral("Sin conexion: 3 documentos siguen pendientes."),
         notice::warning},
        {"HTML page from a proxy",
         FakeResponse::raw(502, "<html><body>Bad Gateway</body></html>"),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         true,
         QStringLiteral("Sin conexion: 3 documentos siguen pendientes."),
         notice::warning},
        {"malformed JSON",
         FakeResponse::raw(200, "{\"data\": [", "application/json"),
         {QStringLiteral("uuid-a"), QStringLiteral("uuid-b"), QStringLiteral("uuid-c")},
         false,
         QStringLiteral("El servidor no respondio con JSON valido."),
         notice::error},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh store and a fresh state for each case, so documents left by the previous case do
        // not carry over.
        preferences = MemoryKeyValueStore();
        // Each case sets the reply that this case's sync request gets.
        server.on("POST", "offline/sync", c.reply);
        auto state = makeState();
        queueThree(*state);

        awaitTask(state->syncPendingOffline());

        EXPECT_EQ(queuedUuids(*state), c.left);
        EXPECT_EQ(state->pendingCount(), int(c.left.size()));
        EXPECT_EQ(state->offline(), c.offlineAfter);
        EXPECT_FALSE(state->syncing());
        EXPECT_EQ(state->cartNotice(), c.notice);
        // The colour is only meaningful when a notice is expected.
        if (c.notice) {
            EXPECT_EQ(state->cartNoticeColor(), c.noticeColor);
        }
    }
}

// Four documents of three kinds: exactly one request is expected, with two keys, sales first and
// each list in queue order.
TEST_F(PendingSyncTest, SendsEveryDocumentInOneRequestByKindInQueueOrder) {
    server.on("POST", "offline/sync", FakeResponse::data(Json::array()));
    auto state = makeState();
    queue(*state, QStringLiteral("sale"), QStringLiteral("s1"));
    queue(*state, QStringLiteral("quotation"), QStringLiteral("q1"));
    queue(*state, QStringLiteral("refund"), QStringLiteral("r1"));
    queue(*state, QStringLiteral("sale"), QStringLiteral("s2"));

    awaitTask(state->syncPendingOffline());

    const auto requests = server.requestsTo("POST", "offline/sync");
    ASSERT_EQ(requests.size(), 1u);
    const Json body = requests[0].json();
    // Two keys only: the refund kind gets no list of its own.
    ASSERT_EQ(body.size(), 2u);
    EXPECT_EQ(body.begin().key(), "sales");
    EXPECT_EQ(body["sales"], Json::array({{{"client_uuid", "s1"}, {"total", 1990}},
                                          {{"client_uuid", "s2"}, {"total", 1990}}}));
    EXPECT_EQ(body["quotations"], Json::array({{{"client_uuid", "q1"}, {"total", 1990}}}));
    // The document of an unknown kind cannot be sent: it leaves the queue for the refused list.
    EXPECT_EQ(state->pendingCount(), 3);
    const auto refused = store(*state).queue().refused(state->session().accountUrl);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].item.clientUuid, QStringLiteral("r1"));
}

// With nothing queued no request goes out, yet the user is still told there is nothing to send.
TEST_F(PendingSyncTest, EmptyQueueSendsNothing) {
    auto state = makeState();
    awaitTask(state->syncPendingOffline());
    EXPECT_TRUE(server.requestsTo("POST", "offline/sync").empty());
    EXPECT_EQ(state->pendingCount(), 0);
    EXPECT_FALSE(state->syncing());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("No hay documentos pendientes de sincronizar."));
}

// The reply is delayed 150 ms so that all three triggers overlap with one run in flight.
TEST_F(PendingSyncTest, TriggersThatMeetRunOneSync) {
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales", {confirmed("uuid-a"), confirmed("uuid-c")}},
                                  {"quotations", {confirmed("uuid-b")}}})
                  .delayed(150ms));
    auto state = makeState();
    queueThree(*state);

    // The timer's tick, the "Sincronizar" action and the return of the connection together.
    auto tick = state->syncPendingOffline();
    // Syncing is already set before anything is awaited, which is what makes the next two calls
    // join instead of sending.
    EXPECT_TRUE(state->syncing());
    auto action = state->syncPendingOffline();
    auto reconnect = state->syncPendingOffline();
    // They are awaited in a different order from the one they were started in, and all three still
    // complete after the one request.
    awaitTask(std::move(action));
    awaitTask(std::move(reconnect));
    awaitTask(std::move(tick));

    EXPECT_EQ(server.requestsTo("POST", "offline/sync").size(), 1u);
    EXPECT_TRUE(queuedUuids(*state).empty());
    EXPECT_FALSE(state->syncing());

    // Once it has ended the next trigger sends again.
    queue(*state, QStringLiteral("sale"), QStringLiteral("uuid-d"));
    // A trigger after the run has ended starts a new one: second request.
    awaitTask(state->syncPendingOffline());
    EXPECT_EQ(server.requestsTo("POST", "offline/sync").size(), 2u);
}

// A document queued after the request has left is not in it, and so cannot be confirmed. Only the
// confirmed UUIDs are removed, and uuid-d stays for the next run.
TEST_F(PendingSyncTest, DocumentQueuedWhileTheRequestWaitsStays) {
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales", {confirmed("uuid-a"), confirmed("uuid-c")}},
                                  {"quotations", {confirmed("uuid-b")}}})
                  .delayed(100ms));
    auto state = makeState();
    queueThree(*state);

    auto sync = state->syncPendingOffline();
    // A sale made offline while the queue is on its way.
    queue(*state, QStringLiteral("sale"), QStringLiteral("uuid-d"));
    awaitTask(std::move(sync));

    EXPECT_EQ(queuedUuids(*state), std::vector<QString>{QStringLiteral("uuid-d")});
    EXPECT_EQ(state->pendingCount(), 1);
    // uuid-d counts as pending, so the full confirmation of the three sent still reads as partial.
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Sincronizacion parcial: quedan 1 pendientes."));
}

// The state is destroyed while the request waits. The run still finishes and removes the confirmed
// uuid-a from the persisted queue.
TEST_F(PendingSyncTest, ScreenClosedDuringTheRequestStillRemovesWhatWasConfirmed) {
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales", {confirmed("uuid-a")}}}).delayed(100ms));
    auto state = makeState();
    queueThree(*state);
    // Copied before the reset, since the session goes with the state.
    const QString account = state->session().accountUrl;

    auto sync = state->syncPendingOffline();
    state.reset();
    awaitTask(std::move(sync));

    // A new store over the same preferences and clock reads what was persisted, proving the
    // removal reached storage.
    OfflineStore store(preferences, clock);
    const auto left = store.readPending(account);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].clientUuid, QStringLiteral("uuid-b"));
    EXPECT_EQ(left[1].clientUuid, QStringLiteral("uuid-c"));
}

// The sync follows the complete load rather than finishing inside it, so the test polls for up to
// 5 s for the queue to empty.
TEST_F(PendingSyncTest, CompleteLoadSendsTheQueueAfterwards) {
    serveShop(Json::array({productJson(1, "Cafe en grano", 8990)}));
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales", {confirmed("uuid-a"), confirmed("uuid-c")}},
                                  {"quotations", {confirmed("uuid-b")}}}));
    auto state = makeState();
    queueThree(*state);

    awaitTask(state->loadInitialData());
    ASSERT_TRUE(QTest::qWaitFor([&] { return state->pendingCount() == 0; }, 5000));
    EXPECT_EQ(server.requestsTo("POST", "offline/sync").size(), 1u);
    EXPECT_FALSE(state->offline());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Ventas offline sincronizadas correctamente."));
}

// The timer's runs go quietly; "Sincronizar" always answers, also without a connection.
TEST_F(PendingSyncTest, RefusedConnectionKeepsTheQueueGoesOfflineAndSincronizarSaysSo) {
    // With the server stopped, connections are refused.
    server.stop();
    auto state = makeState();
    queueThree(*state);

    // The timer's path marks the counter offline but sets no notice. The user's path below does
    // set one.
    awaitTask(state->till().syncPending());  // a tick of the timer
    EXPECT_TRUE(state->offline());
    EXPECT_EQ(state->pendingCount(), 3);
    EXPECT_FALSE(state->cartNotice());

    awaitTask(state->syncPendingOffline());
    EXPECT_TRUE(state->offline());
    EXPECT_EQ(queuedUuids(*state).size(), 3u);
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Sin conexion: 3 documentos siguen pendientes."));
    EXPECT_EQ(state->cartNoticeColor(), notice::warning);

    // With one document left, the notice switches to its singular wording.
    store(*state).removePending(state->session().accountUrl,
                                {QStringLiteral("uuid-a"), QStringLiteral("uuid-b")});
    awaitTask(state->syncPendingOffline());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Sin conexion: 1 documento sigue pendiente."));
}

// A run that got documents into the books brings the day's figures with it.
TEST_F(PendingSyncTest, DaysFiguresFollowASyncThatSentDocuments) {
    // The summary is read once by the load; later reads are counted from summaryReads.
    serveShop(Json::array({productJson(1, "Cafe en grano", 8990)}));
    server.on("POST", "offline/sync", FakeResponse::data({{"sales", {confirmed("uuid-a")}}}));
    auto state = loadedState();
    ASSERT_EQ(state->summary()->totalSales, 12);
    const auto summaryReads = server.requestsTo("GET", "sales/today-summary").size();
    server.on("GET", "sales/today-summary",
              FakeResponse::data({{"total_sales", 13}, {"total_amount", 47980}}));

    // Nothing confirmed: the figures are not asked for again.
    awaitTask(state->syncPendingOffline());
    EXPECT_EQ(server.requestsTo("GET", "sales/today-summary").size(), summaryReads);

    queue(*state, QStringLiteral("sale"), QStringLiteral("uuid-a"));
    // This time the reply confirms uuid-a, which leads to exactly one new summary read, and the
    // state picks up its 13 and 47980.
    awaitTask(state->till().syncPending());
    EXPECT_EQ(server.requestsTo("GET", "sales/today-summary").size(), summaryReads + 1);
    ASSERT_TRUE(state->summary());
    EXPECT_EQ(state->summary()->totalSales, 13);
    EXPECT_EQ(state->summary()->totalAmount, 47980);
}

// The header's window: 48 hours after the last complete load, to the microsecond.
TEST_F(PendingSyncTest, OfflineWindowCountsDownToTheMicrosecond) {
    serveShop(Json::array({productJson(1, "Cafe en grano", 8990)}));
    auto state = loadedState();
    const Microseconds loadedAt = clock.now();

    struct Edge {
        std::chrono::microseconds since;
        std::chrono::microseconds left;
        QString text;
        bool warns;
        bool allowed;
    };
    // Edges: exactly 4 h left does not warn, while 1 µs less shows "3 h" (whole hours, rounded
    // down) and warns. Under an hour is shown in minutes. At exactly 48 h, zero is left and
    // offline work is still allowed. 1 µs later the time left is negative, reads "cerrado" and is
    // not allowed.
    const std::vector<Edge> edges = {
        {0us, 48h, QStringLiteral("cierra en 48 h"), false, true},
        {6h + 30min, 41h + 30min, QStringLiteral("cierra en 41 h"), false, true},
        {44h, 4h, QStringLiteral("cierra en 4 h"), false, true},
        {44h + 1us, 4h - 1us, QStringLiteral("cierra en 3 h"), true, true},
        {47h + 35min, 25min, QStringLiteral("cierra en 25 min"), true, true},
        {48h, 0us, QStringLiteral("cierra en menos de 1 min"), true, true},
        {48h + 1us, -1us, QStringLiteral("cerrado"), true, false},
    };
    for (const Edge& edge : edges) {
        // The clock is set, not advanced, so each edge is measured from the load time itself.
        clock.set(loadedAt + edge.since);
        const auto left = state->offlineTimeLeft();
        ASSERT_TRUE(left);
        EXPECT_EQ(*left, edge.left);
        EXPECT_EQ(offlineWindowText(left), edge.text);
        EXPECT_EQ(offlineWindowWarns(left), edge.warns);
        EXPECT_EQ(state->offlineStore().isOfflineAllowed(state->session().accountUrl),
                  edge.allowed);
    }
    // Pending count is singular or plural. With no window known, the "cierra" part is dropped. A
    // 90-minute age shows as "hace 1 h", in whole hours.
    EXPECT_EQ(offlineSummaryText(3, 41h), QStringLiteral("Offline: 3 pendientes, cierra en 41 h"));
    EXPECT_EQ(offlineSummaryText(1, std::nullopt), QStringLiteral("Offline: 1 pendiente"));
    EXPECT_EQ(offlineSummaryText(2, 5h, 90min),
              QStringLiteral("Offline: 2 pendientes (hace 1 h), cierra en 5 h"));
    // An age under a minute, and a negative age (a document dated after the clock), both read
    // "menos de 1 min".
    EXPECT_EQ(pendingAgeText(59s), QStringLiteral("hace menos de 1 min"));
    EXPECT_EQ(pendingAgeText(-5min), QStringLiteral("hace menos de 1 min"));
    EXPECT_EQ(pendingAgeText(25min), QStringLiteral("hace 25 min"));
}

// Before any complete load there is no time left to show: empty text and no warning.
TEST_F(PendingSyncTest, WindowIsUnknownWithoutACompleteLoad) {
    auto state = makeState();
    EXPECT_FALSE(state->offlineTimeLeft());
    EXPECT_TRUE(offlineWindowText(state->offlineTimeLeft()).isEmpty());
    EXPECT_FALSE(offlineWindowWarns(std::nullopt));
}

}  // namespace
}  // namespace tarvo::testing
