// Kitchen tickets against the sandbox account server, printed on the ESC/POS emulator chosen as
// the kitchen printer (its files in a private temporary folder) or on a recording printer that
// can fail: each ticket holds only what the kitchen has not heard of, across a restart and a
// failed print.

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "printing/escpos_emulator.h"
#include "printing/kitchen_printer.h"
#include "printing/print_chain.h"
#include "printing/printer_backend_io.h"
#include "restaurant/kitchen_send_bar.h"
#include "restaurant/kitchen_ticket_sender.h"
#include "restaurant/restaurant_checkout_core.h"
#include "restaurant/restaurant_checkout_flow.h"
#include "restaurant/restaurant_split_core.h"
#include "restaurant/restaurant_table_operations.h"
#include "restaurant/restaurant_tables_screen.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/restaurant_work_area.h"
#include "restaurant_test_support.h"
#include "sandbox_fixture.h"
#include "support/escpos_decoder.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/test_till.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <stdexcept>

#include <qcoro/qcorotimer.h>

namespace tarvo::testing {
namespace {

// A printer that takes a moment over each job, so a test can act while it prints.
class SlowRecordingBackend : public RecordingPrinterBackend {
public:
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override {
        started = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        auto printing =
            RecordingPrinterBackend::printRaw(bytes, jobName, previewText, jobId, rendererLogs);
        co_return co_await std::move(printing);
    }
    bool started = false;
};

// A kitchen printer that does not answer until it is let go.
class HangingBackend : public RecordingPrinterBackend {
public:
    QCoro::Task<Json> printRaw(QByteArray bytes, QString jobName, QString previewText,
                               QString jobId, QStringList rendererLogs = {}) override {
        started = true;
        while (!released) co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        auto printing =
            RecordingPrinterBackend::printRaw(bytes, jobName, previewText, jobId, rendererLogs);
        co_return co_await std::move(printing);
    }
    bool started = false;
    bool released = false;
};

// Answers the table dialogs: the table to move to or merge with.
class PickingTableDialogs : public RestaurantTableDialogs {
public:
    QCoro::Task<std::optional<RestaurantTable>> chooseTable(std::vector<RestaurantTable> candidates,
                                                            QString) override {
        for (const RestaurantTable& table : candidates) {
            if (table.id == pick) co_return table;
        }
        co_return std::nullopt;
    }
    QCoro::Task<std::optional<CancelTableRequest>> cancelTable(RestaurantTable) override {
        co_return std::nullopt;
    }

    std::int64_t pick = 0;
};

class KitchenTicketSandboxTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        ASSERT_TRUE(printerTemp.isValid());
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", printerTemp.path().toLocal8Bit());
        start();
        openCashRegister();
        ui::applyTheme();
        preferences = std::make_unique<PreferencesStore>(dir.filePath("preferences.sqlite3"));
        storeKitchenPrinter(*preferences, emulatorDevicePath());
    }

