// Two tills, one restaurant: two waiters' tills (each its own till and tables state) work the same
// tables of one in-process sandbox, and every case where one acts on a view the other has already
// changed is replayed. After each step the server holds what the two waiters meant: the right
// documents, order states and line quantities.
//
// The tills reach the sandbox through a small proxy, which can hide the sandbox's
// "table_order_versions" (a server without order versions: the tills' own checks must stop the
// stale actions), records what the tills post, and can run a step of "the other till" just before
// it forwards a request: a change in the instant between a till's last read and its request, which
// only a server that checks the named order can refuse. Every case runs without and with versions.

#include "core/value_helpers.h"
#include "platform/clock.h"
#include "restaurant/restaurant_checkout_core.h"
#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_split_core.h"
#include "restaurant/restaurant_table_operations.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/table_order_guard.h"
#include "restaurant_test_support.h"
#include "sandbox_fixture.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"
#include "till/till.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Between the tills and the sandbox; see the top of the file.
class TillsProxy {
public:
    explicit TillsProxy(int sandboxPort) : _sandboxPort(sandboxPort) {
        const auto forward = [this](const httplib::Request& request, httplib::Response& response) {
            this->forward(request, response);
        };
        // One request per connection: no worker waits on a till's idle connection (nor does
        // stopping the proxy).
        _server.set_keep_alive_max_count(1);
        _server.new_task_queue = [] { return new httplib::ThreadPool(16); };
        _server.Get(".*", forward);
        _server.Post(".*", forward);
        _server.Patch(".*", forward);
        _server.Delete(".*", forward);
        _port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
    }
    ~TillsProxy() {
        _server.stop();
        _thread.join();
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(_port); }
    void hideVersions(bool hide) {
        const std::lock_guard lock(_mutex);
        _hideVersions = hide;
    }
    // Runs `step` once, on the proxy's thread, before it forwards the next request whose method
    // is `method` and whose path ends with `pathEnd`.
    void beforeNext(std::string method, std::string pathEnd, std::function<void()> step) {
        const std::lock_guard lock(_mutex);
        _step = Step{std::move(method), std::move(pathEnd), std::move(step)};
    }
    // The bodies posted to paths ending with `pathEnd`, in order.
    std::vector<Json> posted(const std::string& pathEnd) const {
        const std::lock_guard lock(_mutex);
        std::vector<Json> bodies;
        for (const auto& [path, body] : _posted) {
            if (endsWith(path, pathEnd)) bodies.push_back(body);
        }
        return bodies;
    }
    // Requests to paths ending with `pathEnd` that the sandbox has answered.
    int answered(const std::string& pathEnd) const {
        const std::lock_guard lock(_mutex);
        int count = 0;
        for (const std::string& path : _answered) count += endsWith(path, pathEnd) ? 1 : 0;
        return count;
    }

private:
    struct Step {
        std::string method;
        std::string pathEnd;
        std::function<void()> run;
    };

    static bool endsWith(const std::string& text, const std::string& end) {
        return text.size() >= end.size() &&
               text.compare(text.size() - end.size(), end.size(), end) == 0;
    }

    void forward(const httplib::Request& request, httplib::Response& response) {
        std::function<void()> step;
        bool hide = false;
        {
            const std::lock_guard lock(_mutex);
            if (request.method == "POST")
                _posted.emplace_back(request.path, Json::parse(request.body, nullptr, false));
            if (_step && _step->method == request.method &&
                endsWith(request.path, _step->pathEnd)) {
                step = std::move(_step->run);
                _step.reset();
            }
            hide = _hideVersions;
        }
        if (step) step();

        httplib::Client client("127.0.0.1", _sandboxPort);
        client.set_read_timeout(30, 0);
        httplib::Headers headers;
        for (const char* name : {"Authorization", "Accept"}) {
            if (request.has_header(name)) headers.emplace(name, request.get_header_value(name));
        }
        const std::string type = "application/json";
        httplib::Result result = [&] {
            if (request.method == "POST")
                return client.Post(request.target, headers, request.body, type);
            if (request.method == "PATCH")
                return client.Patch(request.target, headers, request.body, type);
            if (request.method == "DELETE") return client.Delete(request.target, headers);
            return client.Get(request.target, headers);
        }();
        if (!result) {
            response.status = 502;
            return;
        }
        std::string body = result->body;
        if (hide && request.method == "GET" && endsWith(request.path, "/api/v1/settings")) {
            Json reply = Json::parse(body, nullptr, false);
            if (reply.is_object() && reply.contains("data"))
                reply["data"].erase("table_order_versions");
            body = reply.dump();
        }
        response.status = result->status;
        response.set_content(body, result->get_header_value("Content-Type"));
        const std::lock_guard lock(_mutex);
        _answered.push_back(request.path);
    }

