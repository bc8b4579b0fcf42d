// The till both screens share: one catalogue load for both, the offline window kept open by the
// server's answers, and one end of the session.

#include "till/till.h"
#include "offline/offline_store.h"
#include "restaurant/restaurant_tables_state.h"
#include "retail/pos_screen_state.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/test_till.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <chrono>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

class TillTest : public ::testing::Test {
protected:
    // The manual clock starts at a fixed instant and moves only when a test advances it, so the
    // 48-hour checks below are exact.
    TillTest() : clock(Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1))) {
        // Every GET the till makes while loading is answered here with minimal data.
        server.on("GET", "settings", FakeResponse::data({{"tax_rate", 19}}));
        server.on("GET", "categories", FakeResponse::data(Json::array()));
        // Products come as a single page, with current_page equal to last_page, holding one item,
        // so one request is a complete load.
        server.on("GET", "products",
                  FakeResponse::json(
                      {{"data", Json::array({{{"id", 5}, {"name", "Cafe"}, {"price", 2000}}})},
                       {"meta", {{"current_page", 1}, {"last_page", 1}}}}));
        server.on("GET", "products/top-selling", FakeResponse::data(Json::array()));
        server.on("GET", "warehouses", FakeResponse::data(Json::array()));
        server.on("GET", "settings/voucher", FakeResponse::data(Json::object()));
        server.on("GET", "sales/today-summary", FakeResponse::data({{"total_sales", 3}}));
        server.on("GET", "pos/context", FakeResponse::data({{"cash_register", nullptr}}));
        server.on("GET", "dining-tables",
                  FakeResponse::data(Json::array({{{"id", 1}, {"name", "Mesa 1"}}})));
    }

    FakeAccountServer server;
    MemoryKeyValueStore preferences;
    ManualClock clock;
    // Declared last so it is built after the server, store and clock it refers to, since members
    // are constructed in declaration order.
    TestTill till{server.accountUrl(), preferences, clock};
};

TEST_F(TillTest, BothScreensSellFromOneCatalogueLoad) {
    PosScreenState counter(till.till());
    RestaurantTablesState tables(till.till());
    // Both states start together. The single products request counted afterwards shows that the
    // second start reused the first load instead of requesting again.
    counter.start();
    tables.start();
    // qWaitFor spins the event loop until both have loaded or ten seconds pass.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !counter.loadingInitial() && !tables.loading(); }, 10000));
    EXPECT_EQ(server.requestsTo("GET", "products").size(), 1u);
    ASSERT_EQ(tables.products().size(), 1u);
    EXPECT_EQ(tables.products()[0].name, QStringLiteral("Cafe"));
    EXPECT_EQ(counter.allProducts().size(), 1u);
}

// The 48 hours run from the server's last answer, not from the last complete load: a till left
// running for days stays allowed while its requests succeed.
TEST_F(TillTest, AnyAnswerOfTheServerRenewsTheOfflineWindow) {
    awaitTask(till->loadCatalogue());
    clock.advance(47h);
    // The summary request succeeds at 47h, so the window now runs from there instead of from the
    // catalogue load at 0h.
    awaitTask(till->refreshSummary());
    clock.advance(2h);
    // At 49h it is two hours since the last answer, well inside the window.
    EXPECT_TRUE(till->offlineStore()->isOfflineAllowed(server.accountUrl()));
    clock.advance(47h);
    // At 96h it is 49 hours since the answer at 47h, one hour past the 48-hour window.
    EXPECT_FALSE(till->offlineStore()->isOfflineAllowed(server.accountUrl()));
}

TEST_F(TillTest, TheSessionEndsOnceWithTheFirstReason) {
    // The second call, with another reason, is ignored: the count stays at 1 and the first reason
    // is kept.
    till->endSession(QStringLiteral("Modo offline expirado."));
    till->endSession(QStringLiteral("otra"));
    EXPECT_EQ(till.sessionsEnded(), 1);
    EXPECT_EQ(till.lastEndReason(), QStringLiteral("Modo offline expirado."));
    EXPECT_TRUE(till->ended());
}

// Builds a pending sale with one line of quantity 1 at price 2000. The uuid is stored both on the
// item and as client_uuid in its payload, which the sync answer refers back to.
PendingOfflineItem saleDocument(const QString& uuid, Microseconds at) {
    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = uuid;
    item.payload = Json{{"client_uuid", toStd(uuid)},
                        {"items", Json::array({{{"quantity", 1}, {"price", 2000}}})}};
    item.createdAt = at;
    return item;
}

// "Cerrar sesion" ends the session at once only when nothing waits; otherwise the shell is
// asked, with what waits counted as the queue holds it now.
TEST_F(TillTest, LogoutAsksFirstWhileDocumentsWait) {
    QSignalSpy asked(&till.till(), &Till::logoutConfirmationRequested);
    // With nothing queued, requestLogout ends the session directly and emits no confirmation
    // request.
    till->requestLogout();
    EXPECT_EQ(till.sessionsEnded(), 1);
    EXPECT_TRUE(asked.isEmpty());

    // A second TestTill on the same preferences and clock, with its own counters and its own
    // signal spy.
    TestTill second{server.accountUrl(), preferences, clock};
    QSignalSpy askedSecond(&second.till(), &Till::logoutConfirmationRequested);
    for (const char* uuid : {"d-1", "d-2", "d-3", "d-4"})
        second->enqueueOffline(saleDocument(QString::fromLatin1(uuid), clock.now()));
    // The server marks only d-4 as failed and gives the other three no entry. They stay pending
    // while d-4 is refused, hence 3 pending and 1 refused.
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales",
                                   {{{"client_uuid", "d-4"},
                                     {"status", "failed"},
                                     {"message", "Producto inactivo."}}}}}));
    awaitTask(second->syncPending());
    ASSERT_EQ(second->pendingCount(), 3);
    ASSERT_EQ(second->refusedCount(), 1);
    // Queued by the other screen's till object since the last count: counted too.
    second->offlineStore()->appendPending(server.accountUrl(),
                                          saleDocument(QStringLiteral("d-5"), clock.now()));

    // requestLogout counts the queue as it is now. The three still pending plus d-5, added
    // straight to the store, make 4, with 1 refused. The confirmation therefore carries (4, 1) and
    // the session stays open.
    second->requestLogout();
    EXPECT_EQ(second.sessionsEnded(), 0);
    ASSERT_EQ(askedSecond.size(), 1);
    EXPECT_EQ(askedSecond[0][0].toInt(), 4);
    EXPECT_EQ(askedSecond[0][1].toInt(), 1);
    // The shell confirms by ending the session.
    second->endSession();
    EXPECT_EQ(second.sessionsEnded(), 1);
    // Once the session has ended, a further requestLogout neither asks again nor counts a second
    // end.
    second->requestLogout();
    EXPECT_EQ(askedSecond.size(), 1);
}

