// Paying tables against the sandbox account server with the emulator printer: a full payment
// with a boleta and a tip whose printed stamp reads back as the sandbox's TED, a bill split in
// two payments by amount, moving, merging and freeing tables, and a payment whose first attempt
// timed out being recorded once.

#include "core/value_helpers.h"
#include "platform/clock.h"
#include "printing/escpos_emulator.h"
#include "printing/printer_backend.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_checkout_view.h"
#include "restaurant/restaurant_payment_pages.h"
#include "restaurant/restaurant_split_view.h"
#include "restaurant/restaurant_table_operations.h"
#include "restaurant/restaurant_tables_screen.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant_test_support.h"
#include "sandbox_fixture.h"
#include "stamp_fixtures.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Returns an empty array when the file cannot be opened, so a missing emulator output surfaces
// later as "no printed stamp decodes" rather than as an error here.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The first "timbre" text anywhere in a voucher document.
std::optional<std::string> findTimbre(const Json& json) {
    // Searches depth first: a "timbre" key whose value is not a string is not returned but
    // descended into like any other value, and the first string match found in iteration order
    // wins.
    if (json.is_object()) {
        for (const auto& [key, value] : json.items()) {
            if (key == "timbre" && value.is_string()) return value.get<std::string>();
            if (auto found = findTimbre(value)) return found;
        }
    } else if (json.is_array()) {
        for (const Json& value : json) {
            if (auto found = findTimbre(value)) return found;
        }
    }
    return std::nullopt;
}

// Answers the table dialogs as a waiter would, recording what was offered.
class ScriptedTableDialogs : public RestaurantTableDialogs {
public:
    // Each call overwrites `offered` and appends the title, so after an operation these hold what
    // the last dialog showed; a `pick` that matches none of the candidates answers as a cancelled
    // dialog.
    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable> candidates,
                                                            QString title) override {
        offered = candidates;
        titles << title;
        for (const RestaurantTable& table : candidates) {
            if (table.id == pick) co_return table;
        }
        co_return std::nullopt;
    }
    // Hands back whatever `cancel` holds; left unset it answers as a dismissed dialog.
    QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable) override {
        co_return cancel;
    }

    // Table id the scripted waiter chooses; the default 0 chooses nothing unless a candidate has
    // id 0.
    std::int64_t pick = 0;
    std::optional<CancelTableRequest> cancel;
    std::vector<RestaurantTable> offered;
    QStringList titles;
};

class CheckoutSandboxTest : public SandboxFixture {
protected:
    // TMPDIR is pointed into the fixture's directory and restored in TearDown; the printer
    // preference is set to the emulator before any till reads it, and the sandbox is started
    // before the cash register is opened against it.
    void SetUp() override {
        SandboxFixture::SetUp();
        ui::applyTheme();
        savedTmp = qgetenv("TMPDIR");
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
        qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
        options.stampDelay = 0ms;
        start();
        openCashRegister();
    }

