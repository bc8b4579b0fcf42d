// The counter's header while offline: the documents that wait and the time left in the 48-hour
// window, in the warning colour once fewer than four hours are left; "Sincronizar" sends the
// queue.

#include "offline/offline_store.h"
#include "retail/pos_header.h"
#include "retail/pos_screen.h"
#include "retail_test_support.h"
#include "ui/metric_pill.h"
#include "ui/product_image.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTemporaryDir>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Fixture that shows the whole counter screen over the fake server and puts documents straight
// into the offline store, so the header can be checked without making real sales.
class OfflineHeaderTest : public RetailStateTest {
protected:
    // Serves a one-product shop, builds the screen on makeTill() with an empty callback, and waits
    // until the window is exposed and the initial load has ended (up to 10 s). The header
    // therefore starts from a complete load, which is also what starts the 48-hour window.
    std::unique_ptr<PosScreen> showScreen() {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234")}));
        PosScreen::Options options;
        options.pictures = &pictures;
        auto screen = std::make_unique<PosScreen>(
            makeTill(), [] {}, options);
        screen->resize(1280, 800);
        screen->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(screen.get()));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !screen->state().loadingInitial(); }, 10000));
        return screen;
    }

    // Appends a minimal sale directly to the store and dates it with the test clock, so the age
    // shown in the pill follows every clock.advance().
    void queueSale(PosScreenState& state, const QString& uuid) {
        PendingOfflineItem item;
        item.type = QStringLiteral("sale");
        item.clientUuid = uuid;
        item.payload = Json{{"client_uuid", toStd(uuid)}};
        item.createdAt = clock.now();
        state.offlineStore().appendPending(state.session().accountUrl, item);
    }

    // Must stay declared before pictures: members are built in declaration order and the cache
    // takes this directory's path.
    QTemporaryDir pictureDir;
    ui::ProductPictureCache pictures{pictureDir.path()};
};

TEST_F(OfflineHeaderTest, OfflinePillShowsTheQueueAndTheWindowLeft) {
    auto screen = showScreen();
    PosScreenState& state = screen->state();
    auto* pill = screen->header()->findChild<ui::MetricPill*>("metricOffline");
    ASSERT_NE(pill, nullptr);
    EXPECT_FALSE(pill->isVisible());

    for (const char* uuid : {"u-1", "u-2", "u-3"}) queueSale(state, QString::fromLatin1(uuid));
    server.stop();
    // 6 h 30 min after the load: 48 h - 6.5 h = 41.5 h left, shown in whole hours as "41 h", and
    // the three sales are 6.5 h old, shown as "hace 6 h". Syncing against the stopped server is
    // what turns the counter offline.
    clock.advance(6h + 30min);
    awaitTask(state.syncPendingOffline());
    ASSERT_TRUE(state.offline());
    EXPECT_TRUE(pill->isVisible());
    EXPECT_EQ(pill->label(), QStringLiteral("Offline, cierra en 41 h"));
    EXPECT_EQ(pill->value(), QStringLiteral("3 pendientes (hace 6 h)"));
    EXPECT_EQ(pill->toolTip(), QStringLiteral("Offline: 3 pendientes (hace 6 h), cierra en 41 h"));
    // The style sheet before the threshold, kept so the warning style can be told apart below.
    const QString white = pill->styleSheet();

    // The next tick of the timer, fewer than four hours before the window closes.
    clock.advance(38h);
    // 44 h 30 min in all: 3.5 h left, under four hours, so the label reads "3 h" and the pill
    // takes the warning style.
    awaitTask(state.syncPendingOffline());
    EXPECT_EQ(pill->label(), QStringLiteral("Offline, cierra en 3 h"));
    EXPECT_EQ(pill->value(), QStringLiteral("3 pendientes (hace 44 h)"));
    EXPECT_NE(pill->styleSheet(), white);
    EXPECT_TRUE(pill->styleSheet().contains(QStringLiteral("#ffc72c")))
        << pill->styleSheet().toStdString();
}

// The menu action is triggered as a click would, and its sync runs asynchronously. The test first
// waits for the single request, then for syncing to end, and only then checks the queue.
TEST_F(OfflineHeaderTest, SincronizarSendsTheQueue) {
    // The reply confirms u-1 as created, which is what lets it leave the queue.
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales", {{{"client_uuid", "u-1"}, {"created", true}}}}}));
    auto screen = showScreen();
    queueSale(screen->state(), QStringLiteral("u-1"));
    auto* action = screen->header()->accountMenu()->findChild<QAction*>("syncAction");
    ASSERT_NE(action, nullptr);
    action->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return server.requestsTo("POST", "offline/sync").size() == 1; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !screen->state().syncing(); }, 5000));
    EXPECT_EQ(screen->state().pendingCount(), 0);
    EXPECT_EQ(screen->state().cartNotice(),
              QStringLiteral("Ventas offline sincronizadas correctamente."));
}

}  // namespace
}  // namespace tarvo::testing