TEST_F(TillTest, LogoutWithoutAnyoneToAskEndsAtOnce) {
    // A document waits, but nothing here listens for logoutConfirmationRequested, and the session
    // still ends at once.
    till->enqueueOffline(saleDocument(QStringLiteral("d-1"), clock.now()));
    till->requestLogout();
    EXPECT_EQ(till.sessionsEnded(), 1);
}

// A login offers the documents of this user under another spelling of the address (and those
// without a recorded user); taking them files them here and sends them.
TEST_F(TillTest, DocumentsOfAnotherAddressAreOfferedAndTakenOnlyWhenAsked) {
    OfflineStore& store = *till->offlineStore();
    // The same server, written with localhost in place of the numeric loopback address. The
    // assertion below makes sure the replacement changed the text, or the test would compare an
    // address with itself.
    const QString sameServer =
        QString(server.accountUrl())
            .replace(QStringLiteral("127.0.0.1"), QStringLiteral("localhost"));
    ASSERT_NE(sameServer, server.accountUrl());
    // Two documents are filed under that spelling for the same user in different letter case. One
    // goes to another store for another user, one has no user, and one below is set aside.
    store.appendPending(sameServer, saleDocument(QStringLiteral("e-1"), clock.now()),
                        QStringLiteral("Camila@Tarvo.cl"));
    store.appendPending(sameServer, saleDocument(QStringLiteral("e-2"), clock.now()),
                        QStringLiteral("camila@tarvo.cl"));
    store.appendPending(QStringLiteral("https://otra-tienda.tarvopos.cl/"),
                        saleDocument(QStringLiteral("o-1"), clock.now()),
                        QStringLiteral("pedro@otra.cl"));
    store.appendPending(QStringLiteral("https://antes.tarvopos.cl/"),
                        saleDocument(QStringLiteral("a-1"), clock.now()));
    // Only set aside: already dealt with, not offered again.
    store.appendPending(QStringLiteral("https://apartados.tarvopos.cl/"),
                        saleDocument(QStringLiteral("s-1"), clock.now()),
                        QStringLiteral("camila@tarvo.cl"));
    // s-1 is first refused and then set aside with a reason. It must not appear among the offers.
    store.queue().refuse(QStringLiteral("https://apartados.tarvopos.cl/"),
                         {{QStringLiteral("s-1"), QStringLiteral("Rechazado.")}});
    const auto setAside = store.queue().refused(QStringLiteral("https://apartados.tarvopos.cl/"));
    ASSERT_EQ(setAside.size(), 1u);
    ASSERT_TRUE(store.queue().setAside(QStringLiteral("https://apartados.tarvopos.cl/"),
                                       setAside[0].id, QStringLiteral("anulada")));

    // Expected offers are the store with no recorded user and the other spelling, normalized. The
    // other user's store and the set-aside document are left out, and nothing is sent yet.
    const auto offered = till->documentsQueuedElsewhere();
    std::vector<QString> addresses;
    for (const auto& elsewhere : offered) addresses.push_back(elsewhere.accountUrl);
    // Sorting both lists makes the comparison independent of the order in which the till returns
    // them.
    std::sort(addresses.begin(), addresses.end());
    std::vector<QString> expected = {QStringLiteral("https://antes.tarvopos.cl/"),
                                     normalizedAccountUrl(sameServer)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(addresses, expected);
    EXPECT_EQ(server.requestsTo("POST", "offline/sync").size(), 0u);

    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales",
                                   {{{"client_uuid", "e-1"}, {"created", true}},
                                    {{"client_uuid", "e-2"}, {"created", true}}}}}));
    // Taking the documents moves the two matching ones under the till's address and starts a sync
    // in the background, hence the wait on syncing().
    EXPECT_EQ(till->takeDocumentsFrom(sameServer), 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !till->syncing(); }, 5000));
    const auto sent = server.requestsTo("POST", "offline/sync");
    ASSERT_EQ(sent.size(), 1u);
    // Both documents travel in one sync request. Their created answers empty the queue at the
    // till's address and at the old spelling alike.
    EXPECT_EQ(sent[0].json()["sales"].size(), 2u);
    EXPECT_EQ(till->pendingCount(), 0);
    EXPECT_EQ(store.pendingCount(sameServer), 0);
    EXPECT_EQ(store.pendingCount(QStringLiteral("https://otra-tienda.tarvopos.cl/")), 1);
    // Only the other user's store is still offered.
    EXPECT_EQ(till->documentsQueuedElsewhere().size(), 1u);
}

}  // namespace
}  // namespace tarvo::testing