    // The screen is destroyed before the environment is restored and the sandbox fixture is torn
    // down.
    void TearDown() override {
        screen.reset();
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    // Builds a fresh till and tables screen each call, dropping the previous screen first, then
    // waits for the first load to finish with no message shown.
    void openScreen(TarvoApiOptions apiOptions = {}) {
        screen.reset();
        // This local shadows the fixture member `options` set in SetUp; it only carries the API
        // options, token and printer for this till.
        TestTillOptions options;
        options.api = apiOptions;
        options.token = QString::fromStdString(token);
        // The printer reads the same preferences, so it picks up the emulator device chosen in
        // SetUp.
        options.printer = std::make_shared<VoucherPrinter>(preferences, Clock::system());
        till = std::make_unique<TestTill>(QString::fromStdString(server->baseUrl()), preferences,
                                          Clock::system(), options);
        screen = std::make_unique<RestaurantTablesScreen>(till->till(), [] {});
        screen->resize(1600, 900);
        screen->show();
        ASSERT_TRUE(waitUntil([this] { return !state().loading(); }));
        ASSERT_FALSE(state().message()) << state().message()->toStdString();
    }

    RestaurantTablesState& state() { return screen->state(); }

    QString emulatorFile(const QString& name) const {
        return QDir(QDir::fromNativeSeparators(emulatorFolder())).filePath(name);
    }

    // Filters on the state's current table list, so the result is only as fresh as the last
    // refresh.
    std::vector<RestaurantTable> freeTables() {
        std::vector<RestaurantTable> tables;
        for (const RestaurantTable& table : state().tables()) {
            if (!table.isOccupied) tables.push_back(table);
        }
        return tables;
    }

    // An unknown id throws, which fails the calling test instead of returning a default table.
    RestaurantTable table(std::int64_t id) {
        for (const RestaurantTable& entry : state().tables()) {
            if (entry.id == id) return entry;
        }
        throw std::runtime_error("no such table");
    }

    // Opens a free table and adds the first `count` plain products (one unit each).
    RestaurantTable openTableWith(const RestaurantTable& free, int count) {
        // Products with a zero or negative price and weighted products are skipped; if fewer than
        // `count` qualify, fewer are added without failing.
        awaitTask(state().selectTable(free));
        awaitTask(state().openSelectedTable());
        int added = 0;
        for (const Product& product : state().products()) {
            if (added == count) break;
            if (product.price <= 0 || product.isWeighted) continue;
            awaitTask(state().addProduct(product));
            ++added;
        }
        // After a short settle the table list is refreshed so the returned table carries the order
        // as the server now reports it.
        settle(200);
        awaitTask(state().refreshTables(free.id));
        // Dereferences without a check: a missing selection after the refresh is undefined
        // behaviour rather than a test failure.
        return *state().selectedFresh();
    }

    QPushButton* button(QWidget* root, const QString& name) {
        auto* found = root->findChild<QPushButton*>(name);
        // A non-fatal check: a missing button is reported and the null pointer is still returned
        // to the caller.
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }

    Json sales() {
        // Only the first page of up to 100 sales is read, so size comparisons assume the sandbox
        // holds no more than that.
        const Reply reply = get("api/v1/sales?per_page=100");
        EXPECT_TRUE(reply.succeeded()) << reply.body;
        // A reply without "data" yields an empty array.
        return reply.json.value("data", Json::array());
    }

    QByteArray savedTmp;
    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesScreen> screen;
};

TEST_F(CheckoutSandboxTest, APaidBoletaWithATipPrintsTheSandboxsStamp) {
    openScreen();
    // Two unit-priced products make the amount due positive, which the tip arithmetic below relies
    // on.
    const RestaurantTable open = openTableWith(freeTables().at(0), 2);
    const double due = open.activeOrder->amountDue();
    ASSERT_GT(due, 0);

    state().setMode(RestaurantMode::checkout);
    RestaurantCheckoutView* view = screen->paymentPages()->checkoutView();
    ASSERT_NE(view, nullptr);
    QTest::mouseClick(button(view, QStringLiteral("voucherTypeOptions_boleta")), Qt::LeftButton);
    QTest::mouseClick(button(view, QStringLiteral("tipOptions_10")), Qt::LeftButton);
    auto* cash = view->findChild<QLineEdit*>(QStringLiteral("cashReceivedField"));
    // Choosing the 10 tip option fills the cash field with the due plus ten percent, rounded: a
    // due of 2500 shows 2750.
    EXPECT_EQ(cash->text(), QString::number(static_cast<qint64>(std::round(due * 1.1))));
    const Json before = sales();
    QTest::mouseClick(button(view, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);

    ASSERT_TRUE(waitUntil([this] {
        // Waiting also for no pending prints makes sure the emulator has written the voucher
        // before it is read below.
        return state().message() == QStringLiteral("Mesa cobrada correctamente.") &&
               state().checkoutFlow()->pendingPrints() == 0;
    })) << state().message().value_or(QString()).toStdString();
    EXPECT_EQ(state().mode(), RestaurantMode::table);
    EXPECT_FALSE(table(open.id).isOccupied);
    EXPECT_EQ(state().selectedFresh()->id, open.id);
    EXPECT_EQ(state().message(), QStringLiteral("Mesa cobrada correctamente."))
        << "a print failure would have replaced the message";

    const Json after = sales();
    ASSERT_EQ(after.size(), before.size() + 1);
    // Takes the first listed sale as the one just made, relying on the sandbox listing newest
    // first.
    const Json& sale = after.front();
    EXPECT_EQ(sale.value("voucher_type", ""), "boleta");
    // The list entry is not searched for the stamp; the sale's detail is fetched and searched
    // instead.
    const Reply detail = get("api/v1/sales/" + std::to_string(sale.at("id").get<std::int64_t>()));
    ASSERT_TRUE(detail.succeeded()) << detail.body;
    const std::optional<std::string> ted = findTimbre(detail.data());
    ASSERT_TRUE(ted) << detail.body;

    const DecodedEscPos printed =
        decodeEscPos(readFile(emulatorFile(QStringLiteral("last_voucher.bin"))));
    std::optional<QByteArray> decoded;
    // The first raster that decodes as PDF417 is taken as the printed stamp; its bytes must equal
    // the sandbox's timbre text.
    for (const QImage& raster : printed.rasters()) {
        if ((decoded = readPdf417(raster))) break;
    }
    ASSERT_TRUE(decoded) << "no printed stamp decodes";
    EXPECT_EQ(decoded->toStdString(), *ted);
}

TEST_F(CheckoutSandboxTest, ASplitByAmountThenTheRestFreesTheTable) {
    openScreen();
    // Three products are added so the amount due is large enough to split.
    const RestaurantTable open = openTableWith(freeTables().at(0), 3);
    const double due = open.activeOrder->amountDue();

    state().setMode(RestaurantMode::split);
    RestaurantSplitView* split = screen->paymentPages()->splitView();
    ASSERT_NE(split, nullptr);
    QTest::mouseClick(button(split, QStringLiteral("splitPercent50")), Qt::LeftButton);
    // The 50 percent button must give the rounded half: a due of 3999 gives 1999.5, rounded to
    // 2000.
    const double half = std::round(due * 0.5);
    EXPECT_DOUBLE_EQ(split->core().splitAmount(), half);
    RestaurantCheckoutView* pay = split->checkoutView();
    QTest::mouseClick(button(pay, QStringLiteral("paymentOptions_tarjeta_debito")), Qt::LeftButton);
    QTest::mouseClick(button(pay, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] {
        return state().message() == QStringLiteral("Cuenta dividida y cobrada correctamente.");
    })) << state().message().value_or(QString()).toStdString();
    EXPECT_EQ(state().mode(), RestaurantMode::table);
    const RestaurantTable afterFirst = table(open.id);
    ASSERT_TRUE(afterFirst.isOccupied);
    // A tolerance of 1 absorbs the rounding of the half, so a 3999 due leaves about 1999 after
    // paying 2000.
    EXPECT_NEAR(afterFirst.activeOrder->amountDue(), due - half, 1.0);
    EXPECT_NEAR(afterFirst.activeOrder->splitPaidAmount, half, 1.0);

    // The rest is paid with "Cobrar": a split of the whole amount due is refused.
    state().setMode(RestaurantMode::checkout);
    RestaurantCheckoutView* rest = screen->paymentPages()->checkoutView();
    ASSERT_NE(rest, nullptr);
    // The checkout view opens on exactly the remaining due, not the original total.
    EXPECT_DOUBLE_EQ(rest->core().amount(), afterFirst.activeOrder->amountDue());
    QTest::mouseClick(button(rest, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] {
        return state().message() == QStringLiteral("Mesa cobrada correctamente.");
    })) << state().message().value_or(QString()).toStdString();
    EXPECT_FALSE(table(open.id).isOccupied);
}