    void TearDown() override {
        screen.reset();
        till.reset();
        preferences.reset();
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    // A screen as the till builds it, printing tickets on `printer` (the system's backend over
    // the kitchen choice when none is given).
    void openScreen(std::shared_ptr<KitchenPrinter> printer = nullptr) {
        screen.reset();
        till.reset();
        TestTillOptions options;
        options.token = QString::fromStdString(token);
        options.kitchenPrinter = printer ? printer : std::make_shared<KitchenPrinter>(*preferences);
        till =
            std::make_unique<TestTill>(QStringLiteral("http://127.0.0.1:%1/").arg(server->port()),
                                       *preferences, Clock::system(), options);
        screen = std::make_unique<RestaurantTablesScreen>(till->till(), [] {});
        screen->resize(1600, 900);
        screen->show();
        ASSERT_TRUE(waitUntil([this] { return !state().loading(); }));
        ASSERT_FALSE(state().message()) << state().message()->toStdString();
    }

    RestaurantTablesState& state() { return screen->state(); }
    KitchenTicketSender& sender() { return *screen->kitchenTickets(); }

    // Opens the first free table and leaves it selected.
    std::int64_t openFreeTable() {
        // A copy: selecting re-reads the list under the loop.
        const std::vector<RestaurantTable> tables = state().tables();
        for (const RestaurantTable& table : tables) {
            if (table.isOccupied) continue;
            awaitTask(state().selectTable(table));
            awaitTask(state().openSelectedTable());
            EXPECT_TRUE(state().selectedFresh()->isOccupied);
            return table.id;
        }
        ADD_FAILURE() << "no free table";
        return 0;
    }

    // Opens this free table and leaves it selected.
    void openTable(std::int64_t tableId) {
        selectTable(tableId);
        awaitTask(state().openSelectedTable());
        ASSERT_TRUE(state().selectedFresh()->isOccupied);
    }

    std::vector<std::int64_t> freeTableIds() {
        std::vector<std::int64_t> ids;
        for (const RestaurantTable& table : state().tables()) {
            if (!table.isOccupied) ids.push_back(table.id);
        }
        return ids;
    }

    // "Enviar a cocina" (also when the button is disabled); how many order lines the ticket
    // printed, none when nothing was printed.
    std::optional<qsizetype> sendAndCount() {
        sender().sendSelected();
        drain();
        const std::optional<QStringList> lines = takeLastTicket();
        if (!lines) return std::nullopt;
        return lines->size();
    }

    void selectTable(std::int64_t tableId) {
        const std::vector<RestaurantTable> tables = state().tables();
        for (const RestaurantTable& table : tables) {
            if (table.id == tableId) awaitTask(state().selectTable(table));
        }
    }

    // The n-th dish of the catalogue sold by the unit (weighed products print in kg).
    const Product& dish(std::size_t n) {
        for (const Product& product : state().products()) {
            if (product.isWeighted) continue;
            if (n-- == 0) return product;
        }
        throw std::out_of_range("not enough dishes");
    }

    void add(std::size_t n) {
        awaitTask(state().addProduct(dish(n)));
        ASSERT_EQ(state().messageColor(), RestaurantTablesState::kSuccessColor)
            << state().message()->toStdString();
    }

    QString productName(std::size_t n) { return dish(n).name; }

    // Taps "Enviar a cocina" and waits until the ticket's job has ended.
    void tapSend() {
        QPushButton* button = screen->kitchenBar()->sendButton();
        ASSERT_TRUE(button->isVisible());
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        drain();
    }

    // Waits until every ticket asked for (the automatic ones are asked for once the action that
    // confirmed the change is over) has ended.
    void drain() {
        QCoreApplication::processEvents();
        ASSERT_TRUE(waitUntil([this] { return till->till().kitchenQueue().pending() == 0; }));
    }

    QString emulatorFile(const QString& name) const {
        return QDir(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()))
            .filePath(name);
    }

    // The order lines of the last ticket the emulator printed; it is taken away, so the next
    // look sees only a newer ticket.
    std::optional<QStringList> takeLastTicket() const {
        QFile file(emulatorFile(QStringLiteral("last_voucher.bin")));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QStringList lines = decodeEscPos(file.readAll()).textLines();
        file.remove();
        return lines.filter(QStringLiteral(" x "));
    }

    QTemporaryDir printerTemp;
    QByteArray savedTmp;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesScreen> screen;
};

TEST_F(KitchenTicketSandboxTest, EachTicketHoldsOnlyWhatTheKitchenHasNotHeardOfAcrossARestart) {
    openScreen();
    const std::int64_t tableId = openFreeTable();
    QPushButton* button = screen->kitchenBar()->sendButton();
    EXPECT_FALSE(button->isEnabled()) << "an empty table has nothing for the kitchen";

    for (std::size_t i = 0; i < 3; ++i) add(i);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Nuevas: 3");
    tapSend();
    EXPECT_EQ(state().message(),
              QStringLiteral("Comanda de %1 enviada a cocina.").arg(state().selectedFresh()->name));
    EXPECT_EQ(takeLastTicket(), (QStringList{QStringLiteral("1 x ") + productName(0),
                                             QStringLiteral("1 x ") + productName(1),
                                             QStringLiteral("1 x ") + productName(2)}));
    EXPECT_FALSE(button->isEnabled());

    // A second tap (forced past the disabled button) finds nothing new and prints nothing.
    sender().sendSelected();
    drain();
    EXPECT_EQ(takeLastTicket(), std::nullopt);

    // A restart: a new screen over the same preferences file.
    openScreen();
    selectTable(tableId);
    EXPECT_FALSE(screen->kitchenBar()->sendButton()->isEnabled());
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Cocina al dia.");
    sender().sendTable(tableId);
    drain();
    EXPECT_EQ(takeLastTicket(), std::nullopt);

    add(3);
    add(0);  // raises the first line to 2
    tapSend();
    EXPECT_EQ(takeLastTicket(), (QStringList{QStringLiteral("1 x ") + productName(3),
                                             QStringLiteral("1 x ") + productName(0)}));

    // Lowering a line tells the kitchen to stop cooking one, in the same ticket as a new dish.
    const TableOrderItem first = state().selectedFresh()->activeOrder->items.front();
    awaitTask(state().changeItem(first, -1));
    add(4);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(),
              QStringLiteral("Nuevas: 1  \u00b7  Anular: 1"));
    const QByteArray shots = qgetenv("TARVO_SHOTS_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(shots));
        screen->workArea()->grab().save(
            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("kitchen_work_area.png")));
    }
    tapSend();
    QFile bytes(emulatorFile(QStringLiteral("last_voucher.bin")));
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    const QStringList lines = decodeEscPos(bytes.readAll()).textLines();
    const qsizetype anular = lines.indexOf(QStringLiteral("ANULAR"));
    ASSERT_GT(anular, 0);
    EXPECT_EQ(lines.mid(0, anular).filter(QStringLiteral(" x ")),
              QStringList{QStringLiteral("1 x ") + productName(4)});
    EXPECT_EQ(lines.mid(anular).filter(QStringLiteral(" x ")),
              QStringList{QStringLiteral("1 x ") + productName(0)});
    if (!shots.isEmpty()) {
        const QString target =
            QDir(QString::fromLocal8Bit(shots)).filePath(QStringLiteral("kitchen_ticket.png"));
        QFile::remove(target);
        waitForEmulatorPictures();
        QFile::copy(emulatorFile(QStringLiteral("last_voucher.png")), target);
    }
}