    int _sandboxPort;
    int _port = 0;
    httplib::Server _server;
    std::thread _thread;
    mutable std::mutex _mutex;
    bool _hideVersions = false;
    std::optional<Step> _step;
    std::vector<std::pair<std::string, Json>> _posted;
    std::vector<std::string> _answered;
};

// Answers a waiter's dialogs as the test says.
class WaiterDialogs : public RestaurantTableDialogs {
public:
    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable> candidates,
                                                            QString) override {
        for (const RestaurantTable& table : candidates) {
            if (table.id == pick) co_return table;
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable) override {
        co_return CancelTableRequest{QStringLiteral("unpaid_departure"), std::nullopt,
                                     QStringLiteral("return")};
    }

    std::int64_t pick = 0;
};

// One waiter's till and tables screen state.
struct Waiter {
    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesState> state;
    WaiterDialogs dialogs;

    RestaurantTablesState* operator->() { return state.get(); }
};

class TwoTillsTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
        proxy = std::make_unique<TillsProxy>(server->port());
        proxy->hideVersions(!versions());
        waiterA = waiter();
        waiterB = waiter();
        ASSERT_EQ(a()->till().catalogue().settings.tableOrderVersions, versions());
        for (const Product& product : a()->products()) {
            if (product.price > 0 && !product.isWeighted) dishes.push_back(product);
        }
        ASSERT_GE(dishes.size(), 4u);
    }

    void TearDown() override {
        waiterA.reset();
        waiterB.reset();
        proxy.reset();
        SandboxFixture::TearDown();
    }

    virtual bool versions() const { return true; }

    std::unique_ptr<Waiter> waiter(TarvoApiOptions api = {}) {
        auto made = std::make_unique<Waiter>();
        TestTillOptions options;
        options.api = api;
        options.token = QString::fromStdString(token);
        made->till = loadedTill(proxy->url(), made->preferences, options);
        made->state = std::make_unique<RestaurantTablesState>(made->till->till());
        made->state->tableOperations()->setDialogs(&made->dialogs);
        made->state->start();
        EXPECT_TRUE(waitUntil([&] { return !made->state->loading(); }));
        return made;
    }

    static RestaurantTable tableNamed(Waiter& w, const QString& name) {
        for (const RestaurantTable& table : w->tables()) {
            if (table.name == name) return table;
        }
        throw std::runtime_error("no such table");
    }

    // The waiter taps the table (the till reads it) and looks at it from now on.
    static void look(Waiter& w, const QString& name) {
        awaitTask(w->refreshTables(tableNamed(w, name).id));
        awaitTask(w->selectTable(tableNamed(w, name)));
        ASSERT_EQ(w->selectedFresh()->name, name);
    }

    // The waiter opens the table and adds one unit of each dish.
    void openWith(Waiter& w, const QString& name, std::initializer_list<std::size_t> items) {
        look(w, name);
        awaitTask(w->openSelectedTable());
        for (std::size_t index : items) {
            awaitTask(w->addProduct(dishes.at(index)));
            ASSERT_EQ(w->messageColor(), RestaurantTablesState::kSuccessColor)
                << w->message()->toStdString();
        }
        awaitTask(w->refreshTables(tableNamed(w, name).id));
    }

    // What the payment page would send for the selected table: everything in cash (at least the
    // amount due).
    static Json cashPayment(Waiter& w, double cash) {
        const double due = w->selectedFresh()->activeOrder->amountDue();
        RestaurantCheckoutCore core(due, w->posContext());
        core.setAmountText(RestaurantCheckoutCore::kCash,
                           QString::number(std::max(cash, std::ceil(due)), 'f', 0));
        const RestaurantCheckoutCore::SubmitResult result = core.submit();
        EXPECT_EQ(result.kind, RestaurantCheckoutCore::SubmitResult::Kind::body)
            << result.message.toStdString();
        return result.body;
    }

    // The split page by amount, paid by debit card.
    static Json splitPayment(Waiter& w, double amount) {
        RestaurantSplitCore split(w->selectedFresh()->activeOrder);
        split.setAmountText(QString::number(amount, 'f', 0));
        RestaurantCheckoutCore core(split.splitAmount(), w->posContext());
        core.choosePayment(RestaurantCheckoutCore::kDebit);
        const RestaurantSplitCore::SubmitResult result = split.submit(core.submit().body);
        EXPECT_TRUE(result.body) << result.notice.toStdString();
        return result.body.value_or(Json());
    }

    void pay(Waiter& w, double cash) {
        w->setMode(RestaurantMode::checkout);
        awaitTask(w->checkoutFlow()->checkout(cashPayment(w, cash)));
    }

    // The table as the sandbox holds it.
    Json serverTable(std::int64_t id) {
        const Reply reply = get("api/v1/dining-tables/" + std::to_string(id));
        EXPECT_TRUE(reply.succeeded()) << reply.body;
        return reply.data();
    }
    std::optional<TableOrder> serverOrder(std::int64_t id) {
        const Json table = serverTable(id);
        if (!table.value("active_order", Json()).is_object()) return std::nullopt;
        return TableOrder::fromJson(table["active_order"]);
    }
    // The sales recorded for the table.
    std::vector<Json> salesOf(std::int64_t tableId) {
        const Reply reply = get("api/v1/sales?per_page=100");
        EXPECT_TRUE(reply.succeeded()) << reply.body;
        std::vector<Json> found;
        for (const Json& sale : reply.json.value("data", Json::array())) {
            if (sale.value("dining_table_id", Json()) == tableId) found.push_back(sale);
        }
        return found;
    }
    // What a third till does directly on the sandbox (while a waiter's request is on its way).
    void addOnServer(std::int64_t tableId, std::int64_t productId) {
        const Reply reply =
            post("api/v1/dining-tables/" + std::to_string(tableId) + "/items/product",
                 Json{{"product_id", productId}, {"quantity", 1.0}});
        EXPECT_TRUE(reply.succeeded()) << reply.body;
    }

    // The waiter was stopped with `message`, sees the server's order again, and nothing was sent.
    void expectStopped(Waiter& w, const QString& name, const QString& message) {
        EXPECT_EQ(w->message(), message) << w->message().value_or(QString()).toStdString();
        EXPECT_EQ(w->messageColor(), RestaurantTablesState::kErrorColor);
        EXPECT_EQ(w->mode(), RestaurantMode::table);
        const RestaurantTable shown = tableNamed(w, name);
        const std::optional<TableOrder> server = serverOrder(shown.id);
        EXPECT_TRUE(
            TableOrderGuard::sameOrder(shown.isOccupied ? shown.activeOrder : std::nullopt, server))
            << "the waiter does not see the server's order of " << name.toStdString();
    }

    // Every body of these actions names the order exactly when the server checks it.
    void expectExpectedOrderOnlyWithVersions() {
        for (const char* path : {"/checkout", "/split-checkout", "/cancel", "/move", "/merge"}) {
            for (const Json& body : proxy->posted(path)) {
                EXPECT_EQ(body.contains("expected_order_id"), versions())
                    << path << " " << body.dump();
            }
        }
    }

    std::unique_ptr<TillsProxy> proxy;
    std::unique_ptr<Waiter> waiterA;
    std::unique_ptr<Waiter> waiterB;
    Waiter& a() { return *waiterA; }
    Waiter& b() { return *waiterB; }
    std::vector<Product> dishes;
};

