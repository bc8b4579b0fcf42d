// The till at the three window sizes a shop runs it at: a cashier and a waiter walk through every
// screen and dialog of the real window (widgets found by object name, reached by mouse and key
// events) against the in-process sandbox, and at every stop the window is checked for what a
// finger and an eye need. Each stop's picture is written for people reviewing the screens.

#include "layout_check.h"
#include "platform/preferences_store.h"
#include "restaurant/restaurant_order_lines_model.h"
#include "sandbox_fixture.h"
#include "shell/tarvo_pos_app.h"
#include "window_driver.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>

namespace tarvo::testing {
namespace {

// The preference keys for the receipt and kitchen printers. startApp writes kEmulator under both
// before the window is built, so every print the walk causes goes to the ESC/POS emulator.
const QString kPrinterKey = QStringLiteral("tarvopos_restaurante_windows_printer_name");
const QString kKitchenPrinterKey = QStringLiteral("tarvopos_restaurante_kitchen_printer_name");
const QString kEmulator = QStringLiteral("emulator:escpos-80mm");

// Computed once per process and shared by all three window sizes, which each get their own
// subfolder. TARVO_LAYOUT_SHOTS chooses the root. Without it, a temporary folder is used, and its
// path is printed so people can find the pictures.
QString picturesFolder() {
    static const QString folder = [] {
        QString chosen = qEnvironmentVariable("TARVO_LAYOUT_SHOTS");
        if (chosen.isEmpty()) {
            // Static so the folder object lives as long as the process. Auto-removal is switched
            // off so the pictures are still there after the tests exit.
            static QTemporaryDir temporary;
            temporary.setAutoRemove(false);
            chosen = temporary.path();
        }
        std::printf("layout pictures: %s\n", qPrintable(chosen));
        return chosen;
    }();
    return folder;
}

// One instance per window size. Each instance starts the sandbox, opens the real window at
// GetParam() and walks it, checking layout and keeping a picture at every stop.
class LayoutWalkTest : public SandboxFixture, public ::testing::WithParamInterface<QSize> {
protected:
    // start() brings up the sandbox before anything else. TMPDIR is pointed at this test's own
    // temporary folder so temporary files the till makes land there, and the old value is kept for
    // TearDown.
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
        _savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", _temp.path().toLocal8Bit());
        const QSize size = GetParam();
        // For QSize(1366, 768) the pictures go to "<root>/1366x768".
        _folder = QDir(picturesFolder())
                      .filePath(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()));
        QDir().mkpath(_folder);
    }