TEST_F(KitchenTicketSandboxTest, ATableFreedAndOpenedAgainStartsAfresh) {
    openScreen();
    const std::int64_t tableId = openFreeTable();
    add(0);
    tapSend();
    ASSERT_TRUE(takeLastTicket());

    const Reply freed =
        post("api/v1/dining-tables/" + std::to_string(tableId) + "/cancel",
             Json{{"reason_code", "other"}, {"reason_text", "prueba"}, {"stock_action", "return"}});
    ASSERT_TRUE(freed.succeeded()) << freed.body;
    awaitTask(state().refreshTables(tableId));
    awaitTask(state().openSelectedTable());
    add(0);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Nuevas: 1");
    tapSend();
    EXPECT_EQ(takeLastTicket(), QStringList{QStringLiteral("1 x ") + productName(0)});
}

TEST_F(KitchenTicketSandboxTest, AFailedPrintKeepsTheLinesForTheNextTap) {
    auto backend = std::make_unique<RecordingPrinterBackend>();
    RecordingPrinterBackend* recording = backend.get();
    recording->failWith(QStringLiteral("La impresora de cocina no tiene papel."));
    openScreen(std::make_shared<KitchenPrinter>(*preferences, std::move(backend)));
    openFreeTable();
    add(0);
    add(1);

    tapSend();
    ASSERT_EQ(recording->jobs().size(), 1u);
    EXPECT_EQ(state().messageColor(), RestaurantTablesState::kErrorColor);
    EXPECT_TRUE(
        state().message()->endsWith(QStringLiteral("La impresora de cocina no tiene papel.")))
        << state().message()->toStdString();
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Nuevas: 2");

    recording->setResult(nullptr);
    tapSend();
    ASSERT_EQ(recording->jobs().size(), 2u);
    EXPECT_EQ(decodeEscPos(recording->jobs().back().bytes).textLines().filter(" x "),
              (QStringList{QStringLiteral("1 x ") + productName(0),
                           QStringLiteral("1 x ") + productName(1)}));
    EXPECT_EQ(state().messageColor(), RestaurantTablesState::kSuccessColor);
    EXPECT_FALSE(screen->kitchenBar()->sendButton()->isEnabled());
}

TEST_F(KitchenTicketSandboxTest, WithTheOptionOnEachConfirmedAddSendsItself) {
    auto backend = std::make_unique<RecordingPrinterBackend>();
    RecordingPrinterBackend* recording = backend.get();
    openScreen(std::make_shared<KitchenPrinter>(*preferences, std::move(backend)));
    openFreeTable();

    // Off by default: an add prints nothing.
    add(0);
    drain();
    EXPECT_TRUE(recording->jobs().empty());

    storeKitchenAutoSend(*preferences, true);
    add(1);
    drain();
    ASSERT_EQ(recording->jobs().size(), 1u);
    EXPECT_EQ(decodeEscPos(recording->jobs().back().bytes).textLines().filter(" x "),
              (QStringList{QStringLiteral("1 x ") + productName(0),
                           QStringLiteral("1 x ") + productName(1)}));
    EXPECT_TRUE(recording->jobs().back().jobName.endsWith(QStringLiteral("COMANDA-") +
                                                          state().selectedFresh()->name));

    state().setFreeName(QStringLiteral("Torta de cumpleanos"));
    state().setFreePrice(QStringLiteral("12900"));
    state().setFreeQuantity(QStringLiteral("1"));
    awaitTask(state().addFreeItem());
    drain();
    ASSERT_EQ(recording->jobs().size(), 2u);
    EXPECT_EQ(decodeEscPos(recording->jobs().back().bytes).textLines().filter(" x "),
              QStringList{QStringLiteral("1 x Torta de cumpleanos")});
}

