// Two tills on one table of the sandbox account server, each with its own preferences and the
// ESC/POS emulator as its kitchen printer: each till's tickets hold only what that till did, and
// a dish one till removes is cancelled in the kitchen by that till's ticket.

#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "printing/kitchen_printer.h"
#include "printing/print_chain.h"
#include "printing/printer_backend_io.h"
#include "restaurant/kitchen_ticket_sender.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant_test_support.h"
#include "sandbox_fixture.h"
#include "support/escpos_decoder.h"
#include "support/qt_printers.h"
#include "support/test_till.h"
#include "support/wait_for.h"
#include "till/till.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <deque>
#include <stdexcept>

namespace tarvo::testing {
namespace {

// One till: its own preferences file, its session on the sandbox, the tables state and the
// kitchen tickets it sends.
struct Waiter {
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<RestaurantTablesState> state;
    KitchenTicketSender* tickets = nullptr;
};

// A ticket as printed: the lines to cook and, below "ANULAR", the lines to stop cooking.
struct PrintedTicket {
    QStringList added;
    QStringList cancelled;
};

class KitchenTwoTillsTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        ASSERT_TRUE(printerTemp.isValid());
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", printerTemp.path().toLocal8Bit());
        start();
    }

    void TearDown() override {
        for (Waiter& waiter : waiters) {
            waiter.state.reset();
            waiter.till.reset();
        }
        waiters.clear();
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    Waiter& newWaiter(const QString& name) {
        Waiter& waiter = waiters.emplace_back();
        waiter.preferences =
            std::make_unique<PreferencesStore>(dir.filePath(name + QStringLiteral(".sqlite3")));
        storeKitchenPrinter(*waiter.preferences, emulatorDevicePath());
        TestTillOptions options;
        options.token = QString::fromStdString(token);
        options.userName = name;
        options.kitchenPrinter = std::make_shared<KitchenPrinter>(*waiter.preferences);
        waiter.till =
            std::make_unique<TestTill>(QStringLiteral("http://127.0.0.1:%1/").arg(server->port()),
                                       *waiter.preferences, Clock::system(), options);
        waiter.state = std::make_unique<RestaurantTablesState>(waiter.till->till());
        waiter.tickets = new KitchenTicketSender(*waiter.state);
        waiter.state->start();
        EXPECT_TRUE(waitUntil([&waiter] { return !waiter.state->loading(); }));
        return waiter;
    }

    static std::int64_t openFreeTable(Waiter& waiter) {
        const std::vector<RestaurantTable> tables = waiter.state->tables();
        for (const RestaurantTable& table : tables) {
            if (table.isOccupied) continue;
            awaitTask(waiter.state->selectTable(table));
            awaitTask(waiter.state->openSelectedTable());
            return table.id;
        }
        ADD_FAILURE() << "no free table";
        return 0;
    }

    // The waiter reads the tables again and taps this one.
    static void select(Waiter& waiter, std::int64_t tableId) {
        awaitTask(waiter.state->refreshTables(tableId));
        const std::optional<RestaurantTable> table = waiter.state->selectedFresh();
        ASSERT_TRUE(table && table->id == tableId);
        awaitTask(waiter.state->selectTable(*table));
    }

    // The n-th dish of the catalogue sold by the unit.
    static const Product& dish(Waiter& waiter, std::size_t n) {
        for (const Product& product : waiter.state->products()) {
            if (product.isWeighted || product.price <= 0) continue;
            if (n-- == 0) return product;
        }
        throw std::out_of_range("not enough dishes");
    }

    static void add(Waiter& waiter, std::size_t n) {
        awaitTask(waiter.state->addProduct(dish(waiter, n)));
        ASSERT_EQ(waiter.state->messageColor(), RestaurantTablesState::kSuccessColor)
            << waiter.state->message()->toStdString();
    }

    static TableOrderItem line(Waiter& waiter, std::size_t n) {
        const QString name = dish(waiter, n).name;
        const TableOrder order = *waiter.state->selectedFresh()->activeOrder;
        for (const TableOrderItem& item : order.items) {
            if (item.name() == name) return item;
        }
        throw std::out_of_range("no such line");
    }

    static KitchenTicket pending(Waiter& waiter) {
        return waiter.tickets->pendingFor(*waiter.state->selectedFresh());
    }

    // "Enviar a cocina" for the waiter's selected table; the ticket printed, if any.
    std::optional<PrintedTicket> send(Waiter& waiter) {
        waiter.tickets->sendSelected();
        QCoreApplication::processEvents();
        EXPECT_TRUE(
            waitUntil([&waiter] { return waiter.till->till().kitchenQueue().pending() == 0; }));
        QFile file(QDir(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()))
                       .filePath(QStringLiteral("last_voucher.bin")));
        if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
        const QStringList lines = decodeEscPos(file.readAll()).textLines();
        file.remove();
        const qsizetype anular = lines.indexOf(QStringLiteral("ANULAR"));
        PrintedTicket ticket;
        ticket.added = lines.mid(0, anular).filter(QStringLiteral(" x "));
        if (anular >= 0) ticket.cancelled = lines.mid(anular).filter(QStringLiteral(" x "));
        return ticket;
    }

