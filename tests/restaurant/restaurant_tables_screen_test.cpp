// The tables screen's real widgets, offscreen, against the fake account server: the panel widths
// at several window sizes, tiles, order line controls and the totals bar's buttons.

#include "restaurant/restaurant_tables_screen.h"
#include "offline/offline_store.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_order_lines_model.h"
#include "restaurant/restaurant_product_panel.h"
#include "restaurant/restaurant_table_list.h"
#include "restaurant/restaurant_tables_model.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/restaurant_top_bar.h"
#include "restaurant/restaurant_work_area.h"
#include "restaurant_test_support.h"
#include "sales/refused_documents_dialog.h"
#include "sales/sales_history_dialog.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::itemJson;
using testing::loadedTill;
using testing::MemoryKeyValueStore;
using testing::orderJson;
using testing::productJson;
using testing::serveRestaurant;
using testing::tableJson;
using testing::TestTill;
using testing::TestTillOptions;
using testing::waitUntil;

class TablesScreenTest : public ::testing::Test {
protected:
    // Rebuilds the whole screen for one floor. It serves `tables` with two products (5 "Cafe" at
    // 2000, 6 "Te" at 1500), logs a fresh till in and shows a new screen at `size`. It returns
    // once the state's first load has finished. Tests that loop call it again for each case, so
    // every case starts from a clean screen and till.
    void open(const Json& tables, QSize size = {1600, 900}) {
        // The app's own look: its button padding and fonts decide what fits.
        ui::applyTheme();
        serveRestaurant(server, tables,
                        Json::array({productJson(5, "Cafe", 2000), productJson(6, "Te", 1500)}));
        // The screen is built on the current till's Till, so it has to go before the assignment
        // below destroys that till.
        screen.reset();
        TestTillOptions options;
        options.userName = QStringLiteral("Ana Diaz");
        till = loadedTill(server.accountUrl(), preferences, options);
        // Counts sessionEnded, so tests can see a logout without a real login shell.
        QObject::connect(&till->till(), &Till::sessionEnded, [this] { ++logouts; });
        // The second argument is the screen's switch-to-counter callback; counting calls lets a
        // test check that the top bar's button reaches it.
        screen = std::make_unique<RestaurantTablesScreen>(till->till(), [this] { ++openPos; });
        screen->resize(size);
        screen->show();
        // A fatal assertion inside a helper returns only from the helper, so a test that calls
        // open keeps running after a load that never finished.
        ASSERT_TRUE(waitUntil([this] { return !screen->state().loading(); }));
        // Runs the event loop for 20 ms more so the queued layout and show events are processed
        // before any geometry is read.
        QTest::qWait(20);
    }