    // The window is destroyed first, before the sandbox fixture's own teardown runs.
    void TearDown() override {
        _app.reset();
        // An empty saved value, whether TMPDIR was unset or empty, ends with TMPDIR unset.
        if (_savedTemp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _savedTemp);
        }
        SandboxFixture::TearDown();
    }

    // The preferences file lives in the test's temporary folder.
    void startApp() {
        const QString file = QDir(_temp.path()).filePath(QStringLiteral("preferences.sqlite3"));
        {
            // Scoped so this store is destroyed, with both printer choices set, before the app
            // opens its own store on the same file.
            PreferencesStore preferences(file);
            preferences.setValue(kPrinterKey, kEmulator);
            preferences.setValue(kKitchenPrinterKey, kEmulator);
        }
        _app = std::make_unique<TarvoPosApp>(std::make_unique<PreferencesStore>(file),
                                             Clock::system());
        // Placed at the origin at exactly the parameter size. layoutProblems checks against the
        // same size, so a window that grows past it is reported.
        _app->setGeometry(QRect(QPoint(0, 0), GetParam()));
        _app->show();
        _app->start();
        // The driver is made only after the window is shown and started, over the same window.
        _driver = std::make_unique<WindowDriver>(_app.get());
    }

    // A stop: the window as it is now must hold everything; its picture is kept.
    void check(const QString& stop) {
        // Layouts settle over a few turns of the event loop.
        QTest::qWait(150);
        // Stops are numbered in walk order and zero-padded to two digits, so the pictures sort by
        // name. The third stop, "login", would give "03_login.png". From the hundredth stop on,
        // the number has three digits.
        ++_stop;
        const QString name =
            QStringLiteral("%1_%2.png").arg(_stop, 2, 10, QLatin1Char('0')).arg(stop);
        // The picture is saved before the problems are looked at, so a failing stop still leaves
        // its picture. EXPECT rather than ASSERT lets the walk go on past a bad stop.
        windowPicture(_app.get()).save(QDir(_folder).filePath(name));
        const QStringList problems = layoutProblems(_app.get(), GetParam());
        EXPECT_TRUE(problems.isEmpty())
            << "at \"" << stop.toStdString() << "\" (" << GetParam().width() << "x"
            << GetParam().height() << "):\n  "
            << problems.join(QStringLiteral("\n  ")).toStdString();
    }

    // Opens the menu of the tool button, checks the window with it open, and closes it.
    void checkMenu(const QString& buttonName, const QString& stop) {
        // The check has to happen while the menu is open. A timer firing every 20 ms does it: once
        // the active popup is a QMenu, it stops itself so the check runs only once, checks,
        // records that, and closes the menu. The test then waits up to 5000 ms for that to have
        // happened.
        auto* button = _driver->visible<QToolButton>(buttonName);
        bool checked = false;
        QTimer picker;
        picker.setInterval(20);
        QObject::connect(&picker, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            // No popup yet means the menu has not opened. The timer keeps firing until it does.
            if (menu == nullptr) return;
            picker.stop();
            check(stop);
            checked = true;
            // Closing the menu ends the stop, so the click and the wait below can return.
            menu->close();
        });
        picker.start();
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        EXPECT_TRUE(QTest::qWaitFor([&] { return checked; }, 5000));
        // The second expectation repeats the first only to name the button whose menu never
        // opened.
        EXPECT_TRUE(checked) << "the menu of " << buttonName.toStdString() << " never opened";
    }

    // A tap on the window's corner, outside any dialog's card.
    void tapOutside(QWidget* dialog) {
        // (4, 4) is in the dialog's own coordinates. This only lands outside the card when the
        // dialog covers the window and its card is away from that corner.
        QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(4, 4));
    }

    // Clicks one of the delegate's drawn controls on a line. It first waits until the model has
    // more than `row` rows, for example at least one row for row 0.
    void clickLineControl(const QString& viewName, int row,
                          RestaurantOrderLineDelegate::Control control) {
        auto* view = _driver->visible<QAbstractItemView>(viewName);
        _driver->waitUntil([&] { return view->model()->rowCount() > row; },
                           QStringLiteral("row %1 of %2").arg(row).arg(viewName));
        auto* delegate = qobject_cast<RestaurantOrderLineDelegate*>(view->itemDelegate());
        ASSERT_NE(delegate, nullptr);
        // The control's rectangle comes from the delegate for this row's visual rectangle. The
        // click therefore lands where the delegate draws the control, in viewport coordinates.
        const QRect line = view->visualRect(view->model()->index(row, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          delegate->controlRect(line, control).center());
    }

    // walkTables starts from where walkCounter leaves the till: logged in, with the register open.
    void walkCounter();
    void walkTables();

    QTemporaryDir _temp;
    QByteArray _savedTemp;
    QString _folder;
    // Shared by check and the failure picture, so the failure picture is numbered after the last
    // stop.
    int _stop = 0;
    std::unique_ptr<TarvoPosApp> _app;
    std::unique_ptr<WindowDriver> _driver;
};

