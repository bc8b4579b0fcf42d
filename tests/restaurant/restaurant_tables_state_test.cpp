// The tables screen's state against a fake account server: loading and selection, the action
// wrapper, authorisation failures, product adds with their estimate, free items and line changes.

#include "restaurant/restaurant_tables_state.h"
#include "cash_register/cash_register_flow.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "restaurant_test_support.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"
#include "till/till.h"

#include <gtest/gtest.h>

#include <QPointer>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::itemJson;
using testing::loadedTill;
using testing::MemoryKeyValueStore;
using testing::orderJson;
using testing::productJson;
using testing::serveRestaurant;
using testing::settle;
using testing::tableJson;
using testing::TestTill;
using testing::TestTillOptions;
using testing::waitUntil;

// Short name for the state's error colour, used to check that failures are shown in red.
const QColor kRed = RestaurantTablesState::kErrorColor;

// Each test serves its tables and builds one RestaurantTablesState on a logged-in till. The test
// then drives it directly, with no widgets, and reads the requests the fake server recorded.
class TablesStateTest : public ::testing::Test {
protected:
    // Product 5 carries an extra code argument; tests that need other products replace this list
    // before calling serve.
    void SetUp() override {
        products = Json::array({productJson(5, "Cafe", 2000, "7801AB"), productJson(6, "Te", 1500),
                                productJson(7, "Jugo", 3000)});
    }

    // Always serves the fixture's current products, so a test that changes `products` must do so
    // before calling this.
    void serve(const Json& tables) { serveRestaurant(server, tables, products); }

    // A started state whose first load has finished.
    void startState() {
        // The state is built on the till's Till, so it is destroyed before the till is replaced.
        state.reset();
        till = loadedTill(server.accountUrl(), preferences);
        QObject::connect(&till->till(), &Till::sessionEnded, [this] { ++logouts; });
        state = std::make_unique<RestaurantTablesState>(till->till());
        // start begins the first load without waiting for it; the loop below waits until loading
        // clears.
        state->start();
        ASSERT_TRUE(waitUntil([this] { return !state->loading(); }));
    }

    // Throws rather than returning a reference to nothing, so a wrong id fails the test with an
    // exception.
    const Product& product(std::int64_t id) const {
        for (const Product& entry : state->products()) {
            if (entry.id == id) return entry;
        }
        throw std::runtime_error("no such product");
    }

    std::vector<testing::RecordedRequest> requests(std::string_view method,
                                                   std::string_view path) const {
        return server.requestsTo(method, path);
    }

    // Declared first so it outlives the state and till that send requests to it.
    FakeAccountServer server;
    Json products;
    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesState> state;
    int logouts = 0;
};