    template <typename T>
    T* find(const char* name) const {
        // Looks the widget up by object name anywhere under the screen, so it also finds widgets
        // nested in the top bar, work area or panels.
        T* widget = screen->findChild<T*>(QString::fromLatin1(name));
        // A missing widget records a non-fatal failure that names it and still returns the null
        // pointer.
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Taps a control of the order line in `row`.
    void tapLine(int row, RestaurantOrderLineDelegate::Control control) {
        // The line is located through the view's own visual rect and the delegate's rect for the
        // control, so the tap follows any change in line layout.
        QListView* lines = screen->workArea()->lines();
        const QRect rect = lines->visualRect(lines->model()->index(row, 0));
        const QPoint point =
            screen->workArea()->lineDelegate()->controlRect(rect, control).center();
        // Item-view rects are in viewport coordinates, so the click is sent to the viewport and
        // not to the list view itself.
        QTest::mouseClick(lines->viewport(), Qt::LeftButton, {}, point);
    }

    // Declared first so it is destroyed last, after the screen and till that send requests to it.
    FakeAccountServer server;
    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesScreen> screen;
    // Counts the till's sessionEnded signals; only the top-bar test checks it.
    int logouts = 0;
    int openPos = 0;
};

TEST_F(TablesScreenTest, PanelsKeepTheirWidthsAtEveryWindowSize) {
    // A floor long enough to scroll, and a table with an order so every header button shows.
    Json floor = Json::array({tableJson(
        1, "Mesa 1", true, orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 1, 2000)})))});
    // Tables 2 to 30 join table 1, 30 tiles in all, so the grid is long enough to need a scroll
    // bar.
    for (int id = 2; id <= 30; ++id) floor.push_back(tableJson(id, "Mesa " + std::to_string(id)));
    // Each size rebuilds the screen through open, so no layout is carried over from a smaller
    // window.
    for (const QSize size : {QSize(1280, 720), QSize(1366, 768), QSize(1920, 1080)}) {
        open(floor, size);
        // Tags every failure in this pass with the window width.
        SCOPED_TRACE(size.width());
        const QRect list = screen->tableList()->geometry();
        const QRect work = screen->workArea()->geometry();
        const QRect products = screen->productPanel()->geometry();
        // The top bar and both side panels keep fixed sizes at every window size; only the work
        // area between them grows.
        EXPECT_EQ(screen->topBar()->height(), 80);
        EXPECT_EQ(list.width(), 380);
        EXPECT_EQ(products.width(), 420);
        EXPECT_EQ(list.left(), 10);
        // Qt's right() is left + width - 1, so the next panel starts one pixel after it plus the
        // 12 px gap.
        EXPECT_EQ(work.left(), list.right() + 1 + 12);
        EXPECT_EQ(products.left(), work.right() + 1 + 12);
        EXPECT_EQ(products.right(), size.width() - 1 - 10);
        // The work area gets what remains after both panels, two 12 px gaps and two 10 px margins.
        // At 1280 that is 1280 - 380 - 420 - 24 - 20 = 436; at 1366 it is 522 and at 1920 it is
        // 1076.
        EXPECT_EQ(work.width(), size.width() - 380 - 420 - 2 * 12 - 2 * 10);

        // Two columns of tiles 1.2 times as wide as high.
        const QSize tile = static_cast<RestaurantTableGridView*>(screen->tableList()->grid())
                               ->tileSize()
                               .shrunkBy({10, 10, 0, 0});
        // Before the ratio is checked, shrunkBy takes 10 px off the tile's width and 10 px off its
        // height.
        EXPECT_NEAR(double(tile.width()) / tile.height(), 1.2, 0.02);
        QListView* grid = screen->tableList()->grid();
        const QRect first = grid->visualRect(grid->model()->index(0, 0));
        const QRect second = grid->visualRect(grid->model()->index(1, 0));
        const QRect third = grid->visualRect(grid->model()->index(2, 0));
        // The second tile sits beside the first and the third starts below both, which only holds
        // when a row has exactly two tiles.
        EXPECT_EQ(second.top(), first.top());
        EXPECT_GT(second.left(), first.right());
        EXPECT_GT(third.top(), first.bottom());
        // The second column must end inside the viewport, which is already narrowed by the scroll
        // bar the long floor needs.
        EXPECT_LE(second.right(), grid->viewport()->width());
    }
}