// The counter walk: login, the empty counter, a cart of three, every voucher and payment pairing
// at checkout, a cash sale that first opens the register, then each dialog reached from the
// counter.
void LayoutWalkTest::walkCounter() {
    WindowDriver& ui = *_driver;
    ui.visible(QStringLiteral("loginButton"));
    check(QStringLiteral("login"));
    ui.type(QStringLiteral("urlInput"), QString::fromStdString(server->baseUrl()));
    ui.type(QStringLiteral("emailInput"), QString::fromStdString(options.demoEmail));
    ui.type(QStringLiteral("passwordInput"), QString::fromStdString(options.demoPassword));
    ui.click(QStringLiteral("loginButton"));
    // Today's sales showing "0" is taken as the sign that login finished and the counter loaded.
    ui.waitForText(QStringLiteral("metricSalesToday"), QStringLiteral("0"));
    ui.visible(QStringLiteral("productList"));
    check(QStringLiteral("counter"));
    checkMenu(QStringLiteral("accountButton"), QStringLiteral("account_menu"));

    // Rows 0, 1 and 2 of the product list, expected to show as "3 items" in the cart.
    for (int row = 0; row < 3; ++row) ui.clickRow(QStringLiteral("productList"), row);
    ui.waitUntil([&] { return ui.textOf(QStringLiteral("cartLineCount")) == "3 items"; },
                 QStringLiteral("three lines in the cart"));
    check(QStringLiteral("counter_cart"));

    ui.click(QStringLiteral("continueButton"));
    ui.visible(QStringLiteral("checkoutPanel"));
    // Three documents times four payment methods gives twelve stops, named like
    // "checkout_boleta_efectivo".
    for (const char* document : {"comprobante", "boleta", "factura"}) {
        ui.click(QStringLiteral("voucherTile_") + QLatin1String(document));
        for (const char* method :
             {"efectivo", "tarjeta_debito", "tarjeta_credito", "transferencia"}) {
            ui.click(QStringLiteral("paymentTile_") + QLatin1String(method));
            check(QStringLiteral("checkout_%1_%2")
                      .arg(QLatin1String(document), QLatin1String(method)));
        }
    }
    // The loop ends on factura with transfer. The sale is made as a boleta in cash instead, with
    // 20000 received.
    ui.click(QStringLiteral("voucherTile_boleta"));
    ui.click(QStringLiteral("paymentTile_efectivo"));
    ui.type(QStringLiteral("cashReceivedInput"), QStringLiteral("20000"));

    // The register is closed: a cash sale asks first, and "Abrir caja" opens it.
    ui.click(QStringLiteral("completeSaleButton"));
    ui.visible(QStringLiteral("closedRegisterDialog"));
    check(QStringLiteral("closed_register_prompt"));
    ui.click(QStringLiteral("closedRegisterOpenButton"));
    ui.visible(QStringLiteral("cashRegisterOpenDialog"));
    check(QStringLiteral("register_open"));
    // The register opens with 50000, after which the waiting cash sale is recorded and today's
    // sales reach "1".
    ui.type(QStringLiteral("openingAmountInput"), QStringLiteral("50000"));
    ui.click(QStringLiteral("cashRegisterOpenSubmitButton"));
    ui.gone(QStringLiteral("cashRegisterOpenDialog"));
    ui.waitUntil([&] { return ui.textOf(QStringLiteral("metricSalesToday")) == "1"; },
                 QStringLiteral("the sale recorded"));
    ui.visible(QStringLiteral("lastChangeAmount"));
    check(QStringLiteral("counter_after_cash_sale"));

    // A product is put in the cart so the quotation screen has a line to show.
    ui.clickRow(QStringLiteral("productList"), 0);
    ui.click(QStringLiteral("quoteButton"));
    ui.visible(QStringLiteral("quotationPanel"));
    check(QStringLiteral("quotation"));
    ui.click(QStringLiteral("quoteBack"));

    ui.click(QStringLiteral("freeSaleButton"));
    ui.visible(QStringLiteral("freeSaleDialog"));
    check(QStringLiteral("free_sale"));
    ui.click(QStringLiteral("freeSaleCancel"));
    ui.gone(QStringLiteral("freeSaleDialog"));

    ui.click(QStringLiteral("salesButton"));
    ui.visible(QStringLiteral("salesList"));
    // Exactly one sale, the cash sale made above, must be listed.
    ui.waitUntil([&] { return ui.rowCount(QStringLiteral("salesList")) == 1; },
                 QStringLiteral("the sale listed"));
    check(QStringLiteral("sales_history"));
    ui.click(QStringLiteral("salesClose"));
    ui.gone(QStringLiteral("salesDialog"));

    ui.click(QStringLiteral("quotationsButton"));
    ui.visible(QStringLiteral("quotationsDialog"));
    check(QStringLiteral("quotations_history"));
    ui.click(QStringLiteral("quotationsClose"));
    ui.gone(QStringLiteral("quotationsDialog"));

    ui.click(QStringLiteral("printerButton"));
    ui.visible(QStringLiteral("printerContentPage"));
    check(QStringLiteral("printer"));
    // The kitchen printer's list: entries a finger can hit.
    auto* kitchen = ui.visible<QComboBox>(QStringLiteral("kitchenPrinterChoice"));
    // After the 100 ms wait lets the popup lay out its rows, each row's height must be at least
    // kTouchTarget. A failing row is named by its text.
    kitchen->showPopup();
    QTest::qWait(100);
    for (int row = 0; row < kitchen->count(); ++row) {
        EXPECT_GE(kitchen->view()->visualRect(kitchen->model()->index(row, 0)).height(),
                  kTouchTarget)
            << kitchen->itemText(row).toStdString();
    }
    // The popup is hidden before the dialog is closed.
    kitchen->hidePopup();
    ui.click(QStringLiteral("printerCloseButton"));
    ui.gone(QStringLiteral("printerDialog"));

    // The register is reached through the account menu. The walk leaves by the back button, not
    // the submit button.
    ui.chooseMenuEntry(QStringLiteral("accountButton"), QStringLiteral("cashRegisterAction"));
    ui.visible(QStringLiteral("cashRegisterCloseDialog"));
    check(QStringLiteral("register_close"));
    ui.click(QStringLiteral("cashRegisterCloseBackButton"));
    ui.gone(QStringLiteral("cashRegisterCloseDialog"));
}