    QString one(Waiter& waiter, std::size_t n) {
        return QStringLiteral("1 x ") + dish(waiter, n).name;
    }

    QTemporaryDir printerTemp;
    QByteArray savedTmp;
    std::deque<Waiter> waiters;
};

TEST_F(KitchenTwoTillsTest, EachTillPrintsOnlyItsOwnDishes) {
    Waiter& a = newWaiter(QStringLiteral("Ana"));
    Waiter& b = newWaiter(QStringLiteral("Beto"));
    const std::int64_t tableId = openFreeTable(a);
    add(a, 0);
    add(a, 1);
    std::optional<PrintedTicket> ticket = send(a);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->added, (QStringList{one(a, 0), one(a, 1)}));
    EXPECT_TRUE(ticket->cancelled.isEmpty());

    // Till B sees the table with A's dishes: they are A's to send, never B's.
    select(b, tableId);
    EXPECT_EQ(b.state->selectedFresh()->activeOrder->items.size(), 2u);
    EXPECT_TRUE(pending(b).empty());
    EXPECT_FALSE(b.tickets->canSendSelected());
    EXPECT_FALSE(send(b)) << "nothing of B's to print";

    add(b, 2);
    add(b, 0);  // raises A's line: the raise is B's
    ticket = send(b);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->added, (QStringList{one(b, 2), one(b, 0)}));
    EXPECT_TRUE(ticket->cancelled.isEmpty());

    // Back on A, after a reload: B's dishes are not A's either.
    select(a, tableId);
    EXPECT_EQ(a.state->selectedFresh()->activeOrder->items.size(), 3u);
    EXPECT_TRUE(pending(a).empty());
    EXPECT_FALSE(send(a));
}

TEST_F(KitchenTwoTillsTest, ADishTheOtherTillRemovedIsCancelledByItsTicket) {
    Waiter& a = newWaiter(QStringLiteral("Ana"));
    Waiter& b = newWaiter(QStringLiteral("Beto"));
    const std::int64_t tableId = openFreeTable(a);
    add(a, 0);
    add(a, 0);
    add(a, 1);
    std::optional<PrintedTicket> ticket = send(a);
    ASSERT_TRUE(ticket);
    EXPECT_EQ(ticket->added, (QStringList{QStringLiteral("2 x ") + dish(a, 0).name, one(a, 1)}));

    // B deletes A's second dish and lowers the first: B's ticket cancels both.
    select(b, tableId);
    awaitTask(b.state->deleteItem(line(b, 1)));
    awaitTask(b.state->changeItem(line(b, 0), -1));
    ASSERT_EQ(b.state->messageColor(), RestaurantTablesState::kSuccessColor);
    ticket = send(b);
    ASSERT_TRUE(ticket);
    EXPECT_TRUE(ticket->added.isEmpty());
    EXPECT_EQ(ticket->cancelled, (QStringList{one(b, 1), one(b, 0)}));
    EXPECT_FALSE(send(b)) << "cancelled once";

    // A did not remove them: A's kitchen has nothing to cancel.
    select(a, tableId);
    EXPECT_TRUE(pending(a).empty());
    EXPECT_FALSE(send(a));
}

}  // namespace
}  // namespace tarvo::testing