class TwoTillsVersionsTest : public TwoTillsTest, public ::testing::WithParamInterface<bool> {
protected:
    bool versions() const override { return GetParam(); }
};

INSTANTIATE_TEST_SUITE_P(ServerVersions, TwoTillsVersionsTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WithOrderVersions" : "WithoutOrderVersions";
                         });

TEST_P(TwoTillsVersionsTest, EveryActionOnAStaleViewIsStopped) {
    const QString mesa1 = QStringLiteral("Mesa 1");
    openWith(a(), mesa1, {0, 1});
    const std::int64_t table1 = tableNamed(a(), mesa1).id;
    look(b(), mesa1);
    const TableOrder old = *b()->selectedFresh()->activeOrder;

    // A collects the bill and opens the table for new guests; B still shows the old bill.
    b()->setMode(RestaurantMode::checkout);
    pay(a(), a()->selectedFresh()->activeOrder->amountDue());
    ASSERT_EQ(a()->message(), QStringLiteral("Mesa cobrada correctamente."));
    openWith(a(), mesa1, {2});
    awaitTask(b()->checkoutFlow()->checkout(cashPayment(b(), 20000)));
    expectStopped(b(), mesa1, TableOrderGuard::changedMessage(TableAction::pay, mesa1));
    EXPECT_EQ(salesOf(table1).size(), 1u);
    ASSERT_TRUE(serverOrder(table1));
    EXPECT_NE(serverOrder(table1)->id, old.id);
    EXPECT_EQ(serverOrder(table1)->items.size(), 1u) << "the new guests' order is untouched";

    // A takes part of the bill; B's full payment of the bill it saw is stopped.
    awaitTask(a()->addProduct(dishes[3]));
    look(b(), mesa1);
    awaitTask(a()->refreshSelected());
    a()->setMode(RestaurantMode::split);
    awaitTask(a()->checkoutFlow()->splitCheckout(splitPayment(a(), 1000)));
    ASSERT_EQ(a()->message(), QStringLiteral("Cuenta dividida y cobrada correctamente."));
    const double dueAfterSplit = serverOrder(table1)->amountDue();
    b()->setMode(RestaurantMode::checkout);
    awaitTask(b()->checkoutFlow()->checkout(cashPayment(b(), 50000)));
    expectStopped(b(), mesa1, TableOrderGuard::changedMessage(TableAction::pay, mesa1));
    EXPECT_EQ(salesOf(table1).size(), 2u);
    EXPECT_DOUBLE_EQ(serverOrder(table1)->amountDue(), dueAfterSplit);

    // Each of B's order actions after A changed the bill: nothing happens on the server.
    const QString mesa2 = QStringLiteral("Mesa 2");
    const QString mesa3 = QStringLiteral("Mesa 3");
    openWith(a(), mesa2, {0});
    look(b(), mesa1);
    const struct {
        TableAction action;
        std::function<void()> act;
    } actions[] = {
        {TableAction::split,
         [&] {
             b()->setMode(RestaurantMode::split);
             awaitTask(b()->checkoutFlow()->splitCheckout(splitPayment(b(), 1000)));
         }},
        {TableAction::free, [&] { awaitTask(b()->tableOperations()->cancelTable()); }},
        {TableAction::move,
         [&] {
             b().dialogs.pick = tableNamed(b(), mesa3).id;
             awaitTask(b()->tableOperations()->moveTable());
         }},
        {TableAction::merge,
         [&] {
             b().dialogs.pick = tableNamed(b(), mesa2).id;
             awaitTask(b()->tableOperations()->mergeTable());
         }},
    };
    for (const auto& c : actions) {
        const QString expected = TableOrderGuard::changedMessage(c.action, mesa1);
        SCOPED_TRACE(expected.toStdString());
        look(a(), mesa1);
        awaitTask(a()->addProduct(dishes[0]));
        const TableOrder before = *serverOrder(table1);
        const std::size_t sales = salesOf(table1).size();
        c.act();
        expectStopped(b(), mesa1, expected);
        EXPECT_TRUE(TableOrderGuard::sameOrder(before, serverOrder(table1)));
        EXPECT_EQ(salesOf(table1).size(), sales);
        EXPECT_TRUE(serverOrder(tableNamed(b(), mesa2).id)) << "Mesa 2 keeps its own order";
        EXPECT_FALSE(serverOrder(tableNamed(b(), mesa3).id)) << "nothing was moved to Mesa 3";
    }

    // On the fresh view B's payment goes through.
    pay(b(), serverOrder(table1)->amountDue());
    EXPECT_EQ(b()->message(), QStringLiteral("Mesa cobrada correctamente."));
    EXPECT_FALSE(serverOrder(table1));
    EXPECT_EQ(salesOf(table1).size(), 3u);
    expectExpectedOrderOnlyWithVersions();
}

