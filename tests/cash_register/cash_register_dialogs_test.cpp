// The two dialogs through their real widgets, offscreen: keypad, field and buttons found by
// object name, the busy look while a request runs, and the dialogs' end as the flow sees it.

#include "cash_register/amount_field.h"
#include "cash_register/cash_register_close_dialog.h"
#include "cash_register/cash_register_open_dialog.h"
#include "cash_register/cash_register_widget_dialogs.h"
#include "cash_register_test_support.h"
#include "platform/clock.h"
#include "printing/voucher_printer.h"
#include "support/fake_account_server.h"
#include "support/recording_printer_backend.h"
#include "support/wait_for.h"
#include "ui/busy_button.h"
#include "ui/error_banner.h"
#include "ui/theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;

// Pictures of the dialogs go to the folder named by TARVO_SHOTS_DIR, when it is set.
void saveShot(QWidget* widget, const QString& name) {
    // With the variable unset no pictures are written, so ordinary runs leave no files.
    const QString folder = qEnvironmentVariable("TARVO_SHOTS_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(folder);
    QTest::qWait(30);  // pending layout and focus changes first
    // QPixmap::save picks the image format from the file name's suffix.
    widget->grab().save(QDir(folder).filePath(name));
}

// A missing child records a non-fatal failure and still returns null, so callers that dereference
// the result must ASSERT on it first.
template <typename T>
T* child(QWidget* parent, const char* name) {
    T* found = parent->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

// Does nothing if the button is missing, since child has already reported it.
void click(QWidget* parent, const char* name) {
    auto* button = child<QAbstractButton>(parent, name);
    if (button != nullptr) QTest::mouseClick(button, Qt::LeftButton);
}

// Runs the event loop until the condition holds (or a generous limit passes).
template <typename Condition>
bool settle(Condition condition) {
    // 400 waits of 10 ms cap the wait near four seconds. The final check is returned so callers
    // can ASSERT on it.
    for (int i = 0; i < 400 && !condition(); ++i) QTest::qWait(10);
    return condition();
}

// Each test gets a fake account server, an API client pointed at it, a voucher printer over a
// recording backend, and a 1280 x 800 widget that parents the dialogs.
class DialogTest : public ::testing::Test {
protected:
    // Applied once for the suite, so every test builds its widgets under the same theme.
    static void SetUpTestSuite() { ui::applyTheme(); }

    DialogTest() {
        auto recording = std::make_unique<testing::RecordingPrinterBackend>();
        // The raw pointer is taken before ownership moves into VoucherPrinter; it stays usable
        // while printer lives.
        backend = recording.get();
        printer = std::make_unique<VoucherPrinter>(std::move(recording), Clock::system());
        screen.resize(1280, 800);
    }

    CashRegisterSession session() const {
        // The closing test expects these figures to show as $50.000 opening and $82.500 expected
        // cash, which is 50000 + 32500.
        return CashRegisterSession::fromJson(testing::sessionJson(12, 50000, 32500, 82500));
    }

    // server is declared before api because api's initialiser reads server.accountUrl().
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok")};
    testing::RecordingPrinterBackend* backend;
    std::unique_ptr<VoucherPrinter> printer;
    // Declared last, screen is destroyed first, so dialogs parented to it go before the printer
    // and server they use.
    QWidget screen;
};

TEST_F(DialogTest, OpeningDialogTakesTheAmountFromItsKeypadAndShowsRefusals) {
    // The first open is refused with 422 after 150 ms, leaving time to check the busy state. The
    // second attempt succeeds.
    server.on(
        "POST", "cash-register/open",
        std::vector<FakeResponse>{
            FakeResponse::json(
                {{"success", false}, {"message", "Ya hay una caja abierta en este almacen."}}, 422)
                .delayed(150ms),
            FakeResponse::json({{"success", true}, {"data", {{"id", 4}}}})});
    CashRegisterOpenDialog dialog(api, 3, QStringLiteral("Local Centro"), &screen);
    dialog.show();
    QLineEdit* input = child<QLineEdit>(&dialog, "openingAmountInput");
    ASSERT_NE(input, nullptr);
    // Typing 5 onto the initial "0" replaces it, so 5,0,0,0,0 gives "50000" and not "050000".
    EXPECT_EQ(input->text(), QStringLiteral("0"));
    EXPECT_EQ(child<QLabel>(&dialog, "cashRegisterWarehouseLabel")->text(),
              QStringLiteral("Local Centro"));
    EXPECT_LE(dialog.width(), 460);
    saveShot(&dialog, QStringLiteral("open_dialog_start.png"));

    for (const char* key : {"keypadKey5", "keypadKey0", "keypadKey0", "keypadKey0", "keypadKey0"})
        click(&dialog, key);
    EXPECT_EQ(input->text(), QStringLiteral("50000"));
    // Backspace drops the last digit (50000 to 5000). The next key 0 restores 50000, the amount
    // sent at the end.
    click(&dialog, "keypadKeyBackspace");
    EXPECT_EQ(input->text(), QStringLiteral("5000"));
    click(&dialog, "keypadKey0");

    // Every key is a touch target of at least 44 x 44.
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        EXPECT_FALSE(button->objectName().isEmpty());
        EXPECT_GE(button->height(), 44) << button->objectName().toStdString();
        EXPECT_GE(button->width(), 44) << button->objectName().toStdString();
    }

    // The reply is delayed, so the checks that follow see the dialog mid-request.
    click(&dialog, "cashRegisterOpenSubmitButton");
    auto* submit = child<ui::BusyButton>(&dialog, "cashRegisterOpenSubmitButton");
    EXPECT_TRUE(submit->isBusy());
    EXPECT_EQ(submit->text(), QStringLiteral("Abriendo..."));
    EXPECT_FALSE(child<QPushButton>(&dialog, "keypadKey7")->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&dialog, "cashRegisterOpenBackButton")->isEnabled());
    EXPECT_FALSE(child<QToolButton>(&dialog, "cashRegisterDialogCloseButton")->isEnabled());
    saveShot(&dialog, QStringLiteral("open_dialog_submitting.png"));
    QTest::keyClick(&dialog, Qt::Key_Escape);  // no way out while the request runs
    EXPECT_TRUE(dialog.isVisible());

    auto* banner = child<ui::ErrorBanner>(&dialog, "errorBanner");
    // The banner appears when the 422 reply lands, and the submit button leaves its busy state.
    ASSERT_TRUE(settle([&] { return banner->isVisible(); }));
    EXPECT_EQ(banner->message(), QStringLiteral("Ya hay una caja abierta en este almacen."));
    EXPECT_FALSE(submit->isBusy());
    saveShot(&dialog, QStringLiteral("open_dialog_refused.png"));

    // This second attempt gets the success response, so the dialog accepts and closes.
    click(&dialog, "cashRegisterOpenSubmitButton");
    ASSERT_TRUE(settle([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The amount goes out as a JSON floating-point number, which dumps as "50000.0".
    EXPECT_EQ(server.lastRequest().json()["opening_amount"].dump(), "50000.0");
}

TEST_F(DialogTest, OpeningDialogRefusesAnEmptyAmountAndLeavesWithVolver) {
    CashRegisterOpenDialog dialog(api, 3, QStringLiteral("Local Centro"), &screen);
    dialog.show();
    QLineEdit* input = child<QLineEdit>(&dialog, "openingAmountInput");
    input->setFocus();
    input->selectAll();
    QTest::keyClick(input, Qt::Key_Backspace);
    EXPECT_TRUE(input->text().isEmpty());
    // Return on an empty field shows the banner and sends nothing.
    QTest::keyClick(input, Qt::Key_Return);
    auto* banner = child<ui::ErrorBanner>(&dialog, "errorBanner");
    EXPECT_TRUE(banner->isVisible());
    EXPECT_EQ(banner->message(), QStringLiteral("Ingresa un monto de apertura valido."));
    EXPECT_TRUE(server.requests().empty());
    QTest::keyClicks(input, QStringLiteral("12a3"));  // digits only
    EXPECT_EQ(input->text(), QStringLiteral("123"));
    // Typing again hides the banner.
    EXPECT_FALSE(banner->isVisible());

    click(&dialog, "cashRegisterOpenBackButton");
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(DialogTest, ClosingDialogShowsTheFiguresAndTheDifferenceAsTheCountIsTyped) {
    server.on("POST", "cash-register/close",
              FakeResponse::json({{"success", true}, {"data", {{"id", 12}}}}).delayed(150ms));
    CashRegisterCloseDialog dialog(api, printer.get(), session(), &screen);
    dialog.show();
    EXPECT_LE(dialog.width(), 620);
    EXPECT_LE(dialog.height(), 760);
    EXPECT_EQ(child<QLabel>(&dialog, "closeSummary_cashier")->text(),
              QStringLiteral("Camila Rojas"));
    EXPECT_EQ(child<QLabel>(&dialog, "closeSummary_openingAmount")->text(),
              QStringLiteral("$50.000"));
    EXPECT_EQ(child<QLabel>(&dialog, "closeSummary_grossDebit")->text(), QStringLiteral("$12.000"));
    EXPECT_EQ(child<QLabel>(&dialog, "closeSummary_expectedCash")->text(),
              QStringLiteral("$82.500"));
    QLineEdit* counted = child<QLineEdit>(&dialog, "countedAmountInput");
    QLabel* difference = child<QLabel>(&dialog, "differenceValue");
    // The count starts at the expected cash, so the difference starts at $0.
    EXPECT_EQ(counted->text(), QStringLiteral("82500"));
    EXPECT_EQ(difference->text(), QStringLiteral("$0"));

    counted->setFocus();
    counted->selectAll();
    QTest::keyClicks(counted, QStringLiteral("82000"));
    // selectAll makes the typing replace the field: 82000 - 82500 = -500.
    EXPECT_EQ(difference->text(), QStringLiteral("-$500"));
    counted->selectAll();
    QTest::keyClick(counted, Qt::Key_Backspace);
    // With the field empty the difference reads -$82.501, one below the -$82.500 a zero count
    // would give.
    EXPECT_EQ(difference->text(), QStringLiteral("-$82.501"));
    QTest::keyClick(counted, Qt::Key_Return);
    auto* banner = child<ui::ErrorBanner>(&dialog, "errorBanner");
    EXPECT_EQ(banner->message(), QStringLiteral("Ingresa el total contado en caja."));
    EXPECT_TRUE(banner->isVisible());
    saveShot(&dialog, QStringLiteral("close_dialog_count_missing.png"));

    // The field is empty after the Return, so typing 83000 gives 83000 - 82500 = +$500.
    QTest::keyClicks(counted, QStringLiteral("83000"));
    EXPECT_EQ(difference->text(), QStringLiteral("$500"));
    QTest::keyClicks(child<QPlainTextEdit>(&dialog, "closingNotesInput"),
                     QStringLiteral("Sobran 500"));
    EXPECT_FALSE(banner->isVisible());
    saveShot(&dialog, QStringLiteral("close_dialog_counted.png"));

    click(&dialog, "cashRegisterCloseSubmitButton");
    auto* submit = child<ui::BusyButton>(&dialog, "cashRegisterCloseSubmitButton");
    EXPECT_EQ(submit->text(), QStringLiteral("Cerrando..."));
    EXPECT_FALSE(child<QPushButton>(&dialog, "cashRegisterCloseBackButton")->isEnabled());
    // reject() is ignored while the request runs, so the dialog stays up.
    dialog.reject();
    EXPECT_TRUE(dialog.isVisible());
    saveShot(&dialog, QStringLiteral("close_dialog_submitting.png"));

    // After the 150 ms reply the dialog accepts, reports an outcome without a print error, and the
    // backend records one print job.
    ASSERT_TRUE(settle([&] { return !dialog.isVisible(); }));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(dialog.outcome());
    EXPECT_FALSE(dialog.outcome()->printError);
    const Json body = server.lastRequest().json();
    EXPECT_EQ(body["counted_amount"].dump(), "83000.0");
    EXPECT_EQ(body["notes"], "Sobran 500");
    EXPECT_EQ(backend->jobs().size(), 1u);
}

// Documents the server refused do not stop the closing; the dialog names them above the figures.
TEST_F(DialogTest, ClosingDialogNamesTheRefusedDocuments) {
    // With no refused documents the notice label is never created.
    CashRegisterCloseDialog plain(api, printer.get(), session(), &screen);
    EXPECT_EQ(plain.findChild<QLabel*>(QStringLiteral("refusedDocumentsNotice")), nullptr);

    // With voucher_type "comprobante" a sale is labelled "Venta - Comprobante", and a quotation is
    // labelled "Cotizacion". The reference is OFF- or COT-OFF- plus the uuid's first segment, so
    // "7e1f0c22-bbbb" becomes "OFF-7e1f0c22".
    const auto refusedDocument = [](const char* uuid, const char* type, double price) {
        RefusedDocument document;
        document.item.type = QString::fromLatin1(type);
        document.item.clientUuid = QString::fromLatin1(uuid);
        document.item.payload = Json{{"voucher_type", "comprobante"}};
        document.total = price;
        document.reason = QStringLiteral("Producto inactivo.");
        return document;
    };
    std::vector<RefusedDocument> refused = {refusedDocument("7e1f0c22-bbbb", "sale", 3500),
                                            refusedDocument("91d0e4aa-cccc", "quotation", 1990)};
    CashRegisterCloseDialog dialog(api, printer.get(), session(), &screen, refused);
    dialog.show();
    const QString expected = QStringLiteral(
        "Hay 2 documentos rechazados por el servidor sin registrar: Venta - Comprobante $3.500 "
        "(OFF-7e1f0c22), Cotizacion $1.990 (COT-OFF-91d0e4aa). No estan en las cifras de esta "
        "caja; revisalos en Rechazados.");
    EXPECT_EQ(child<QLabel>(&dialog, "refusedDocumentsNotice")->text(), expected);
    EXPECT_TRUE(child<QLabel>(&dialog, "refusedDocumentsNotice")->isVisible());
    // Refused documents do not block the closing.
    EXPECT_TRUE(child<QPushButton>(&dialog, "cashRegisterCloseSubmitButton")->isEnabled());
    EXPECT_LE(dialog.height(), 760);
    saveShot(&dialog, QStringLiteral("close_dialog_refused.png"));

    // One document switches the notice to singular wording.
    refused.resize(1);
    EXPECT_EQ(refusedDocumentsCloseNotice(refused),
              QStringLiteral("Hay 1 documento rechazado por el servidor sin registrar: Venta - "
                             "Comprobante $3.500 (OFF-7e1f0c22). No estan en las cifras de esta "
                             "caja; revisalos en Rechazados."));
    // With seven documents the notice names some of them and ends " y 2 mas.", so five are listed.
    refused.assign(7, refusedDocument("7e1f0c22-bbbb", "sale", 100));
    EXPECT_TRUE(refusedDocumentsCloseNotice(refused).contains(QStringLiteral(" y 2 mas. ")));
}

// CashRegisterWidgetDialogs turns how each dialog ends into the result of its task: false, an
// ApiException, or no outcome.
TEST_F(DialogTest, TheShownDialogsEndAsTheFlowExpects) {
    server.on("POST", "cash-register/open",
              FakeResponse::json({{"message", "Unauthenticated."}}, 401));
    CashRegisterWidgetDialogs dialogs(&screen);
    screen.show();

    // Left with "Volver": false, and the dialog is gone afterwards.
    QCoro::Task<bool> left = dialogs.openCashRegisterDialog(api, 3, QStringLiteral("Local Centro"));
    // The dialog can be found right after the call, so it is already shown before the task is
    // awaited.
    auto* open = screen.findChild<CashRegisterOpenDialog*>();
    ASSERT_NE(open, nullptr);
    EXPECT_TRUE(open->isVisible());
    click(open, "cashRegisterOpenBackButton");
    EXPECT_FALSE(awaitTask(std::move(left)));

    // A rejected session comes back as the ApiException, for the flow to log out.
    QCoro::Task<bool> rejected =
        dialogs.openCashRegisterDialog(api, 3, QStringLiteral("Local Centro"));
    // Waiting for exactly one open dialog shows the first one has been removed and the new one is
    // up.
    ASSERT_TRUE(settle([&] { return screen.findChildren<CashRegisterOpenDialog*>().size() == 1; }));
    open = screen.findChild<CashRegisterOpenDialog*>();
    click(open, "cashRegisterOpenSubmitButton");
    // The 401 reply reaches the caller as an ApiException thrown from the awaited task, not as
    // false.
    try {
        awaitTask(std::move(rejected));
        ADD_FAILURE() << "a rejected session ended as a plain answer";
    } catch (const ApiException& exception) {
        EXPECT_EQ(exception.statusCode(), 401);
    }

    // Left with the register still open: none.
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> leftOpen =
        dialogs.closeCashRegisterDialog(api, printer.get(), session());
    ASSERT_TRUE(
        settle([&] { return screen.findChildren<CashRegisterCloseDialog*>().size() == 1; }));
    // Leaving through the close button gives nullopt.
    click(screen.findChild<CashRegisterCloseDialog*>(), "cashRegisterDialogCloseButton");
    EXPECT_FALSE(awaitTask(std::move(leftOpen)));
}

TEST_F(DialogTest, TheScreenMayGoWhileTheClosingRequestRuns) {
    server.on("POST", "cash-register/close",
              FakeResponse::json({{"success", true}, {"data", {{"id", 12}}}}).delayed(200ms));
    // Allocated with new because the test deletes it while the close request is still running.
    auto* doomedScreen = new QWidget;
    doomedScreen->show();
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> shown =
        showCashRegisterCloseDialog(doomedScreen, api, printer.get(), session());
    auto* dialog = doomedScreen->findChild<CashRegisterCloseDialog*>();
    ASSERT_NE(dialog, nullptr);
    click(dialog, "cashRegisterCloseSubmitButton");
    // Deleting the screen takes the dialog with it, and the task then ends with no outcome.
    delete doomedScreen;
    EXPECT_FALSE(awaitTask(std::move(shown)));
    QTest::qWait(300);  // the reply arrives after the dialog is gone: nothing is printed
    EXPECT_TRUE(backend->jobs().empty());
    // Exactly one close request was sent, even though the dialog vanished before its reply.
    EXPECT_EQ(server.requestsTo("POST", "cash-register/close").size(), 1u);
}

}  // namespace
}  // namespace tarvo
