// A whole day at the register against the sandbox account server: opening with the keypad,
// two boletas, closing with the counted cash, and the closing report read back from the
// emulator printer's job.

#include "backend/tarvo_api.h"
#include "cash_register/cash_register_close_dialog.h"
#include "cash_register/cash_register_flow.h"
#include "cash_register/cash_register_open_dialog.h"
#include "cash_register/cash_register_widget_dialogs.h"
#include "cash_register_test_support.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "printing/escpos_emulator.h"
#include "printing/printer_backend.h"
#include "printing/voucher_printer.h"
#include "sandbox/sandbox_fixture.h"
#include "support/escpos_decoder.h"
#include "support/memory_key_value_store.h"
#include "support/test_till.h"
#include "support/wait_for.h"
#include "till/till.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

namespace tarvo::testing {
namespace {

namespace text = cash_register_text;

// Polls up to 500 times with 10 ms waits, about 5 s, and qWait processes events in between. The
// final check is returned, so false means the condition never held.
template <typename Condition>
bool settle(Condition condition) {
    for (int i = 0; i < 500 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

// An amount as the report prints it: thousands separators, no "$".
QString reportAmount(double amount) {
    return formatClp(amount).remove(QLatin1Char('$'));
}

// Returns an empty array when the file cannot be opened, so the later checks fail on content
// instead of crashing.
QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

class CashRegisterSandboxTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        ui::applyTheme();
        // The emulator printer writes its jobs under the temporary folder.
        savedTmp = qgetenv("TMPDIR");
        // TMPDIR and the printer preference are set before start(), so the till starts with the
        // emulator as its printer.
        ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
        qputenv("TMPDIR", dir.filePath(QStringLiteral("tmp")).toLocal8Bit());
        preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
        start();
    }
    void TearDown() override {
        // Puts back the TMPDIR value saved in SetUp.
        qputenv("TMPDIR", savedTmp);
        SandboxFixture::TearDown();
    }

    QString emulatorFile(const QString& name) const {
        // Normalises the separators of the emulator folder before joining the file name.
        return QDir(QDir::fromNativeSeparators(emulatorFolder())).filePath(name);
    }

    QByteArray savedTmp;
    MemoryKeyValueStore preferences;
};

TEST_F(CashRegisterSandboxTest, OpenSellTwoBoletasCloseAndPrintTheReport) {
    testing::TestTillOptions tillOptions;
    tillOptions.token = QString::fromStdString(token);
    tillOptions.printer = std::make_shared<VoucherPrinter>(preferences, Clock::system());
    testing::TestTill till(QString::fromStdString(server->baseUrl()), preferences, Clock::system(),
                           tillOptions);
    const TarvoApi api = till->api();
    FakeCashRegisterHost host;
    QWidget screen;
    screen.resize(1280, 800);
    screen.show();
    CashRegisterWidgetDialogs dialogs(&screen);
    CashRegisterFlow flow(host, till.till());
    flow.setDialogs(&dialogs);

    // Opening: 50.000 on the keypad.
    QCoro::Task<> opening = flow.openCashRegisterMenu();
    CashRegisterOpenDialog* open = nullptr;
    // The dialog appears asynchronously, so the test polls for it. The assignment inside the
    // lambda keeps the pointer for the clicks.
    ASSERT_TRUE(settle([&] { return (open = screen.findChild<CashRegisterOpenDialog*>()); }));
    // While the opening dialog is up, the menu shows the busy entry.
    EXPECT_EQ(flow.menuEntry().label, text::kMenuBusy);
    // Five clicks, 5 followed by four 0s, type 50000. This matches the openingAmount checked
    // below.
    for (const char* key : {"keypadKey5", "keypadKey0", "keypadKey0", "keypadKey0", "keypadKey0"})
        QTest::mouseClick(open->findChild<QAbstractButton*>(QString::fromLatin1(key)),
                          Qt::LeftButton);
    QTest::mouseClick(
        open->findChild<QAbstractButton*>(QStringLiteral("cashRegisterOpenSubmitButton")),
        Qt::LeftButton);
    awaitTask(std::move(opening));
    ASSERT_EQ(host.notices.size(), 1u);
    EXPECT_EQ(host.notices[0].text, text::kOpened);
    ASSERT_TRUE(till->cashRegister());
    EXPECT_TRUE(till->cashRegister()->isOpen());
    EXPECT_EQ(till->cashRegister()->openingAmount, 50000);
    EXPECT_EQ(flow.menuEntry().label, text::kMenuClose);

    // Two boletas: one paid in cash, one by debit card.
    const std::vector<Product> products = awaitTask(api.fetchAllProducts(19));
    std::vector<Product> sellable;
    for (const Product& product : products) {
        // Only items with a positive price that are not sold by weight are used, and at least two
        // are needed.
        if (product.price > 0 && !product.isWeighted) sellable.push_back(product);
    }
    ASSERT_GE(sellable.size(), 2u);
    const CartItem cashItem{sellable[0], 2};
    const CartItem cardItem{sellable[1], 1};
    const RestaurantPosContext context = awaitTask(api.fetchRestaurantContext());
    // The sales go straight through the API rather than through the flow. The context is then read
    // again to get the server's figures.
    awaitTask(api.createSale(createClientUuid(), std::nullopt, {cashItem}, PaymentMethod::cash,
                             true, cashItem.lineAmount(), VoucherType::ticket,
                             context.warehouseId));
    awaitTask(api.createSale(createClientUuid(), std::nullopt, {cardItem}, PaymentMethod::debit,
                             true, cardItem.lineAmount(), VoucherType::ticket,
                             context.warehouseId));
    const CashRegisterSession figures = *awaitTask(api.fetchRestaurantContext()).cashRegister;
    EXPECT_EQ(figures.grossCash, cashItem.lineAmount());
    EXPECT_EQ(figures.grossDebit, cardItem.lineAmount());
    // Only the cash sale adds to expected cash: 50000 opening + the cash line amount. The debit
    // sale does not.
    EXPECT_EQ(figures.expectedCash, 50000 + cashItem.lineAmount());

    // Closing: 60.000 counted.
    QCoro::Task<> closing = flow.openCashRegisterMenu();
    CashRegisterCloseDialog* close = nullptr;
    ASSERT_TRUE(settle([&] { return (close = screen.findChild<CashRegisterCloseDialog*>()); }));
    // The dialog's expected cash must equal the figures just read from the server.
    EXPECT_EQ(close->findChild<QLabel*>(QStringLiteral("closeSummary_expectedCash"))->text(),
              formatClp(figures.expectedCash));
    QLineEdit* counted = close->findChild<QLineEdit*>(QStringLiteral("countedAmountInput"));
    // Focusing and selecting all makes the typed "60000" replace whatever the field already held.
    counted->setFocus();
    counted->selectAll();
    QTest::keyClicks(counted, QStringLiteral("60000"));
    // The difference is counted minus expected, so it is negative when the till is short.
    const double difference = 60000 - figures.expectedCash;
    EXPECT_EQ(close->findChild<QLabel*>(QStringLiteral("differenceValue"))->text(),
              formatClp(difference));
    // Screenshots are saved only when TARVO_SHOTS_DIR is set. The short wait lets the dialog paint
    // before it is grabbed.
    if (const QString shots = qEnvironmentVariable("TARVO_SHOTS_DIR"); !shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(30);
        close->grab().save(QDir(shots).filePath(QStringLiteral("close_dialog_sandbox.png")));
    }
    QTest::mouseClick(
        close->findChild<QAbstractButton*>(QStringLiteral("cashRegisterCloseSubmitButton")),
        Qt::LeftButton);
    awaitTask(std::move(closing));
    ASSERT_EQ(host.notices.size(), 2u);
    EXPECT_EQ(host.notices[1].text, text::kClosedAndPrinted);
    EXPECT_FALSE(till->cashRegister());
    ASSERT_TRUE(till->summary());
    EXPECT_EQ(till->summary()->totalSales, 2);
    // The server's own context confirms the register is closed, independent of what the till
    // believes.
    EXPECT_EQ(get("api/v1/pos/context").data()["cash_register"]["is_open"], false);

    // The report as the emulator printed it.
    const QString preview =
        QString::fromUtf8(readFile(emulatorFile(QStringLiteral("last_voucher.txt"))));
    // The text preview must begin with the report heading and the session id.
    EXPECT_TRUE(preview.startsWith(QStringLiteral("CIERRE DE CAJA\nNRO: %1\n").arg(figures.id)))
        << preview.toStdString();
    const QStringList lines =
        decodeEscPos(readFile(emulatorFile(QStringLiteral("last_voucher.bin")))).textLines();
    // Each report line is padded to 48 characters, with the label on the left and the amount
    // right-aligned. For example, the 14-character "MONTO APERTURA" with a 6-character amount gets
    // 28 spaces.
    const auto line = [](const char* label, double amount) {
        const QString name = QString::fromLatin1(label);
        const QString value = reportAmount(amount);
        return name + QString(48 - name.size() - value.size(), QLatin1Char(' ')) + value;
    };
    for (const QString& expected : {
             line("MONTO APERTURA", 50000),
             line("EFECTIVO EMITIDO", figures.grossCash),
             line("DEBITO EMITIDO", figures.grossDebit),
             line("VENTAS EMITIDAS", figures.totalGrossSales),
             line("I.V.A.", figures.salesTaxTotal),
             line("ESPERADO EN CAJA", figures.expectedCash),
             line("TOTAL CONTADO", 60000),
             line("DIFERENCIA", difference),
             QStringLiteral("CAJERO            : ") + figures.cashierName,
             QStringLiteral("Caja cerrada correctamente"),
         }) {
        EXPECT_TRUE(lines.contains(expected)) << expected.toStdString();
    }
    // The picture of the job is written after the text and binary files, so the test waits for it
    // before checking.
    waitForEmulatorPictures();
    EXPECT_TRUE(QFile::exists(emulatorFile(QStringLiteral("last_voucher.png"))));
    if (const QString shots = qEnvironmentVariable("TARVO_SHOTS_DIR"); !shots.isEmpty()) {
        QFile::remove(QDir(shots).filePath(QStringLiteral("closing_report_paper.png")));
        QFile::copy(emulatorFile(QStringLiteral("last_voucher.png")),
                    QDir(shots).filePath(QStringLiteral("closing_report_paper.png")));
    }
}

// A closing sent again after its reply was lost closes the register once, and the report prints.
TEST_F(CashRegisterSandboxTest, AClosingRetriedAfterALostReplyClosesOnce) {
    // The register is opened directly through the sandbox API, bypassing the flow, so this test
    // covers only the closing state.
    const Reply opened =
        post("api/v1/cash-register/open",
             Json{{"warehouse_id", 1}, {"opening_amount", 10000.0}, {"client_uuid", "e2e-open"}});
    ASSERT_EQ(opened.status, 201) << opened.body;
    // The 500 ms timeout is shorter than the 900 ms latency set below, so the first submit times
    // out while the server still records the closing.
    const TarvoApi api(QString::fromStdString(server->baseUrl()), QString::fromStdString(token),
                       TarvoApiOptions{std::chrono::milliseconds(500)});
    const CashRegisterSession session = *awaitTask(api.fetchRestaurantContext()).cashRegister;
    VoucherPrinter printer(preferences, Clock::system());
    CashRegisterCloseState state(api, &printer, session);
    int closed = 0;
    QObject::connect(&state, &CashRegisterCloseState::closed, [&closed] { ++closed; });

    // The server records the closing but its reply comes too late for the client.
    sandbox::Faults slow;
    slow.latencyMs = 900;
    server->setFaults(slow);
    awaitTask(state.submit());
    ASSERT_TRUE(state.error());
    EXPECT_EQ(closed, 0);
    // Polls until the server shows the register closed, which confirms the first submit was
    // recorded even though the client saw an error.
    ASSERT_TRUE(settle(
        [&] { return get("api/v1/pos/context").data()["cash_register"]["is_open"] == false; }));

    // With the faults cleared, the resubmit must report exactly one closing and no error, and the
    // report must be printed.
    server->setFaults(sandbox::Faults{});
    awaitTask(state.submit());
    EXPECT_EQ(closed, 1) << (state.error() ? state.error()->toStdString() : std::string());
    EXPECT_FALSE(state.error());
    EXPECT_TRUE(QFile::exists(emulatorFile(QStringLiteral("last_voucher.bin"))));
}

}  // namespace
}  // namespace tarvo::testing