TEST_P(TwoTillsVersionsTest, LineTapsOfTwoWaitersAddUp) {
    const QString mesa4 = QStringLiteral("Mesa 4");
    openWith(a(), mesa4, {0});
    const std::int64_t table4 = tableNamed(a(), mesa4).id;
    look(b(), mesa4);
    const auto line = [](Waiter& w) { return w->selectedFresh()->activeOrder->items.at(0); };
    const auto onServer = [&] { return serverOrder(table4)->items.at(0).quantity; };

    awaitTask(a()->changeItem(line(a()), 1));
    EXPECT_DOUBLE_EQ(onServer(), 2);
    // B still shows 1: its tap adds to the 2 the server has.
    EXPECT_DOUBLE_EQ(line(b()).quantity, 1);
    awaitTask(b()->changeItem(line(b()), 1));
    EXPECT_DOUBLE_EQ(onServer(), 3);
    EXPECT_DOUBLE_EQ(line(b()).quantity, 3);
    // A (showing 2) adds one, B (showing 3) takes one away: one of each.
    awaitTask(a()->changeItem(line(a()), 1));
    awaitTask(b()->changeItem(line(b()), -1));
    EXPECT_DOUBLE_EQ(onServer(), 3);
    EXPECT_DOUBLE_EQ(line(b()).quantity, 3);

    // A line that A deleted is gone for B too: B is told so, and nothing comes back.
    const TableOrderItem gone = line(b());
    awaitTask(a()->deleteItem(line(a())));
    awaitTask(b()->changeItem(gone, 1));
    EXPECT_EQ(b()->message(), gone.name() + QStringLiteral(" ya no esta en la cuenta de ") + mesa4 +
                                  QStringLiteral("."));
    EXPECT_TRUE(serverOrder(table4)->items.empty());
    EXPECT_TRUE(b()->selectedFresh()->activeOrder->items.empty());
}

