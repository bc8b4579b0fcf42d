/*
 * These tests cover loadInitialData against a fake server, a movable clock and the fixture's
 * preferences. A complete load fills the state and stores a catalogue snapshot through
 * OfflineStore. Later loads with the server stopped adopt that snapshot as long as it is 47 hours
 * old, and end the session once it is 48 hours and 1 µs old or when no snapshot exists. Session
 * refusals log out, server errors only show a banner, and an unreadable snapshot is reported. The
 * last tests check progress texts and what gets stored when the state or its till is destroyed
 * mid-load.
 */
#include "offline/offline_store.h"
#include "retail_test_support.h"

#include <QSignalSpy>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Each product carries both a barcode and a code containing letters, so the offline search can be
// tried both as a code lookup and as a text search.
Json shopProducts() {
    return Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234", "CAF-1"),
                        productJson(2, "Marraqueta", 1990, 2, "7805678", "PAN-2"),
                        productJson(3, "Jugo de naranja", 2490, 1, "7809012", "JUG-3")});
}

TEST_F(RetailStateTest, FullLoadFillsTheStateInOneChangeAndSavesTheSnapshot) {
    // Product 3 is the only top seller, which is why visibleProducts lists it first (3, 1, 2)
    // while products keeps the server order.
    serveShop(shopProducts(), Json::array({productJson(3, "Jugo de naranja", 2490, 1)}),
              {{"tax_rate", 19}, {"voucher_enabled_types", "boleta,factura"}});
    auto state = makeState();
    EXPECT_TRUE(state->loadingInitial());
    QSignalSpy changes(state.get(), &PosScreenState::changed);
    awaitTask(state->loadInitialData());

    // One change when the load starts, one when everything is in.
    EXPECT_EQ(changes.size(), 2);
    EXPECT_FALSE(state->loadingInitial());
    EXPECT_FALSE(state->offline());
    EXPECT_EQ(state->allProducts().size(), 3u);
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(ids(state->visibleProducts()), (std::vector<std::int64_t>{3, 1, 2}));
    EXPECT_EQ(state->categories().size(), 2u);
    EXPECT_EQ(state->summary()->totalSales, 12);
    EXPECT_FALSE(state->lastAutoPrint());
    // The remembered receipt is not enabled any more: the first enabled type replaces it.
    EXPECT_EQ(state->lastVoucherType(), VoucherType::ticket);
    EXPECT_EQ(state->selectedWarehouse().id, 4);
    EXPECT_FALSE(state->error());

    // The settings came first; the other seven requests each once.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().path, "/api/v1/settings");
    for (const char* path : {"categories", "products", "products/top-selling", "warehouses",
                             "settings/voucher", "sales/today-summary", "pos/context"})
        EXPECT_EQ(server.requestsTo("GET", path).size(), 1u) << path;

    // A fresh store over the same preferences and clock reads back what the load wrote for this
    // account.
    OfflineStore store(preferences, clock);
    const auto snapshot = awaitTask(store.loadSnapshot(server.accountUrl()));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->products.size(), 3u);
    EXPECT_EQ(snapshot->topSelling.size(), 1u);
    EXPECT_TRUE(awaitTask(store.offlineAllowed(server.accountUrl())));
}

TEST_F(RetailStateTest, RejectedSessionLogsOut) {
    // Both 401 and 403 on settings count as a refused session, and the counter is reset so that
    // each status is judged on its own.
    for (int status : {401, 403}) {
        server.on("GET", "settings", FakeResponse::json({{"message", "Unauthenticated."}}, status));
        logouts = 0;
        auto state = makeState();
        awaitTask(state->loadInitialData());
        EXPECT_EQ(logouts, 1) << status;
        EXPECT_TRUE(state->loadingInitial()) << "the boot screen stays until the shell goes";
    }
}

TEST_F(RetailStateTest, ServerErrorShowsTheBannerWithoutGoingOffline) {
    serveShop(shopProducts());
    // A 500 on a single endpoint shows the server's message in a banner without ending the load's
    // session or switching to offline mode.
    server.on("GET", "warehouses",
              FakeResponse::json({{"success", false}, {"message", "Bodega no disponible"}}, 500));
    auto state = makeState();
    awaitTask(state->loadInitialData());
    EXPECT_FALSE(state->loadingInitial());
    EXPECT_FALSE(state->offline());
    ASSERT_TRUE(state->error());
    EXPECT_EQ(*state->error(), QStringLiteral("Bodega no disponible"));
    EXPECT_EQ(logouts, 0);
}

TEST_F(RetailStateTest, LostConnectionTakesTheSnapshotOverWithinTheWindow) {
    serveShop(shopProducts());
    loadedState();  // a complete load stores the snapshot

    // At 47 hours after the snapshot was stored, it is still accepted.
    clock.advance(47h);
    server.stop();
    auto state = makeState();
    QSignalSpy messages(state.get(), &PosScreenState::messageShown);
    awaitTask(state->loadInitialData());
    EXPECT_TRUE(state->offline());
    EXPECT_FALSE(state->loadingInitial());
    EXPECT_EQ(state->allProducts().size(), 3u);
    // No cash register is restored from the snapshot while offline.
    EXPECT_FALSE(state->cashRegister());
    ASSERT_TRUE(state->cartNotice());
    EXPECT_EQ(
        *state->cartNotice(),
        QStringLiteral("Modo offline activo. Las ventas se sincronizaran al volver internet."));
    EXPECT_EQ(state->cartNoticeColor(), notice::warning);
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(messages.isEmpty());

    // Offline: codes and text are looked up in the stored catalogue.
    searchFor(*state, QStringLiteral("PAN-2"));  // letters: a text search, not a code
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{2}));
    EXPECT_TRUE(state->cart().empty());
    searchFor(*state, QStringLiteral("JUGO"));
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{3}));
    // Digits alone are treated as a code, so an unknown one raises a message instead of leaving an
    // empty result list.
    searchFor(*state, QStringLiteral("9999"));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages[0][0].toString(),
              QStringLiteral("No se encontro el codigo 9999 en el catalogo local."));
}

