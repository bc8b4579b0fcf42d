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

#include <QTest>

#include <chrono>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

class TillTest : public ::testing::Test {
protected:
    TillTest() : clock(Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 12 / 1))) {
        server.on("GET", "settings", FakeResponse::data({{"tax_rate", 19}}));
        server.on("GET", "categories", FakeResponse::data(Json::array()));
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
    TestTill till{server.accountUrl(), preferences, clock};
};

TEST_F(TillTest, BothScreensSellFromOneCatalogueLoad) {
    PosScreenState counter(till.till());
    RestaurantTablesState tables(till.till());
    counter.start();
    tables.start();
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
    awaitTask(till->refreshSummary());
    clock.advance(2h);
    EXPECT_TRUE(till->offlineStore()->isOfflineAllowed(server.accountUrl()));
    clock.advance(47h);
    EXPECT_FALSE(till->offlineStore()->isOfflineAllowed(server.accountUrl()));
}

TEST_F(TillTest, TheSessionEndsOnceWithTheFirstReason) {
    till->endSession(QStringLiteral("Modo offline expirado."));
    till->endSession(QStringLiteral("otra"));
    EXPECT_EQ(till.sessionsEnded(), 1);
    EXPECT_EQ(till.lastEndReason(), QStringLiteral("Modo offline expirado."));
    EXPECT_TRUE(till->ended());
}

}  // namespace
}  // namespace tarvo::testing