TEST_P(TwoTillsVersionsTest, AChangeBetweenTheReadAndTheRequestIsNotCharged) {
    const QString mesa5 = QStringLiteral("Mesa 5");
    openWith(a(), mesa5, {0, 1});
    const std::int64_t table5 = tableNamed(a(), mesa5).id;
    look(b(), mesa5);

    // B's read before the payment still finds the bill it shows; another till changes it before
    // the payment arrives. With versions the server refuses the named order; without them a
    // payment that no longer covers the bill is refused and B reads why.
    proxy->beforeNext("POST", "/checkout", [&] { addOnServer(table5, dishes[2].id); });
    const double due = b()->selectedFresh()->activeOrder->amountDue();
    pay(b(), due);
    expectStopped(b(), mesa5, TableOrderGuard::changedMessage(TableAction::pay, mesa5));
    EXPECT_TRUE(salesOf(table5).empty());
    EXPECT_EQ(serverOrder(table5)->items.size(), 3u);

    if (versions()) {
        // A line taken away makes the bill cheaper: only the named order tells it apart.
        const std::int64_t lineId = serverOrder(table5)->items.back().id;
        proxy->beforeNext("POST", "/checkout", [&, lineId] {
            EXPECT_TRUE(del("api/v1/dining-tables/" + std::to_string(table5) + "/items/" +
                            std::to_string(lineId))
                            .succeeded());
        });
        pay(b(), b()->selectedFresh()->activeOrder->amountDue());
        expectStopped(b(), mesa5, TableOrderGuard::changedMessage(TableAction::pay, mesa5));
        EXPECT_TRUE(salesOf(table5).empty());

        // Freeing the table as a line is added: the new line's guests keep their order.
        proxy->beforeNext("POST", "/cancel", [&] { addOnServer(table5, dishes[3].id); });
        awaitTask(b()->tableOperations()->cancelTable());
        expectStopped(b(), mesa5, TableOrderGuard::changedMessage(TableAction::free, mesa5));
        ASSERT_TRUE(serverOrder(table5));
    }

    // Two tills pay at the same moment: the other one is recorded first.
    const Json other = cashPayment(b(), 100000);
    proxy->beforeNext("POST", "/checkout", [&, other] {
        EXPECT_TRUE(post("api/v1/dining-tables/" + std::to_string(table5) + "/checkout", other)
                        .succeeded());
    });
    pay(b(), 100000);
    expectStopped(b(), mesa5, TableOrderGuard::closedMessage(TableAction::pay, mesa5));
    EXPECT_EQ(salesOf(table5).size(), 1u);
    EXPECT_FALSE(serverOrder(table5));
    expectExpectedOrderOnlyWithVersions();
}

