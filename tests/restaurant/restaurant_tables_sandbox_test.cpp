// The tables screen against the sandbox account server: a waiter opens a table, adds dishes and a
// free item, changes a quantity and deletes a line; after each step the order on screen is the
// order the server holds.

#include "restaurant/restaurant_order_lines_model.h"
#include "restaurant/restaurant_tables_screen.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/restaurant_work_area.h"
#include "restaurant_test_support.h"
#include "sandbox_fixture.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <QDir>
#include <QPixmap>

namespace tarvo::testing {
namespace {

class TablesSandboxTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
        // The look of the running app (fonts, buttons), so the screen is laid out as a till shows
        // it.
        ui::applyTheme();
        TestTillOptions options;
        options.token = QString::fromStdString(token);
        till =
            std::make_unique<TestTill>(QStringLiteral("http://127.0.0.1:%1/").arg(server->port()),
                                       preferences, Clock::system(), options);
        QObject::connect(&till->till(), &Till::sessionEnded, [this] { ++logouts; });
        screen = std::make_unique<RestaurantTablesScreen>(till->till(), [] {});
        screen->resize(1600, 900);
        screen->show();
        ASSERT_TRUE(waitUntil([this] { return !state().loading(); }));
        ASSERT_FALSE(state().message()) << state().message()->toStdString();
    }

    void TearDown() override {
        screen.reset();
        SandboxFixture::TearDown();
    }

    RestaurantTablesState& state() { return screen->state(); }

    const Product& productAt(std::size_t index) { return state().products().at(index); }

    // The sandbox's order for the table and the screen's, line by line.
    void expectScreenMatchesServer(std::int64_t tableId, const char* step) {
        SCOPED_TRACE(step);
        const Reply reply = get("api/v1/dining-tables/" + std::to_string(tableId));
        ASSERT_TRUE(reply.succeeded()) << reply.body;
        const TableOrder server = TableOrder::fromJson(reply.data()["active_order"]);
        const std::optional<RestaurantTable> shown = state().selectedFresh();
        ASSERT_TRUE(shown && shown->activeOrder);
        const TableOrder& order = *shown->activeOrder;
        EXPECT_EQ(order.id, server.id);
        ASSERT_EQ(order.items.size(), server.items.size());
        for (std::size_t i = 0; i < server.items.size(); ++i) {
            EXPECT_EQ(order.items[i].id, server.items[i].id);
            EXPECT_EQ(order.items[i].name(), server.items[i].name());
            EXPECT_DOUBLE_EQ(order.items[i].quantity, server.items[i].quantity);
            EXPECT_DOUBLE_EQ(order.items[i].lineTotal, server.items[i].lineTotal);
        }
        EXPECT_DOUBLE_EQ(order.amountDue(), server.amountDue());
        // The painted lines are the same lines.
        EXPECT_EQ(screen->workArea()->linesModel()->rowCount(),
                  static_cast<int>(server.items.size()));
    }

    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesScreen> screen;
    int logouts = 0;
};

TEST_F(TablesSandboxTest, AWaitersRoundMatchesTheServerAfterEveryStep) {
    std::optional<RestaurantTable> freeTable;
    for (const RestaurantTable& table : state().tables()) {
        if (!table.isOccupied) {
            freeTable = table;
            break;
        }
    }
    ASSERT_TRUE(freeTable);
    const std::int64_t tableId = freeTable->id;
    awaitTask(state().selectTable(*freeTable));
    awaitTask(state().openSelectedTable());
    EXPECT_EQ(state().message(), freeTable->name + QStringLiteral(" abierta correctamente."));
    ASSERT_TRUE(state().selectedFresh()->isOccupied);

    for (std::size_t i = 0; i < 3; ++i) {
        awaitTask(state().addProduct(productAt(i)));
        ASSERT_EQ(state().messageColor(), RestaurantTablesState::kSuccessColor)
            << state().message()->toStdString();
        expectScreenMatchesServer(tableId, "product added");
    }

    state().setFreeName(QStringLiteral("Torta de cumpleanos"));
    state().setFreePrice(QStringLiteral("12.900"));
    state().setFreeQuantity(QStringLiteral("1,5"));
    awaitTask(state().addFreeItem());
    EXPECT_EQ(state().message(), "Venta libre agregada.");
    expectScreenMatchesServer(tableId, "free item");
    const TableOrderItem freeLine = state().selectedFresh()->activeOrder->items.back();
    EXPECT_EQ(freeLine.name(), "Torta de cumpleanos");
    EXPECT_DOUBLE_EQ(freeLine.quantity, 1.5);

    const TableOrderItem first = state().selectedFresh()->activeOrder->items.front();
    awaitTask(state().changeItem(first, 1));
    expectScreenMatchesServer(tableId, "quantity raised");
    EXPECT_DOUBLE_EQ(state().selectedFresh()->activeOrder->items.front().quantity,
                     first.quantity + 1);

    const TableOrderItem second = state().selectedFresh()->activeOrder->items.at(1);
    awaitTask(state().deleteItem(second));
    expectScreenMatchesServer(tableId, "line deleted");
    EXPECT_EQ(state().selectedFresh()->activeOrder->items.size(), 3u);

    // Let the list re-reads started by the adds finish before the last look.
    settle(300);
    expectScreenMatchesServer(tableId, "after the refreshes");
    EXPECT_EQ(logouts, 0);

    // A picture of the screen with the open table, for whoever asks for one.
    const QByteArray shots = qgetenv("TARVO_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        screen->grab().save(
            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("tables_open_table.png")));
    }
}

}  // namespace
}  // namespace tarvo::testing