TEST_F(RetailStateTest, LostConnectionAfterTheWindowOrWithoutSnapshotEndsTheSession) {
    serveShop(shopProducts());
    loadedState();
    // One microsecond past 48 hours, the stored snapshot is no longer accepted.
    clock.advance(48h + 1us);
    server.stop();
    for (bool withSnapshot : {true, false}) {
        // The second round also deletes the snapshot, so an expired snapshot and a missing one
        // must both end the session with the same reason.
        if (!withSnapshot) preferences.remove(OfflineStore::key(server.accountUrl(), "snapshot"));
        logouts = 0;
        auto state = makeState();
        awaitTask(state->loadInitialData());
        EXPECT_EQ(logouts, 1);
        // The reason goes with the session's end to the login screen.
        EXPECT_EQ(
            tills.back()->lastEndReason(),
            QStringLiteral("Necesitas conexion para validar la sesion. El modo offline expiro."));
    }
}

TEST_F(RetailStateTest, UnreadableSnapshotIsReportedNotDropped) {
    serveShop(shopProducts());
    loadedState();
    // Text that is not valid JSON is stored under the snapshot key, so the offline load cannot
    // read it.
    preferences.setValue(OfflineStore::key(server.accountUrl(), "snapshot"), "{broken");
    server.stop();
    auto state = makeState();
    awaitTask(state->loadInitialData());
    EXPECT_EQ(logouts, 0);
    EXPECT_FALSE(state->loadingInitial());
    ASSERT_TRUE(state->error());
    EXPECT_TRUE(state->error()->contains(QStringLiteral("catalogo guardado")));
}

TEST_F(RetailStateTest, FullLoadKeepsCartCategoryAndSearchText) {
    serveShop(shopProducts());
    auto state = loadedState();
    state->addProduct(state->allProducts()[0]);
    Category bebidas = state->categories()[0];
    state->selectCategory(bebidas);
    // The category's product query must finish first, so that a late reply cannot overwrite the
    // search text set next.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !state->loadingProducts(); }, 5000));
    state->setSearchText(QStringLiteral("caf"));
    awaitTask(state->loadInitialData());
    EXPECT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->selectedCategory()->id, bebidas.id);
    EXPECT_EQ(state->searchText(), QStringLiteral("caf"));
    // The list holds the whole catalogue until the next query.
    EXPECT_EQ(state->products().size(), 3u);
}

TEST_F(RetailStateTest, BootProgressTellsTheCataloguePages) {
    serveShop(shopProducts());
    auto state = makeState();
    QStringList steps;
    QObject::connect(state.get(), &PosScreenState::loadProgressChanged,
                     [&](const QString& text) { steps << text; });
    awaitTask(state->loadInitialData());
    ASSERT_FALSE(steps.isEmpty());
    EXPECT_EQ(steps.front(), QStringLiteral("Cargando configuracion..."));
    EXPECT_TRUE(steps.contains(QStringLiteral("Cargando productos... 1 de 1")));
}

TEST_F(RetailStateTest, DeletingTheScreenOrTheSessionWhileTheLoadWaitsIsSafe) {
    serveShop(shopProducts());
    // The 300 ms delay keeps the load waiting on products long enough for the state to be
    // destroyed mid-request.
    server.on("GET", "products",
              FakeResponse::json({{"data", shopProducts()}, {"meta", {{"last_page", 1}}}})
                  .delayed(300ms));
    // The screen alone goes (the other screen may still need the catalogue): the till's load
    // ends and its snapshot is stored. The session goes too (logout): no snapshot is stored.
    for (const bool sessionEnds : {false, true}) {
        // Every preference is wiped so that a snapshot stored in the first round cannot pass for
        // one stored in the second.
        for (const QString& key : preferences.values().keys()) preferences.remove(key);
        auto state = makeState();
        state->start();
        // Requests are not cleared between rounds, so the second round must wait for a second
        // products request.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return server.requestsTo("GET", "products").size() > (sessionEnds ? 1u : 0u); },
            5000));
        state.reset();
        // Dropping the till as well stands in for a logout, which must prevent the snapshot from
        // being stored.
        if (sessionEnds) tills.pop_back();
        // The wait of 600 ms outlasts the 300 ms delay, so the products reply arrives after the
        // destruction.
        QTest::qWait(600);
        EXPECT_EQ(logouts, 0);
        OfflineStore store(preferences, clock);
        const auto snapshot = awaitTask(store.loadSnapshot(server.accountUrl()));
        EXPECT_EQ(snapshot.has_value(), !sessionEnds) << sessionEnds;
        if (!sessionEnds) {
            // When only the screen goes, the till still holds the full catalogue of 3 products.
            EXPECT_EQ(tills.back()->till().catalogue().products.size(), 3u);
        }
    }
}

}  // namespace
}  // namespace tarvo::testing