TEST_F(KitchenTicketSandboxTest, WithoutAKitchenPrinterNothingShowsAndNothingPrints) {
    auto backend = std::make_unique<RecordingPrinterBackend>();
    RecordingPrinterBackend* recording = backend.get();
    storeKitchenPrinter(*preferences, std::nullopt);
    storeKitchenAutoSend(*preferences, true);
    openScreen(std::make_shared<KitchenPrinter>(*preferences, std::move(backend)));
    openFreeTable();
    add(0);
    sender().sendSelected();
    drain();
    EXPECT_TRUE(recording->jobs().empty());
    EXPECT_FALSE(screen->kitchenBar()->isVisible());
    EXPECT_FALSE(sender().canSendSelected());
}

TEST_F(KitchenTicketSandboxTest, ATicketPrintingWhenTheScreenGoesCountsAsSent) {
    auto backend = std::make_unique<SlowRecordingBackend>();
    SlowRecordingBackend* recording = backend.get();
    auto printer = std::make_shared<KitchenPrinter>(*preferences, std::move(backend));
    openScreen(printer);
    const std::int64_t tableId = openFreeTable();
    add(0);
    sender().sendTable(tableId);
    ASSERT_TRUE(waitUntil([&] { return recording->started; }))
        << state().message().value_or(QString()).toStdString();
    // Logout discards the screen while the printer still works on the ticket.
    screen.reset();
    ASSERT_TRUE(waitUntil([&] { return recording->jobs().size() == 1; }));
    settle(50);

    openScreen(printer);
    selectTable(tableId);
    EXPECT_FALSE(sender().canSendSelected()) << "the paper is out: the lines were sent";
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Cocina al dia.");
}

// The journey of the issue that started the journal: Mesa A sent, moved to another table, then
// joined by a table of its own that was sent too. The kitchen hears of each dish once.
TEST_F(KitchenTicketSandboxTest, MovingAndMergingPrintNothingAndWhatWasNotSentFollowsTheMerge) {
    openScreen();
    PickingTableDialogs dialogs;
    RestaurantTableOperations* operations = state().tableOperations();
    operations->setDialogs(&dialogs);
    const std::vector<std::int64_t> free = freeTableIds();
    ASSERT_GE(free.size(), 3u);
    std::vector<qsizetype> printed;

    openTable(free[0]);
    add(0);
    add(1);
    printed.push_back(sendAndCount().value_or(0));

    dialogs.pick = free[1];
    awaitTask(operations->moveTable());
    ASSERT_EQ(state().selectedFresh()->id, free[1]);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Cocina al dia.");
    EXPECT_EQ(sendAndCount(), std::nullopt) << "a move changes no food";
    add(2);  // not sent yet

    openTable(free[2]);
    add(3);
    printed.push_back(sendAndCount().value_or(0));

    // "Juntar" the moved table into this one: all four dishes are here, one of them new.
    dialogs.pick = free[1];
    awaitTask(operations->mergeTable());
    operations->setDialogs(nullptr);
    ASSERT_EQ(state().selectedFresh()->id, free[2]);
    EXPECT_EQ(state().selectedFresh()->activeOrder->items.size(), 4u);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Nuevas: 1");
    tapSend();
    const std::optional<QStringList> merged = takeLastTicket();
    ASSERT_TRUE(merged);
    EXPECT_EQ(*merged, QStringList{QStringLiteral("1 x ") + productName(2)});
    printed.push_back(merged->size());
    EXPECT_EQ(sendAndCount(), std::nullopt);
    EXPECT_EQ(printed, (std::vector<qsizetype>{2, 1, 1}));
}