TEST_F(CheckoutSandboxTest, MoveMergeAndFreeTables) {
    openScreen();
    ScriptedTableDialogs dialogs;
    RestaurantTableOperations* operations = state().tableOperations();
    operations->setDialogs(&dialogs);
    std::vector<RestaurantTable> free = freeTables();
    // Three free tables are needed: two to open and one to move into.
    ASSERT_GE(free.size(), 3u);
    const RestaurantTable first = openTableWith(free[0], 1);
    const RestaurantTable second = openTableWith(free[1], 2);
    const RestaurantTable target = free[2];

    // Move the second table's order to a free table: the selection follows it.
    dialogs.pick = target.id;
    // The scripted waiter picks the target, so the move lands there; every table offered must be
    // free.
    awaitTask(operations->moveTable());
    EXPECT_EQ(dialogs.titles.back(), QStringLiteral("Mover ") + second.name);
    for (const RestaurantTable& offered : dialogs.offered) EXPECT_FALSE(offered.isOccupied);
    EXPECT_EQ(state().message(),
              second.name + QStringLiteral(" movida a ") + target.name + QStringLiteral("."));
    EXPECT_EQ(state().selectedFresh()->id, target.id);
    EXPECT_TRUE(table(target.id).isOccupied);
    EXPECT_FALSE(table(second.id).isOccupied);

    // Merge the first table into the moved one: the selection stays on the moved one.
    const std::size_t linesBefore =
        table(target.id).activeOrder->items.size() + table(first.id).activeOrder->items.size();
    // For the merge the waiter picks the first table, and every offered table must be occupied and
    // other than the selected one.
    dialogs.pick = first.id;
    awaitTask(operations->mergeTable());
    for (const RestaurantTable& offered : dialogs.offered) {
        EXPECT_TRUE(offered.isOccupied);
        EXPECT_NE(offered.id, target.id);
    }
    EXPECT_EQ(state().message(),
              first.name + QStringLiteral(" juntada con ") + target.name + QStringLiteral("."));
    EXPECT_EQ(state().selectedFresh()->id, target.id);
    EXPECT_FALSE(table(first.id).isOccupied);
    // Merged lines may combine, so the target ends with at most the sum of both tables' lines, not
    // exactly that many.
    EXPECT_LE(table(target.id).activeOrder->items.size(), linesBefore);

    // Free the merged table without a sale, as waste with a reason of our own.
    dialogs.cancel = CancelTableRequest{
        QStringLiteral("other"), QStringLiteral("Cliente se retiro"), QStringLiteral("waste")};
    const std::size_t salesBefore = sales().size();
    // Freeing a table this way must not create a sale, checked by comparing the first page of
    // sales before and after.
    awaitTask(operations->cancelTable());
    EXPECT_EQ(state().message(),
              QStringLiteral("Mesa liberada sin venta. Productos descontados como merma."));
    EXPECT_FALSE(table(target.id).isOccupied);
    EXPECT_EQ(state().selectedFresh()->id, target.id);
    EXPECT_EQ(sales().size(), salesBefore);
    // The dialogs object lives on this test's stack, so the operations are detached from it before
    // it goes out of scope.
    operations->setDialogs(nullptr);
}