TEST_P(TwoTillsVersionsTest, APaymentWhoseAnswerWasLostIsRecognisedAfterTheTableClosed) {
    const QString mesa6 = QStringLiteral("Mesa 6");
    TarvoApiOptions quick;
    quick.requestTimeout = 3s;
    std::unique_ptr<Waiter> waiterC = waiter(quick);
    Waiter& c = *waiterC;
    openWith(c, mesa6, {1});
    const std::int64_t table6 = tableNamed(c, mesa6).id;

    // The payment reaches the server only after the till stopped waiting for it.
    proxy->beforeNext("POST", "/checkout", [] { std::this_thread::sleep_for(4s); });
    c->setMode(RestaurantMode::checkout);
    const Json body = cashPayment(c, 20000);
    awaitTask(c->checkoutFlow()->checkout(body));
    EXPECT_EQ(c->messageColor(), RestaurantTablesState::kErrorColor);
    ASSERT_TRUE(waitUntil([&] { return proxy->answered("/checkout") == 1; }));
    EXPECT_FALSE(serverOrder(table6)) << "the first attempt was recorded";

    // The waiter sends it again: the server recognises it although the table closed meanwhile.
    Json again = body;
    again["client_uuid"] = createClientUuid().toStdString();
    awaitTask(c->checkoutFlow()->checkout(again));
    EXPECT_EQ(c->message(), QStringLiteral("Mesa cobrada correctamente."));
    EXPECT_EQ(salesOf(table6).size(), 1u);
    waiterC.reset();
}

class TablesRefreshTest : public TwoTillsTest {};

TEST_F(TablesRefreshTest, TheGridStaysFreshWhileShownAndWhenBackInView) {
    b()->setRefreshInterval(100ms);
    b()->setShown(true);
    openWith(a(), QStringLiteral("Mesa 7"), {0});
    ASSERT_TRUE(waitUntil([&] { return tableNamed(b(), QStringLiteral("Mesa 7")).isOccupied; }));

    // Hidden, nothing is read; shown again, the tables are read at once (the interval is longer
    // than the wait).
    b()->setShown(false);
    b()->setRefreshInterval(RestaurantTablesState::kRefreshInterval);
    ASSERT_TRUE(waitUntil([&] { return b()->idle(); })) << "a read still on its way";
    openWith(a(), QStringLiteral("Mesa 8"), {1});
    EXPECT_FALSE(tableNamed(b(), QStringLiteral("Mesa 8")).isOccupied);
    b()->setShown(true);
    ASSERT_TRUE(waitUntil([&] { return tableNamed(b(), QStringLiteral("Mesa 8")).isOccupied; }));
    EXPECT_DOUBLE_EQ(tableNamed(b(), QStringLiteral("Mesa 8")).total(), dishes[1].price);
}

}  // namespace
}  // namespace tarvo::testing