TEST_F(TablesScreenTest, HeaderCountsAndTileTapSelects) {
    // Table 2's order has one line of 2 Cafe at 2000 each, which gives the 4000 total checked
    // after the tap.
    const Json order = orderJson(40, 2, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    open(Json::array(
        {tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2", true, order), tableJson(3, "Mesa 3")}));
    EXPECT_EQ(find<QLabel>("occupiedCountLabel")->text(), "1 ocupadas");
    EXPECT_EQ(find<QLabel>("tableCountBadge")->text(), "3");
    EXPECT_EQ(find<QLabel>("productCountLabel")->text(), "2 productos");
    // With no tap yet, the first table in the list is the selected one.
    EXPECT_EQ(find<QLabel>("selectedTableName")->text(), "Mesa 1");
    EXPECT_EQ(find<QLabel>("selectedTableStatus")->text(), "Disponible");

    QListView* grid = screen->tableList()->grid();
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    // Selecting a tile may start server work, so the header and lines are read only after busy
    // clears.
    ASSERT_TRUE(waitUntil([this] { return !screen->state().busy(); }));
    // The tap has to reach both the state and the list model's highlight.
    EXPECT_EQ(screen->state().selected()->id, 2);
    EXPECT_EQ(screen->tableList()->model()->selectedId(), 2);
    EXPECT_EQ(find<QLabel>("selectedTableName")->text(), "Mesa 2");
    EXPECT_EQ(find<QLabel>("selectedTableStatus")->text(), "Abierta 12:30");
    EXPECT_EQ(screen->workArea()->linesModel()->rowCount(), 1);
    // 2 x 2000 = 4000, shown with a dot as thousands separator.
    EXPECT_EQ(find<QLabel>("totalAmountLabel")->text(), "$4.000");
}

TEST_F(TablesScreenTest, PayIsEnabledOnlyWithAnAmountDueAndFreeAlways) {
    // An order with no lines leaves nothing to pay; an order with one 2000 line does.
    const struct {
        Json order;
        bool payEnabled;
    } cases[] = {
        {orderJson(40, 1, Json::array()), false},
        {orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 1, 2000)})), true},
    };
    for (const auto& c : cases) {
        // Each case reopens the screen with table 1 occupied by that case's order.
        open(Json::array({tableJson(1, "Mesa 1", true, c.order)}));
        auto* pay = find<QPushButton>("payTableButton");
        EXPECT_EQ(pay->isEnabled(), c.payEnabled);
        // Freeing the table does not depend on the amount due; it is enabled in both cases.
        EXPECT_TRUE(find<QPushButton>("freeTableButton")->isEnabled());
        EXPECT_TRUE(pay->isVisible());
        if (c.payEnabled) {
            // Pay switches to checkout mode. That mode offers the back button and hides the split
            // button, and back returns to table mode.
            QTest::mouseClick(pay, Qt::LeftButton);
            EXPECT_EQ(screen->state().mode(), RestaurantMode::checkout);
            EXPECT_TRUE(find<QPushButton>("backToTableButton")->isVisible());
            EXPECT_FALSE(find<QPushButton>("splitModeButton")->isVisible());
            QTest::mouseClick(find<QPushButton>("backToTableButton"), Qt::LeftButton);
            EXPECT_EQ(screen->state().mode(), RestaurantMode::table);
        }
    }
}