TEST_F(TablesStateTest, LoadReadsContextTablesAndCatalogue) {
    serve(Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2", true)}));
    startState();
    EXPECT_EQ(state->posContext().warehouseName, "Sala Centro");
    EXPECT_EQ(state->tables().size(), 2u);
    EXPECT_EQ(state->products().size(), 3u);
    // Only table 2 was served as occupied, so one of the two tables counts.
    EXPECT_EQ(state->occupiedCount(), 1);
    // After a load, the first table is selected by default.
    ASSERT_TRUE(state->selected());
    EXPECT_EQ(state->selected()->id, 1);
    EXPECT_FALSE(state->message());
}

TEST_F(TablesStateTest, NoTablesSelectsNothing) {
    serve(Json::array());
    startState();
    EXPECT_TRUE(state->tables().empty());
    EXPECT_FALSE(state->selectedFresh());
    EXPECT_EQ(state->occupiedCount(), 0);
}

TEST_F(TablesStateTest, ReloadKeepsTheSelectionOrFallsBackToTheFirstTable) {
    const struct {
        const char* name;
        Json tablesAfter;
        std::int64_t expected;
    } cases[] = {
        {"still listed", Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2")}), 2},
        {"gone", Json::array({tableJson(3, "Mesa 3"), tableJson(1, "Mesa 1")}), 3},
    };
    for (const auto& c : cases) {
        serve(Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2")}));
        startState();
        // Selecting the second table is awaited, so the reload below starts from a settled
        // selection.
        awaitTask(state->selectTable(state->tables()[1]));
        ASSERT_EQ(state->selected()->id, 2) << c.name;

        serve(c.tablesAfter);
        // serve has replaced the list reply, so this reload sees the new tables.
        awaitTask(state->load());
        ASSERT_TRUE(state->selected()) << c.name;
        EXPECT_EQ(state->selected()->id, c.expected) << c.name;
        EXPECT_FALSE(state->loading()) << c.name;
    }
}

TEST_F(TablesStateTest, FailedLoadShowsTheMessageAndKeepsThePreviousData) {
    serve(Json::array({tableJson(1, "Mesa 1")}));
    startState();
    const struct {
        FakeResponse reply;
        QString message;
    } cases[] = {
        {FakeResponse::json({{"success", false}, {"message", "Servidor en mantencion"}}, 500),
         QStringLiteral("Servidor en mantencion")},
        {FakeResponse::json({{"data", {{"tables", 5}}}}),
         QStringLiteral("No se pudo cargar el modo restaurante.")},
    };
    // Both cases reuse one state, so the table loaded at start must survive both failures.
    for (const auto& c : cases) {
        server.on("GET", "dining-tables", c.reply);
        awaitTask(state->load());
        EXPECT_EQ(state->message(), c.message);
        EXPECT_EQ(state->messageColor(), kRed);
        EXPECT_FALSE(state->loading());
        EXPECT_EQ(state->tables().size(), 1u);
    }
}

TEST_F(TablesStateTest, AuthorisationFailuresLogOutWithoutAMessage) {
    for (const int status : {401, 403}) {
        // During the load: the loading page stays until the shell replaces the screen.
        logouts = 0;
        serve(Json::array({tableJson(1, "Mesa 1")}));
        // Only the context read fails; the tables and products are served as usual.
        server.on("GET", "pos/context", FakeResponse::json({{"message", "No autorizado"}}, status));
        state.reset();
        // A bare TestTill is used rather than loadedTill, whose login also reads pos/context and
        // would meet the failing reply first.
        till = std::make_unique<TestTill>(server.accountUrl(), preferences, Clock::system());
        QObject::connect(&till->till(), &Till::sessionEnded, [this] { ++logouts; });
        state = std::make_unique<RestaurantTablesState>(till->till());
        state->start();
        ASSERT_TRUE(waitUntil([this] { return logouts > 0; })) << status;
        // An authorisation failure ends the session instead of showing a message.
        EXPECT_FALSE(state->message()) << status;

        // During a table action.
        logouts = 0;
        // serve restores a normal context, so this half fails only the open request.
        serve(Json::array({tableJson(1, "Mesa 1")}));
        startState();
        server.on("POST", "dining-tables/1/open",
                  FakeResponse::json({{"message", "No autorizado"}}, status));
        awaitTask(state->openSelectedTable());
        EXPECT_EQ(logouts, 1) << status;
        EXPECT_FALSE(state->message()) << status;
    }
}

TEST_F(TablesStateTest, OpeningATableShowsItsNameAndAllowsAdding) {
    serve(Json::array({tableJson(1, "Mesa 1")}));
    startState();
    const Json opened =
        Json::array({tableJson(1, "Mesa 1", true, orderJson(40, 1, Json::array()))});
    // After the open request succeeds, the list is read again, and that read shows table 1
    // occupied.
    server.on("POST", "dining-tables/1/open", FakeResponse::data(orderJson(40, 1, Json::array())));
    server.on("GET", "dining-tables", FakeResponse::data(opened));
    awaitTask(state->openSelectedTable());
    EXPECT_EQ(requests("POST", "dining-tables/1/open").size(), 1u);
    EXPECT_EQ(state->message(), "Mesa 1 abierta correctamente.");
    // selectedFresh reflects the list read after the open, not the table as it was before.
    EXPECT_TRUE(state->selectedFresh()->isOccupied);
    EXPECT_FALSE(state->busy());
}

TEST_F(TablesStateTest, ATapDuringAnActionChangesTheSelectionWithoutRereading) {
    serve(Json::array({tableJson(1, "Mesa 1"), tableJson(2, "Mesa 2")}));
    startState();
    server.on("POST", "dining-tables/1/open",
              FakeResponse::data(orderJson(40, 1, Json::array())).delayed(400ms));
    // The start variant does not wait, so the open request is still in flight for the next steps.
    state->startOpenSelectedTable();
    ASSERT_TRUE(state->busy());
    // Checkout mode is set while busy, to show that selecting another table resets it.
    state->setMode(RestaurantMode::checkout);

    // A tap while busy moves the selection and returns to table mode, but sends no read for table
    // 2 because an action is already running.
    awaitTask(state->selectTable(state->tables()[1]));
    EXPECT_EQ(state->selected()->id, 2);
    EXPECT_EQ(state->mode(), RestaurantMode::table);
    EXPECT_TRUE(requests("GET", "dining-tables/2").empty());

    // A second action meanwhile is dropped, not queued.
    awaitTask(state->openSelectedTable());
    EXPECT_TRUE(requests("POST", "dining-tables/2/open").empty());
    ASSERT_TRUE(waitUntil([this] { return !state->busy(); }));
    EXPECT_EQ(requests("POST", "dining-tables/1/open").size(), 1u);
}

TEST_F(TablesStateTest, AddingShowsTheEstimateThenTheServersOrder) {
    serve(Json::array({tableJson(1, "Mesa 1", true)}));
    startState();
    // The server's price of 2100 differs from the catalogue's 2000, so the test can tell the
    // server's order from the estimate.
    Json serverOrder = orderJson(77, 1, Json::array({itemJson(900, 5, "Cafe", 1, 2100)}));
    server.on("POST", "dining-tables/1/items/product",
              FakeResponse::data(serverOrder).delayed(300ms));
    server.on("GET", "dining-tables",
              FakeResponse::data(Json::array({tableJson(1, "Mesa 1", true, serverOrder)})));

    // Not awaited: the estimate is in place as soon as this returns.
    state->startAddProduct(product(5));
    // At once: an order made up on screen with one line for the product.
    ASSERT_TRUE(state->selectedFresh()->activeOrder);
    const TableOrder estimate = *state->selectedFresh()->activeOrder;
    // The made-up order has id -1, and its line takes the negated product id, -5. The line total
    // is the catalogue price, 2000 for one unit.
    EXPECT_EQ(estimate.id, -1);
    ASSERT_EQ(estimate.items.size(), 1u);
    EXPECT_EQ(estimate.items[0].id, -5);
    EXPECT_EQ(estimate.items[0].quantityDisplay, "1");
    EXPECT_EQ(estimate.items[0].lineTotal, 2000);
    EXPECT_EQ(estimate.amountDue(), 2000);
    EXPECT_TRUE(state->addingProductIds().contains(5));

    // A second tap on the same product while it is in flight is ignored.
    state->startAddProduct(product(5));
    ASSERT_TRUE(waitUntil([this] { return state->addingProductIds().isEmpty(); }));
    EXPECT_EQ(requests("POST", "dining-tables/1/items/product").size(), 1u);
    const auto body = requests("POST", "dining-tables/1/items/product")[0].json();
    EXPECT_EQ(body["product_id"], 5);
    EXPECT_EQ(body["quantity"], 1);
    // The reply's order replaces the estimate whole, with id 77 and line total 2100.
    EXPECT_EQ(state->selectedFresh()->activeOrder->id, 77);
    EXPECT_EQ(state->selectedFresh()->activeOrder->items[0].lineTotal, 2100);
    EXPECT_EQ(state->message(), "Cafe agregado a Mesa 1.");
}

TEST_F(TablesStateTest, TheEstimateRaisesAProductAlreadyOnTheOrder) {
    const Json order = orderJson(
        40, 1,
        Json::array({itemJson(10, std::nullopt, "Cafe", 1, 900), itemJson(11, 5, "Cafe", 2, 2000),
                     itemJson(12, 8, "Queso", 0.35, 10000, true)}));
    serve(Json::array({tableJson(1, "Mesa 1", true, order)}));
    startState();
    const RestaurantTable table = *state->selectedFresh();

    const TableOrder raised = state->optimisticProductOrder(table, product(5));
    ASSERT_EQ(raised.items.size(), 3u);
    // Lines are matched by product id, so the nameless free item keeps its quantity 1.
    EXPECT_EQ(raised.items[0].quantity, 1);  // the free item with the same name is not matched
    EXPECT_EQ(raised.items[1].quantity, 3);
    EXPECT_EQ(raised.items[1].quantityDisplay, "3");
    EXPECT_EQ(raised.items[1].lineTotal, 6000);
    EXPECT_EQ(raised.id, 40);
    // The new total is 900 + 6000 + 3500 = 10400, and the subtotal is that divided by 1.19, about
    // 8739.50. The real order id 40 is kept.
    EXPECT_DOUBLE_EQ(raised.total, 900 + 6000 + 3500);
    EXPECT_NEAR(raised.subtotal, raised.total / 1.19, 1e-6);

    // Te is not on the order, so it is added as a fourth line whose id is the negated product id,
    // -6.
    const TableOrder appended = state->optimisticProductOrder(table, product(6));
    ASSERT_EQ(appended.items.size(), 4u);
    EXPECT_EQ(appended.items[3].productId, 6);
    EXPECT_EQ(appended.items[3].id, -6);
}

TEST_F(TablesStateTest, AddingToAFreeTableIsRefused) {
    serve(Json::array({tableJson(1, "Mesa 1")}));
    startState();
    // Table 1 is free. Both kinds of add stop with a message before any request is sent.
    awaitTask(state->addProduct(product(5)));
    EXPECT_EQ(state->message(), "Primero abre la mesa para agregar productos.");
    state->setFreeName(QStringLiteral("Postre"));
    state->setFreePrice(QStringLiteral("1000"));
    awaitTask(state->addFreeItem());
    EXPECT_EQ(state->message(), "Primero abre la mesa para agregar venta libre.");
    EXPECT_TRUE(requests("POST", "dining-tables/1/items/product").empty());
    EXPECT_TRUE(requests("POST", "dining-tables/1/items/custom").empty());
}

TEST_F(TablesStateTest, AFailedAddShowsTheMessageAndRereadsTheTable) {
    const struct {
        FakeResponse reply;
        QString message;
    } cases[] = {
        {FakeResponse::json({{"success", false}, {"message", "Sin stock"}}, 422),
         QStringLiteral("Sin stock")},
        {FakeResponse::json({{"data", {{"order", 5}}}}), QStringLiteral("No se pudo agregar Te.")},
    };
    for (const auto& c : cases) {
        serve(Json::array({tableJson(1, "Mesa 1", true)}));
        startState();
        // startState has already read the tables, so the log is cleared to count only the reads
        // after the failed add.
        server.clearRequests();
        server.on("POST", "dining-tables/1/items/product", c.reply);
        awaitTask(state->addProduct(product(6)));
        EXPECT_EQ(state->message(), c.message);
        EXPECT_EQ(state->messageColor(), kRed);
        EXPECT_TRUE(state->addingProductIds().isEmpty());
        // The estimated line goes away when the table is read again.
        ASSERT_TRUE(waitUntil([this] { return !state->selectedFresh()->activeOrder; }));
        EXPECT_EQ(requests("GET", "dining-tables/1").size(), 1u);
    }
}

// Two adds in flight whose replies arrive in reverse order: the older reply must not take the
// newer line off the screen.
TEST_F(TablesStateTest, AnOlderAddReplyNeverReplacesANewerOrder) {
    serve(Json::array({tableJson(1, "Mesa 1", true)}));
    startState();
    const Json first = orderJson(77, 1, Json::array({itemJson(900, 5, "Cafe", 1, 2000)}));
    const Json both = orderJson(
        77, 1, Json::array({itemJson(900, 5, "Cafe", 1, 2000), itemJson(901, 6, "Te", 1, 1500)}));
    // Cafe's reply is held 1.5 s while Te's comes at once, so the Te reply, carrying both lines,
    // lands first.
    server.on(
        "POST", "dining-tables/1/items/product", [&](const testing::RecordedRequest& request) {
            return request.json()["product_id"] == 5 ? FakeResponse::data(first).delayed(1500ms)
                                                     : FakeResponse::data(both);
        });
    // The list re-read after each add answers late, so only the add replies are in play.
    server.on("GET", "dining-tables",
              FakeResponse::data(Json::array({tableJson(1, "Mesa 1", true, both)})).delayed(6s));

    // Two different products may be in flight together; only a repeat of the same product is
    // ignored.
    state->startAddProduct(product(5));
    state->startAddProduct(product(6));
    ASSERT_TRUE(waitUntil([this] { return !state->addingProductIds().contains(6); }));
    ASSERT_TRUE(state->addingProductIds().contains(5));
    // After the Te reply, both lines are shown while Cafe is still pending.
    ASSERT_EQ(state->selectedFresh()->activeOrder->items.size(), 2u);

    // The older Cafe reply, with only its own line, has now arrived. The two-line order from the
    // newer reply must still be the one shown.
    ASSERT_TRUE(waitUntil([this] { return state->addingProductIds().isEmpty(); }));
    const TableOrder shown = *state->selectedFresh()->activeOrder;
    ASSERT_EQ(shown.items.size(), 2u);
    EXPECT_EQ(shown.items[0].id, 900);
    EXPECT_EQ(shown.items[1].id, 901);
}

// A reply that belongs to a table the waiter has left goes to that table, not the selected one.
TEST_F(TablesStateTest, AnAddReplyLandsOnItsOwnTable) {
    serve(Json::array({tableJson(1, "Mesa 1", true), tableJson(2, "Mesa 2", true)}));
    startState();
    const Json order = orderJson(77, 1, Json::array({itemJson(900, 5, "Cafe", 1, 2000)}));
    // The 300 ms delay leaves time to change tables before the reply arrives.
    server.on("POST", "dining-tables/1/items/product", FakeResponse::data(order).delayed(300ms));
    state->startAddProduct(product(5));
    awaitTask(state->selectTable(state->tables()[1]));
    ASSERT_TRUE(waitUntil([this] { return state->addingProductIds().isEmpty(); }));
    EXPECT_EQ(state->selected()->id, 2);
    // Table 2 stays without an order; the reply for table 1 went to index 0 of the list.
    EXPECT_FALSE(state->selectedFresh()->activeOrder);
    EXPECT_EQ(state->tables()[0].activeOrder->id, 77);
}

// The list re-read after a successful add runs on its own: its failures are shown (or log out),
// never lost or thrown.
TEST_F(TablesStateTest, TheRefreshAfterAnAddReportsItsOwnFailure) {
    const struct {
        FakeResponse listReply;
        std::optional<QString> message;
        int logouts;
    } cases[] = {
        {FakeResponse::data(Json::array()), QStringLiteral("No se pudo completar la accion."), 0},
        {FakeResponse::json({{"success", false}, {"message", "Caido"}}, 503),
         QStringLiteral("Caido"), 0},
        {FakeResponse::json({{"message", "Token vencido"}}, 401), std::nullopt, 1},
    };
    for (const auto& c : cases) {
        logouts = 0;
        serve(Json::array({tableJson(1, "Mesa 1", true)}));
        startState();
        server.on(
            "POST", "dining-tables/1/items/product",
            FakeResponse::data(orderJson(77, 1, Json::array({itemJson(900, 5, "Cafe", 1, 2000)}))));
        // The 100 ms delay lets the add's own success message be seen before the refresh reports
        // its failure.
        server.on("GET", "dining-tables", c.listReply.delayed(100ms));
        awaitTask(state->addProduct(product(5)));
        EXPECT_EQ(state->message(), "Cafe agregado a Mesa 1.");
        if (c.message) {
            ASSERT_TRUE(waitUntil([&] { return state->message() == c.message; }))
                << c.message->toStdString();
            EXPECT_EQ(state->messageColor(), kRed);
        } else {
            ASSERT_TRUE(waitUntil([&] { return logouts == c.logouts; }));
        }
        // In every case the failed refresh leaves the one table already loaded.
        EXPECT_EQ(state->tables().size(), 1u);
    }
}

TEST_F(TablesStateTest, FreeItemQuantityAndPriceAreReadAsTyped) {
    const Json order = orderJson(40, 1, Json::array());
    const struct {
        const char* quantity;
        double sent;
    } cases[] = {{"1,5", 1.5}, {"", 1}, {" 2 ", 2}};
    for (const auto& c : cases) {
        serve(Json::array({tableJson(1, "Mesa 1", true, order)}));
        startState();
        server.clearRequests();
        server.on("POST", "dining-tables/1/items/custom", FakeResponse::data(order));
        // The name is sent trimmed. The price "$3.500" is read as 3500, ignoring the sign and the
        // dot thousands separator.
        state->setFreeName(QStringLiteral("  Torta  "));
        state->setFreePrice(QStringLiteral("$3.500"));
        state->setFreeQuantity(QString::fromLatin1(c.quantity));
        awaitTask(state->addFreeItem());
        const auto sent = requests("POST", "dining-tables/1/items/custom");
        ASSERT_EQ(sent.size(), 1u) << c.quantity;
        const Json body = sent[0].json();
        EXPECT_EQ(body["name"], "Torta");
        EXPECT_DOUBLE_EQ(body["quantity"].get<double>(), c.sent) << c.quantity;
        EXPECT_DOUBLE_EQ(body["unit_price"].get<double>(), 3500);
        EXPECT_EQ(state->message(), "Venta libre agregada.");
        // After a successful add the fields reset to an empty name, price "0" and quantity "1".
        EXPECT_EQ(state->freeName(), "");
        EXPECT_EQ(state->freePrice(), "0");
        EXPECT_EQ(state->freeQuantity(), "1");
    }
}

TEST_F(TablesStateTest, FreeItemInputErrorsSendNothing) {
    serve(Json::array({tableJson(1, "Mesa 1", true)}));
    startState();
    const struct {
        const char* name;
        const char* price;
        const char* quantity;
        QString message;
    } cases[] = {
        {"  ", "1000", "1", QStringLiteral("Ingresa el nombre de la venta libre.")},
        {"Torta", "0", "1", QStringLiteral("Ingresa un precio mayor a cero.")},
        {"Torta", "gratis", "1", QStringLiteral("Ingresa un precio valido.")},
        {"Torta", "-1000", "1", QStringLiteral("Ingresa el precio sin signo.")},
        {"Torta", "1e8", "1",
         QStringLiteral("El precio no admite exponentes: escribe el numero "
                        "completo.")},
        {"Torta", "100.000.001", "1", QStringLiteral("El precio maximo es $100.000.000.")},
        {"Torta", "1000", "0", QStringLiteral("Ingresa una cantidad mayor a cero.")},
        {"Torta", "1000", "-1", QStringLiteral("Ingresa la cantidad sin signo.")},
        {"Torta", "1000", "abc", QStringLiteral("Ingresa una cantidad valida.")},
        {"Torta", "1000", "10000", QStringLiteral("La cantidad maxima es 9.999 unidades.")},
    };
    for (const auto& c : cases) {
        state->setFreeName(QString::fromLatin1(c.name));
        state->setFreePrice(QString::fromLatin1(c.price));
        state->setFreeQuantity(QString::fromLatin1(c.quantity));
        awaitTask(state->addFreeItem());
        EXPECT_EQ(state->message(), c.message) << c.name << c.price << c.quantity;
        EXPECT_EQ(state->freeName(), QString::fromLatin1(c.name));
    }
    EXPECT_TRUE(requests("POST", "dining-tables/1/items/custom").empty());
}

TEST_F(TablesStateTest, MinusAtTheLastUnitDeletesTheLine) {
    const struct {
        Json item;
        double step;
        const char* method;
        std::optional<double> quantity;
    } cases[] = {
        {itemJson(11, 5, "Cafe", 1, 2000), -1, "DELETE", std::nullopt},
        {itemJson(11, 8, "Queso", 0.35, 10000, true), -1, "DELETE", std::nullopt},
        {itemJson(11, 5, "Cafe", 2, 2000), -1, "PATCH", 1},
        {itemJson(11, 8, "Queso", 0.35, 10000, true), 1, "PATCH", 1.35},
    };
    for (const auto& c : cases) {
        const Json order = orderJson(40, 1, Json::array({c.item}));
        serve(Json::array({tableJson(1, "Mesa 1", true, order)}));
        startState();
        server.clearRequests();
        // The PATCH answers with the unchanged order; only the request body matters here.
        server.on("PATCH", "dining-tables/1/items/11", FakeResponse::data(order));
        server.on("DELETE", "dining-tables/1/items/11", FakeResponse::json({{"success", true}}));
        awaitTask(state->changeItem(state->selectedFresh()->activeOrder->items[0], c.step));
        const auto sent = requests(c.method, "dining-tables/1/items/11");
        ASSERT_EQ(sent.size(), 1u) << c.item.dump();
        if (c.quantity) {
            EXPECT_DOUBLE_EQ(sent[0].json()["quantity"].get<double>(), *c.quantity);
        }
        // The table is read before the change (the step goes onto the server's quantity) and
        // again after it, alone and in the list, without a message.
        EXPECT_EQ(requests("GET", "dining-tables/1").size(), 2u);
        EXPECT_EQ(requests("GET", "dining-tables").size(), 1u);
        EXPECT_FALSE(state->message());
    }
}

TEST_F(TablesStateTest, AFailedChangeKeepsTheOrderAndShowsTheMessage) {
    const Json order = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    serve(Json::array({tableJson(1, "Mesa 1", true, order)}));
    startState();
    server.on("DELETE", "dining-tables/1/items/11",
              FakeResponse::json({{"success", false}, {"message", "Linea ya pagada"}}, 409));
    // A 409 leaves the order as it was, shows the server's message and clears busy.
    awaitTask(state->deleteItem(state->selectedFresh()->activeOrder->items[0]));
    EXPECT_EQ(state->message(), "Linea ya pagada");
    EXPECT_EQ(state->selectedFresh()->activeOrder->items.size(), 1u);
    EXPECT_FALSE(state->busy());
}

TEST_F(TablesStateTest, VisibleProductsFollowTheSearchRules) {
    products = Json::array();
    for (int i = 1; i <= 100; ++i) {
        // 100 dishes named "Plato 1" to "Plato 100", plus one product with two codes to search by.
        products.push_back(productJson(i, "Plato " + std::to_string(i), 1000 + i));
    }
    products.push_back(productJson(200, "Empanada", 2500, "EMP-77X", "sku-Horno"));
    serve(Json::array({tableJson(1, "Mesa 1", true)}));
    startState();

    const struct {
        const char* search;
        std::size_t count;
        std::int64_t firstId;
    } cases[] = {
        {"", 80, 1},       {"   ", 80, 1},      {"emp-77x", 1, 200},
        {"HORNO", 1, 200}, {" plato 1", 12, 1}, {"nada mas", 0, 0},
    };
    for (const auto& c : cases) {
        state->setSearchText(QString::fromLatin1(c.search));
        const std::vector<Product> visible = state->visibleProducts();
        EXPECT_EQ(visible.size(), c.count) << c.search;
        if (!visible.empty()) {
            EXPECT_EQ(visible.front().id, c.firstId) << c.search;
        }
    }
}

// The screen (and this state) is discarded on logout while requests run: every coroutine stops
// quietly when it resumes.
TEST_F(TablesStateTest, DeletingTheStateMidAwaitIsSafe) {
    const Json order = orderJson(40, 1, Json::array({itemJson(11, 5, "Cafe", 2, 2000)}));
    // Each action starts a request without awaiting it, so the coroutine is still suspended when
    // the state is deleted.
    const std::function<void(RestaurantTablesState&)> actions[] = {
        [](RestaurantTablesState& s) { s.startLoad(); },
        [](RestaurantTablesState& s) { s.startAddProduct(s.products()[0]); },
        [](RestaurantTablesState& s) {
            s.startChangeItem(s.selectedFresh()->activeOrder->items[0], 1);
        },
        [](RestaurantTablesState& s) {
            s.startDeleteItem(s.selectedFresh()->activeOrder->items[0]);
        },
        [](RestaurantTablesState& s) { s.startSelectTable(s.tables()[0]); },
        [](RestaurantTablesState& s) {
            s.setFreeName(QStringLiteral("Torta"));
            s.setFreePrice(QStringLiteral("100"));
            s.startAddFreeItem();
        },
    };
    for (const auto& action : actions) {
        serve(Json::array({tableJson(1, "Mesa 1", true, order)}));
        startState();
        // Every route any action might call answers after 200 ms, so each action is mid-request
        // when the state goes.
        for (const char* method : {"GET", "POST", "PATCH", "DELETE"}) {
            for (const char* path : {"dining-tables", "dining-tables/1", "pos/context",
                                     "dining-tables/1/items/product",
                                     "dining-tables/1/items/custom", "dining-tables/1/items/11"}) {
                server.on(method, path, FakeResponse::data(order).delayed(200ms));
            }
        }
        action(*state);
        // The QPointer confirms the state object is really gone before the replies come back.
        QPointer<RestaurantTablesState> watched(state.get());
        state.reset();
        EXPECT_TRUE(watched.isNull());
        // Runs the event loop long enough for the delayed replies to arrive and the coroutines to
        // resume after the deletion.
        settle(400);
    }
}

}  // namespace
}  // namespace tarvo

namespace tarvo {
namespace {

// The top bar's cash register entry runs the flow on this state: the context it reads becomes
// the screen's context, and the outcome shows in the status message.
TEST(TablesCashRegisterTest, AnOpenRegisterFoundOnTheServerBecomesTheContext) {
    // Three context replies are served in turn. The state's load still sees no register, and only
    // the flow's own read finds register 9 open.
    testing::FakeAccountServer server;
    testing::serveRestaurant(server, Json::array({testing::tableJson(1, "Mesa 1")}),
                             Json::array({testing::productJson(5, "Cafe", 2000)}));
    // Read by the till at login, by the screen's load, then by the flow.
    server.on(
        "GET", "pos/context",
        std::vector<testing::FakeResponse>{
            testing::FakeResponse::data({{"cash_register", nullptr}}),
            testing::FakeResponse::data({{"cash_register", nullptr}}),
            testing::FakeResponse::data({{"cash_register", {{"id", 9}, {"status", "open"}}}})});
    testing::MemoryKeyValueStore preferences;
    auto till = testing::loadedTill(server.accountUrl(), preferences);
    int logouts = 0;
    QObject::connect(&till->till(), &Till::sessionEnded, [&] { ++logouts; });
    RestaurantTablesState state(till->till());
    state.start();
    ASSERT_TRUE(testing::waitUntil([&] { return !state.loading(); }));
    ASSERT_NE(state.cashRegisterFlow(), nullptr);
    // After the load, the context read by the state still has no register.
    EXPECT_FALSE(state.cashRegisterOpen());

    // Opening the cash register menu reads the context again and adopts the open register it
    // finds.
    testing::awaitTask(state.cashRegisterFlow()->openCashRegisterMenu());

    EXPECT_TRUE(state.cashRegisterOpen());
    EXPECT_EQ(state.posContext().cashRegister->id, 9);
    EXPECT_EQ(state.message(), cash_register_text::kAlreadyOpen);
    // Finding the register open is reported as a message, not a failure, and ends no session.
    EXPECT_EQ(logouts, 0);
}

// A comprobante the counter queued offline is a sale the server's figures lack: closing from the
// tables screen is refused as it is at the counter.
TEST(TablesCashRegisterTest, ClosingWithDocumentsStillQueuedIsRefused) {
    testing::FakeAccountServer server;
    testing::serveRestaurant(server, Json::array({testing::tableJson(1, "Mesa 1")}),
                             Json::array({testing::productJson(5, "Cafe", 2000)}));
    server.on("GET", "pos/context",
              testing::FakeResponse::data({{"cash_register", {{"id", 9}, {"status", "open"}}}}));
    testing::MemoryKeyValueStore preferences;
    auto till = testing::loadedTill(server.accountUrl(), preferences);
    // A sale queued offline before the state starts is still pending when the close is attempted.
    PendingOfflineItem sale;
    sale.type = QStringLiteral("sale");
    sale.clientUuid = QStringLiteral("0b6f7d1e-6c0a-4f3e-9a57-1d2c3b4a5e60");
    sale.payload = Json{{"client_uuid", "0b6f7d1e-6c0a-4f3e-9a57-1d2c3b4a5e60"}};
    sale.createdAt = Clock::system().now();
    till->till().enqueueOffline(sale);
    RestaurantTablesState state(till->till());
    state.start();
    ASSERT_TRUE(testing::waitUntil([&] { return !state.loading(); }));
    ASSERT_TRUE(state.cashRegisterOpen());
    // The context reads so far are counted, to show below that the refusal sends no further read.
    const auto contextReads = server.requestsTo("GET", "pos/context").size();

    testing::awaitTask(state.cashRegisterFlow()->openCashRegisterMenu());
    // The close is refused on the queued document alone: the register stays open and no context
    // read is sent.
    EXPECT_EQ(state.message(), cash_register_text::kClosePending);
    EXPECT_TRUE(state.cashRegisterOpen());
    EXPECT_EQ(server.requestsTo("GET", "pos/context").size(), contextReads);
}

}  // namespace
}  // namespace tarvo