// The tables walk: table 0 opened with three products, the table checkout and each of its options,
// both ways of splitting, then a second table to move, merge and free.
void LayoutWalkTest::walkTables() {
    WindowDriver& ui = *_driver;
    using Control = RestaurantOrderLineDelegate::Control;
    ui.click(QStringLiteral("openTablesButton"));
    ui.visible(QStringLiteral("tableGrid"));
    ui.clickRow(QStringLiteral("tableGrid"), 0);
    ui.visible(QStringLiteral("openTableButton"));
    check(QStringLiteral("tables_free_table"));
    ui.click(QStringLiteral("openTableButton"));
    ui.visible(QStringLiteral("orderPage"));
    // Each click waits for its own line (row + 1 lines) before the next one, so three clicks give
    // three lines.
    for (int row = 0; row < 3; ++row) {
        ui.clickRow(QStringLiteral("productList"), row);
        ui.waitUntil([&] { return ui.rowCount(QStringLiteral("orderLines")) == row + 1; },
                     QStringLiteral("line %1 on the table").arg(row + 1));
    }
    check(QStringLiteral("tables_order"));
    checkMenu(QStringLiteral("accountMenuButton"), QStringLiteral("tables_account_menu"));

    ui.click(QStringLiteral("payTableButton"));
    ui.visible(QStringLiteral("restaurantCheckoutView"));
    // Five payment options, including the combined one. Each option gives a stop such as
    // "table_checkout___combined__".
    for (const char* method :
         {"efectivo", "tarjeta_debito", "tarjeta_credito", "transferencia", "__combined__"}) {
        ui.click(QStringLiteral("paymentOptions_") + QLatin1String(method));
        check(QStringLiteral("table_checkout_%1").arg(QLatin1String(method)));
    }
    // Back to cash before choosing a custom tip.
    ui.click(QStringLiteral("paymentOptions_efectivo"));
    ui.click(QStringLiteral("tipOptions_custom"));
    check(QStringLiteral("table_checkout_custom_tip"));
    // Choosing factura brings up the invoice dialog, which is cancelled after its stop.
    ui.click(QStringLiteral("voucherTypeOptions_factura"));
    ui.visible(QStringLiteral("restaurantInvoiceDialog"));
    check(QStringLiteral("table_checkout_invoice_dialog"));
    ui.click(QStringLiteral("invoiceDialogCancelButton"));
    ui.gone(QStringLiteral("restaurantInvoiceDialog"));
    ui.click(QStringLiteral("backToTableButton"));

    ui.click(QStringLiteral("splitModeButton"));
    ui.visible(QStringLiteral("restaurantSplitView"));
    ui.click(QStringLiteral("splitByAmountTab"));
    ui.type(QStringLiteral("splitAmountField"), QStringLiteral("3000"));
    check(QStringLiteral("split_by_amount"));
    ui.click(QStringLiteral("splitByProductsTab"));
    ui.visible(QStringLiteral("splitLines"));
    clickLineControl(QStringLiteral("splitLines"), 0, Control::increase);
    check(QStringLiteral("split_by_products"));
    ui.click(QStringLiteral("splitContinueButton"));
    ui.visible(QStringLiteral("splitPaymentPanel"));
    check(QStringLiteral("split_by_products_payment"));
    ui.click(QStringLiteral("backToTableButton"));
    ui.visible(QStringLiteral("orderPage"));
    // A split must leave nothing behind that holds the window bigger.
    check(QStringLiteral("tables_after_split"));

    // A second open table, so there is a table to join.
    ui.clickRow(QStringLiteral("tableGrid"), 1);
    ui.click(QStringLiteral("openTableButton"));
    ui.visible(QStringLiteral("orderPage"));
    ui.clickRow(QStringLiteral("productList"), 0);
    ui.waitUntil([&] { return ui.rowCount(QStringLiteral("orderLines")) == 1; },
                 QStringLiteral("a line on the second table"));

    ui.click(QStringLiteral("moveTableButton"));
    QWidget* chooser = ui.visible(QStringLiteral("tableChooserDialog"));
    check(QStringLiteral("table_move"));
    // The move chooser is dismissed by tapping outside it, the merge chooser by its close button,
    // so both ways of leaving are walked.
    tapOutside(chooser);
    ui.gone(QStringLiteral("tableChooserDialog"));

    ui.click(QStringLiteral("mergeTableButton"));
    ui.visible(QStringLiteral("tableChooserDialog"));
    check(QStringLiteral("table_merge"));
    ui.click(QStringLiteral("closeChooserButton"));
    ui.gone(QStringLiteral("tableChooserDialog"));

    ui.click(QStringLiteral("freeTableButton"));
    QWidget* freeing = ui.visible(QStringLiteral("cancelTableDialog"));
    check(QStringLiteral("table_free"));
    // Choosing the "other" reason must bring up the field for writing one; the stop checks the
    // dialog with it shown.
    ui.click(QStringLiteral("cancelReasonOptions_other"));
    ui.visible(QStringLiteral("customReasonField"));
    check(QStringLiteral("table_free_other_reason"));
    tapOutside(freeing);
    ui.gone(QStringLiteral("cancelTableDialog"));

    ui.click(QStringLiteral("salesButton"));
    ui.visible(QStringLiteral("salesList"));
    check(QStringLiteral("tables_sales_history"));
    ui.click(QStringLiteral("salesClose"));
    ui.gone(QStringLiteral("salesDialog"));
}

TEST_P(LayoutWalkTest, EveryScreenAndDialogFitsTheWindow) {
    // The temporary folder holds the preferences file and TMPDIR, so the test cannot run without
    // it.
    ASSERT_TRUE(_temp.isValid());
    startApp();
    try {
        walkCounter();
        walkTables();
    } catch (const StepFailure& failure) {
        ++_stop;
        windowPicture(_app.get())
            .save(QDir(_folder).filePath(QStringLiteral("%1_failed.png").arg(_stop)));
        FAIL() << failure.what();
    }
}

// Three window sizes. The name generator turns QSize(1366, 768) into "At1366x768", which becomes
// the test's parameter suffix.
INSTANTIATE_TEST_SUITE_P(WindowSizes, LayoutWalkTest,
                         ::testing::Values(QSize(1024, 768), QSize(1366, 768), QSize(1920, 1080)),
                         [](const ::testing::TestParamInfo<QSize>& info) {
                             return "At" + std::to_string(info.param.width()) + "x" +
                                    std::to_string(info.param.height());
                         });

}  // namespace
}  // namespace tarvo::testing