TEST_F(TablesScreenTest, AFreeTableOffersOpenInEveryModeAndDisablesItWhileBusy) {
    open(Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2")}));
    // Split mode is set directly on the state, without a tap, to show that a free table's open
    // button is offered even outside table mode.
    screen->state().setMode(RestaurantMode::split);
    auto* openButton = find<QPushButton>("openTableButton");
    EXPECT_TRUE(openButton->isVisible());
    EXPECT_TRUE(find<QPushButton>("backToTableButton")->isVisible());

    // The 300 ms delay keeps the open request in flight long enough to observe busy right after
    // the click.
    server.on("POST", "dining-tables/1/open",
              FakeResponse::data(orderJson(40, 1, Json::array())).delayed(300ms));
    QTest::mouseClick(openButton, Qt::LeftButton);
    // The click marks the state busy at once, before the reply, and the open button is disabled
    // for that time.
    EXPECT_TRUE(screen->state().busy());
    EXPECT_FALSE(openButton->isEnabled());
    ASSERT_TRUE(waitUntil([this] { return !screen->state().busy(); }));
    EXPECT_TRUE(openButton->isEnabled());
}

TEST_F(TablesScreenTest, LineControlsChangeAndDelete) {
    const Json order = orderJson(
        40, 1, Json::array({itemJson(11, 5, "Cafe", 1, 2000), itemJson(12, 6, "Te", 3, 1500)}));
    open(Json::array({tableJson(1, "Mesa 1", true, order)}));
    // The PATCH answers with the original order, so each later read of table 1 still shows Te at
    // quantity 3.
    server.on("PATCH", "dining-tables/1/items/12", FakeResponse::data(order));
    server.on("DELETE", "dining-tables/1/items/11", FakeResponse::json({{"success", true}}));
    server.on("DELETE", "dining-tables/1/items/12", FakeResponse::json({{"success", true}}));

    const struct {
        int row;
        RestaurantOrderLineDelegate::Control control;
        const char* method;
        const char* path;
        std::optional<double> quantity;
    } cases[] = {
        {0, RestaurantOrderLineDelegate::Control::decrease, "DELETE", "dining-tables/1/items/11",
         std::nullopt},
        {1, RestaurantOrderLineDelegate::Control::increase, "PATCH", "dining-tables/1/items/12", 4},
        {1, RestaurantOrderLineDelegate::Control::decrease, "PATCH", "dining-tables/1/items/12", 2},
        {1, RestaurantOrderLineDelegate::Control::remove, "DELETE", "dining-tables/1/items/12",
         std::nullopt},
    };
    for (const auto& c : cases) {
        // Clears the log so each case counts only the request its own tap sent.
        server.clearRequests();
        tapLine(c.row, c.control);
        ASSERT_TRUE(waitUntil([this] { return !screen->state().busy(); }));
        const auto sent = server.requestsTo(c.method, c.path);
        ASSERT_EQ(sent.size(), 1u) << c.method << c.path;
        if (c.quantity) {
            EXPECT_DOUBLE_EQ(sent[0].json()["quantity"].get<double>(), *c.quantity);
        }
    }
}

TEST_F(TablesScreenTest, ProductPanelSearchesAndAddsOnTap) {
    const Json order = orderJson(40, 1, Json::array({itemJson(11, 6, "Te", 1, 1500)}));
    open(Json::array({tableJson(1, "Mesa 1", true, order)}));
    auto* search = find<QLineEdit>("productSearchField");
    // Typing into the field updates the state's search text on each keystroke, and the product
    // count follows the filtered list: only Cafe matches "caf".
    QTest::keyClicks(search, QStringLiteral("caf"));
    EXPECT_EQ(screen->state().searchText(), "caf");
    EXPECT_EQ(find<QLabel>("productCountLabel")->text(), "1 productos");

    // The 200 ms delay keeps the add in flight, so the estimate can be checked before the reply.
    server.on("POST", "dining-tables/1/items/product",
              FakeResponse::data(orderJson(40, 1,
                                           Json::array({itemJson(11, 6, "Te", 1, 1500),
                                                        itemJson(12, 5, "Cafe", 1, 2000)})))
                  .delayed(200ms));
    QListView* list = find<QListView>("productList");
    // Row 0 of the filtered list is Cafe, product 5.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(0, 0)).center());
    EXPECT_TRUE(screen->state().addingProductIds().contains(5));
    // The Te line plus an estimated Cafe line appear before the server answers.
    EXPECT_EQ(screen->workArea()->linesModel()->rowCount(), 2);  // the estimate, at once
    ASSERT_TRUE(waitUntil([this] { return screen->state().addingProductIds().isEmpty(); }));
    EXPECT_EQ(server.requestsTo("POST", "dining-tables/1/items/product").size(), 1u);
    // After the reply, row 1 holds the server's line id 12 in place of the estimate.
    EXPECT_EQ(screen->workArea()->linesModel()->itemAt(1).id, 12);
}

TEST_F(TablesScreenTest, TopBarSwitchesToTheCounterAndLogsOut) {
    open(Json::array({tableJson(1, "Mesa 1")}));
    // The counter button calls the callback that open passed to the screen.
    QTest::mouseClick(find<QPushButton>("openPosButton"), Qt::LeftButton);
    EXPECT_EQ(openPos, 1);
    // Logout is a QAction inside the account menu, not a button, so it is found as an action and
    // triggered directly.
    auto* logout = screen->findChild<QAction*>(QStringLiteral("logoutAction"));
    ASSERT_NE(logout, nullptr);
    logout->trigger();
    EXPECT_EQ(logouts, 1);
    // The warehouse button shows the served context's warehouse name, and the cash register entry
    // reads "Abrir caja" because that context has no open register.
    EXPECT_EQ(find<QPushButton>("warehouseButton")->text(), "Sala Centro");
    EXPECT_EQ(screen->topBar()->cashRegisterAction()->text(), "Abrir caja");
}

TEST_F(TablesScreenTest, AbrirCajonSendsThePulseAloneAndSaysWhatBecameOfIt) {
    open(Json::array({tableJson(1, "Mesa 1")}));
    auto* drawer = screen->findChild<QAction*>(QStringLiteral("openDrawerAction"));
    ASSERT_NE(drawer, nullptr);
    EXPECT_EQ(drawer->text(), "Abrir cajon");
    testing::RecordingPrinterBackend* receipts = till->receiptBackend();

    drawer->trigger();
    // The drawer pulse is sent on its own, with no receipt, and the outcome comes back as a status
    // message.
    ASSERT_TRUE(waitUntil([this] { return screen->state().message().has_value(); }));
    EXPECT_EQ(screen->state().message(), QStringLiteral("Cajon abierto."));
    EXPECT_EQ(screen->state().messageColor(), RestaurantTablesState::kSuccessColor);
    ASSERT_EQ(receipts->jobs().size(), 1u);
    // Exactly one job is recorded, and its bytes are the fixed sequence given here.
    EXPECT_EQ(receipts->jobs()[0].bytes, QByteArray::fromHex("1b700019fa"));

    // From now on the recording backend fails each job with this text.
    receipts->failWith(QStringLiteral("Impresora sin conexion."));
    drawer->trigger();
    // The failed job is still recorded as the second one; the error message follows on its own.
    ASSERT_TRUE(waitUntil([receipts] { return receipts->jobs().size() == 2; }));
    ASSERT_TRUE(waitUntil(
        [this] { return screen->state().messageColor() == RestaurantTablesState::kErrorColor; }));
    // The failure message wraps the backend's own error text.
    EXPECT_EQ(screen->state().message(),
              QStringLiteral("No se pudo abrir el cajon: Impresora sin conexion."));
}

TEST_F(TablesScreenTest, VentasOpensTheSalesList) {
    // Served before open so the list request, once the dialog loads, gets an empty array.
    server.on("GET", "sales", FakeResponse::data(Json::array()));
    open(Json::array({tableJson(1, "Mesa 1")}));
    auto* sales = find<QPushButton>("salesButton");
    ASSERT_TRUE(sales->isEnabled());
    QTest::mouseClick(sales, Qt::LeftButton);
    // The dialog is created as a child of the screen, so findChild reaches it.
    auto* dialog = screen->findChild<SalesHistoryDialog*>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The empty reply must end in the ready state, not in an error.
    ASSERT_TRUE(waitUntil(
        [dialog] { return dialog->model()->state() != HistoryListModel::State::loading; }));
    EXPECT_EQ(dialog->model()->state(), HistoryListModel::State::ready);
    // Closes the modal dialog so the test can end.
    dialog->reject();
}

// The documents the server refused show in the top bar too, without pushing anything out of it,
// and open the same list as at the counter.
TEST_F(TablesScreenTest, RefusedDocumentsShowInTheTopBarAndOpenTheirList) {
    // The smallest window size is used, where the top bar has the least room.
    open(Json::array({tableJson(1, "Mesa 1")}), QSize(1280, 720));
    auto* refused = find<QPushButton>("refusedDocumentsButton");
    ASSERT_NE(refused, nullptr);
    // With nothing refused the button stays hidden.
    EXPECT_FALSE(refused->isVisible());

    // An offline sale is queued, and the sync below reports it as failed, which makes it a refused
    // document.
    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = QStringLiteral("7e1f0c22-bbbb");
    item.payload = Json{{"client_uuid", "7e1f0c22-bbbb"}};
    item.createdAt = Clock::system().now();
    till->till().enqueueOffline(item);
    server.on("POST", "offline/sync",
              FakeResponse::data({{"sales",
                                   {{{"client_uuid", "7e1f0c22-bbbb"},
                                     {"status", "failed"},
                                     {"message", "Producto inactivo."}}}}}));
    // Waits for the sync task itself; the extra 20 ms let the top bar react to the new count.
    testing::awaitTask(till->till().syncPending());
    QTest::qWait(20);
    ASSERT_TRUE(refused->isVisible());
    EXPECT_EQ(refused->text(), QStringLiteral("1 rechazado"));
    // The button keeps a height of at least 44 px even in the smallest window.
    EXPECT_GE(refused->height(), 44);
    // Everything in the bar still fits in it.
    RestaurantTopBar* bar = screen->topBar();
    // Each named widget must end inside the bar and must not be squeezed below its own minimum
    // width.
    EXPECT_LE(bar->minimumSizeHint().width(), 1280);
    for (const char* name : {"reloadButton", "openPosButton", "salesButton", "warehouseButton",
                             "refusedDocumentsButton", "accountMenuButton"}) {
        auto* widget = bar->findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_LE(widget->geometry().right(), bar->width() - 1) << name;
        EXPECT_GE(widget->width(), widget->minimumSizeHint().width()) << name;
    }

    QTest::mouseClick(refused, Qt::LeftButton);
    auto* dialog =
        screen->findChild<RefusedDocumentsDialog*>(QStringLiteral("refusedDocumentsDialog"));
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    // The list has exactly the one document the sync refused.
    EXPECT_EQ(dialog->listView()->model()->rowCount(), 1);
    dialog->reject();
}

}  // namespace
}  // namespace tarvo