// Paying part of a table by products or by amount leaves fewer (or fractional) lines on it: no
// food was cancelled, so nothing goes to the kitchen. Paying the rest closes the journal.
TEST_F(KitchenTicketSandboxTest, SplitPaymentsPrintNothingAndAPaidTableClosesItsJournal) {
    openScreen();
    openFreeTable();
    add(0);
    add(0);
    add(1);
    add(2);
    EXPECT_EQ(sendAndCount(), 3);
    const std::int64_t orderId = state().selectedFresh()->activeOrder->id;

    const auto split = [this](bool byAmount) {
        const TableOrder order = *state().selectedFresh()->activeOrder;
        RestaurantSplitCore core(order);
        core.setByAmount(byAmount);
        if (byAmount) {
            core.applyPercent(0.5);
        } else {
            core.increase(order.items.at(1));
        }
        RestaurantCheckoutCore payment(core.splitAmount(), state().posContext());
        const RestaurantSplitCore::SubmitResult prepared = core.submit(payment.submit().body);
        ASSERT_TRUE(prepared.body) << prepared.notice.toStdString();
        state().setMode(RestaurantMode::split);
        awaitTask(state().checkoutFlow()->splitCheckout(*prepared.body));
        ASSERT_EQ(state().message(), QStringLiteral("Cuenta dividida y cobrada correctamente."));
    };
    split(false);
    EXPECT_EQ(state().selectedFresh()->activeOrder->items.size(), 2u);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Cocina al dia.");
    EXPECT_EQ(sendAndCount(), std::nullopt);
    split(true);
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Cocina al dia.");
    EXPECT_EQ(sendAndCount(), std::nullopt) << "a split by amount cancels nothing";

    // A dish deleted now is the kitchen's business.
    awaitTask(state().deleteItem(state().selectedFresh()->activeOrder->items.back()));
    EXPECT_EQ(screen->kitchenBar()->summary()->text(), "Anular: 1");
    tapSend();
    QFile bytes(emulatorFile(QStringLiteral("last_voucher.bin")));
    ASSERT_TRUE(bytes.open(QIODevice::ReadOnly));
    const QStringList lines = decodeEscPos(bytes.readAll()).textLines();
    const qsizetype anular = lines.indexOf(QStringLiteral("ANULAR"));
    ASSERT_GT(anular, 0);
    EXPECT_EQ(lines.mid(0, anular).filter(QStringLiteral(" x ")), QStringList());
    EXPECT_EQ(lines.mid(anular).filter(QStringLiteral(" x ")),
              QStringList{QStringLiteral("1 x ") + productName(2)});

    // The rest paid: the table is free and its journal closed.
    EXPECT_TRUE(sender().journal().orderIds().contains(orderId));
    RestaurantCheckoutCore rest(state().selectedFresh()->activeOrder->amountDue(),
                                state().posContext());
    state().setMode(RestaurantMode::checkout);
    awaitTask(state().checkoutFlow()->checkout(rest.submit().body));
    ASSERT_EQ(state().message(), QStringLiteral("Mesa cobrada correctamente."));
    EXPECT_FALSE(state().selectedFresh()->isOccupied);
    EXPECT_FALSE(sender().journal().orderIds().contains(orderId));
}

// Kitchen tickets have a queue of their own: a customer's receipt never waits for them. The table
// is paid in cash while the kitchen printer hangs on its ticket: the receipt prints, with the
// drawer pulse, and the ticket still prints once the kitchen printer answers.
TEST_F(KitchenTicketSandboxTest, AReceiptPrintsWhileTheKitchenPrinterHangs) {
    auto backend = std::make_unique<HangingBackend>();
    HangingBackend* kitchen = backend.get();
    openScreen(std::make_shared<KitchenPrinter>(*preferences, std::move(backend)));
    const std::int64_t tableId = openFreeTable();
    add(0);
    sender().sendTable(tableId);
    ASSERT_TRUE(waitUntil([&] { return kitchen->started; }));

    RestaurantCheckoutCore payment(state().selectedFresh()->activeOrder->amountDue(),
                                   state().posContext());
    const Json body = payment.submit().body;
    ASSERT_EQ(body.value("payment_method", ""), "efectivo");
    state().setMode(RestaurantMode::checkout);
    awaitTask(state().checkoutFlow()->checkout(body));
    ASSERT_EQ(state().message(), QStringLiteral("Mesa cobrada correctamente."));
    RecordingPrinterBackend* receipts = till->receiptBackend();
    ASSERT_TRUE(waitUntil([&] { return receipts->jobs().size() == 1; }));
    EXPECT_TRUE(decodeEscPos(receipts->jobs()[0].bytes)
                    .commandList()
                    .contains(QStringLiteral("ESC p 0 25 250")));
    EXPECT_TRUE(kitchen->jobs().empty());
    EXPECT_EQ(till->till().kitchenQueue().pending(), 1);

    kitchen->released = true;
    drain();
    ASSERT_EQ(kitchen->jobs().size(), 1u);
    EXPECT_EQ(decodeEscPos(kitchen->jobs()[0].bytes).textLines().filter(" x "),
              QStringList{QStringLiteral("1 x ") + productName(0)});
}

}  // namespace
}  // namespace tarvo::testing