TEST_F(CheckoutSandboxTest, ATimedOutPaymentSentAgainIsRecordedOnce) {
    TarvoApiOptions quick;
    // The client gives up after 700 ms while the fault below delays the server 1500 ms, so the
    // first submit times out although the server may still record it.
    quick.requestTimeout = 700ms;
    openScreen(quick);
    const RestaurantTable open = openTableWith(freeTables().at(0), 1);
    state().setMode(RestaurantMode::checkout);
    RestaurantCheckoutView* view = screen->paymentPages()->checkoutView();
    ASSERT_NE(view, nullptr);
    const std::size_t before = sales().size();

    // The server takes longer than the client waits: the outcome is unknown.
    sandbox::Faults slow;
    slow.latencyMs = 1500;
    server->setFaults(slow);
    QTest::mouseClick(button(view, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);
    // A second tap while the first is on its way is dropped.
    QTest::mouseClick(button(view, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);
    // Once the attempt ends, an error must be shown in the error colour and the screen must stay
    // on checkout so the same bill can be resent.
    ASSERT_TRUE(waitUntil([this] { return !state().busy(); }));
    EXPECT_EQ(state().messageColor(), RestaurantTablesState::kErrorColor);
    EXPECT_EQ(state().mode(), RestaurantMode::checkout);
    // Let the late request land on the server.
    settle(1500);
    // Faults are cleared so the retry gets a normal reply.
    server->setFaults({});

    // The same bill, the same choices: the retry is recognised, not charged again.
    ASSERT_EQ(screen->paymentPages()->checkoutView(), view);
    QTest::mouseClick(button(view, QStringLiteral("checkoutSubmitButton")), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([this] {
        return state().message() == QStringLiteral("Mesa cobrada correctamente.");
    })) << state().message().value_or(QString()).toStdString();
    const Json after = sales();
    ASSERT_EQ(after.size(), before + 1);
    std::map<std::string, int> byUuid;
    // Counts sales by client_uuid; sales without one all fall under the empty key, so even two of
    // those would fail the check of one sale per id.
    for (const Json& sale : after) ++byUuid[sale.value("client_uuid", "")];
    for (const auto& [uuid, count] : byUuid) EXPECT_EQ(count, 1) << uuid;
    EXPECT_FALSE(table(open.id).isOccupied);
}

}  // namespace
}  // namespace tarvo::testing
