// Same sale, same key: the real window (driven by object names, mouse and keys only) works
// against the in-process sandbox through a proxy that lets the sandbox record a request and then
// loses its reply. After each retry the test counts the documents the sandbox holds under each
// client UUID (one per sale, whatever the cashier changed before retrying) and reads back what
// the emulator printer printed (the recorded document, with its stamp).

#include "core/value_helpers.h"
#include "platform/preferences_store.h"
#include "printing/escpos_emulator.h"
#include "printing/stamp_fixtures.h"
#include "reply_dropping_proxy.h"
#include "restaurant/restaurant_order_lines_model.h"
#include "retail/pos_screen_state.h"
#include "sandbox_fixture.h"
#include "shell/tarvo_pos_app.h"
#include "support/escpos_decoder.h"
#include "window_driver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractItemView>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace tarvo::testing {
namespace {

using Loss = ReplyDroppingProxy::Loss;

// The same printer preference keys as the layout walk, so every voucher and report goes to the
// emulator, whose output the test reads back.
const QString kPrinterKey = QStringLiteral("tarvopos_restaurante_windows_printer_name");
const QString kKitchenPrinterKey = QStringLiteral("tarvopos_restaurante_kitchen_printer_name");
const QString kEmulator = QStringLiteral("emulator:escpos-80mm");
// The counter's notice after a sale whose reply was lost. The test waits for it as the sign that
// the cashier saw the failure.
const QString kOnlyReceipt = QStringLiteral(
    "Sin internet solo se permite comprobante. Boleta y factura requieren conexion.");
// The banner text shown when a reply is lost. The table and split steps, and the closing dialog,
// wait for it.
const QString kNoConnection =
    QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline.");

// A named step. The name is only used in failure messages.
struct Step {
    const char* name;
    std::function<void()> run;
};

class LostRepliesTest : public SandboxFixture {
protected:
    // The stamp delay must be set before start() so the sandbox uses it. The proxy forwards to the
    // sandbox's port, and the window is later given the proxy's URL, so each request passes
    // through it.
    void SetUp() override {
        SandboxFixture::SetUp();
        options.stampDelay = std::chrono::milliseconds(200);
        start();
        proxy = std::make_unique<ReplyDroppingProxy>(server->port());
        _savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", _temp.path().toLocal8Bit());
    }

    // The window goes first, then the proxy, then TMPDIR is restored and the sandbox is stopped.
    void TearDown() override {
        _app.reset();
        proxy.reset();
        if (_savedTemp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _savedTemp);
        }
        SandboxFixture::TearDown();
    }

    // The window over the preferences file of this run; a second call is a restart of the
    // program: the same file, a new till and new screens.
    void startApp() {
        // Destroying any earlier window before writing the preferences means a restart never has
        // two windows over the same file.
        _app.reset();
        const QString file = QDir(_temp.path()).filePath(QStringLiteral("preferences.sqlite3"));
        {
            PreferencesStore preferences(file);
            preferences.setValue(kPrinterKey, kEmulator);
            preferences.setValue(kKitchenPrinterKey, kEmulator);
        }
        _app = std::make_unique<TarvoPosApp>(std::make_unique<PreferencesStore>(file),
                                             Clock::system());
        // A fixed 1366x768 window, since this test is about money, not layout.
        _app->resize(1366, 768);
        _app->show();
        _app->start();
        ui = std::make_unique<WindowDriver>(_app.get());
    }

    // Steps run in order. An exception becomes a fatal failure naming the step. FAIL returns from
    // runSteps, so no later step runs.
    void runSteps(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            try {
                step.run();
            } catch (const std::exception& failure) {
                FAIL() << "step \"" << step.name << "\": " << failure.what();
            }
            // HasFailure also catches non-fatal failures raised inside the step, and stops the run
            // there too.
            if (HasFailure()) FAIL() << "step \"" << step.name << "\" failed";
        }
    }

    // Throws StepFailure, ending the step's lambda at the failed check.
    static void expect(bool holds, const QString& what) {
        if (!holds) throw StepFailure(what);
    }

    // --- What the sandbox holds.
    Json documents(const std::string& kind) {
        // At most 100 documents come back, so counts stay meaningful only while the sandbox holds
        // fewer.
        const Reply reply = get("api/v1/" + kind + "?per_page=100");
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("the sandbox did not list"));
        return reply.data();
    }
    // The first entry of the listing, which this test takes as the newest sale.
    Json newestSale() {
        const Json sales = documents("sales");
        if (sales.empty()) throw StepFailure(QStringLiteral("no sale on the sandbox"));
        return sales.at(0);
    }
    // Client UUIDs the sandbox recorded documents under, by kind ("sale", "checkout",
    // "cash_close"), read from its own file.
    std::map<std::string, int> recordedUuids(const std::string& kind) {
        sqlite3* db = nullptr;
        std::map<std::string, int> seen;
        if (sqlite3_open_v2(options.databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            sqlite3_close(db);
            throw StepFailure(QStringLiteral("the sandbox's file cannot be read"));
        }
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db, "SELECT client_uuid FROM client_documents WHERE kind = ?", -1,
                           &select, nullptr);
        // SQLITE_TRANSIENT makes SQLite keep its own copy of the kind text.
        sqlite3_bind_text(select, 1, kind.c_str(), -1, SQLITE_TRANSIENT);
        while (sqlite3_step(select) == SQLITE_ROW) {
            ++seen[reinterpret_cast<const char*>(sqlite3_column_text(select, 0))];
        }
        sqlite3_finalize(select);
        sqlite3_close(db);
        return seen;
    }
    // Every UUID must have been recorded once, and the total is returned. {a: 1, b: 1} gives 2,
    // while {a: 2} throws.
    int recordedCount(const std::string& kind) {
        int count = 0;
        for (const auto& [uuid, times] : recordedUuids(kind)) {
            expect(times == 1, QStringLiteral("client UUID %1 recorded %2 times")
                                   .arg(QString::fromStdString(uuid))
                                   .arg(times));
            count += times;
        }
        return count;
    }
    Json table(int id) {
        const Reply reply = get("api/v1/dining-tables/" + std::to_string(id));
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("no table %1").arg(id));
        return reply.data();
    }

    // --- What was printed.
    QString emulatorFolder() const { return QDir::fromNativeSeparators(::tarvo::emulatorFolder()); }
    // Each job leaves a .bin file in the emulator's folder, besides last_voucher.bin, which is not
    // counted. Four .bin files including it mean three jobs.
    int printedJobs() const {
        const QDir folder(emulatorFolder());
        return static_cast<int>(folder.entryList({QStringLiteral("*.bin")}, QDir::Files).size()) -
               (QFile::exists(folder.filePath(QStringLiteral("last_voucher.bin"))) ? 1 : 0);
    }
    // Waits for at least `count` jobs. The message's "there are" figure is read once, when the
    // call is made.
    void waitForPrintedJobs(int count) {
        ui->waitUntil(
            [&] { return printedJobs() >= count; },
            QStringLiteral("%1 printed jobs (there are %2)").arg(count).arg(printedJobs()));
    }
    // Only the most recent job is decoded, from last_voucher.bin.
    DecodedEscPos lastPrinted() const {
        QFile file(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.bin")));
        if (!file.open(QIODevice::ReadOnly)) throw StepFailure(QStringLiteral("nothing printed"));
        return decodeEscPos(file.readAll());
    }
    QString printedText() const { return lastPrinted().textLines().join(QLatin1Char('\n')); }
    // The last job is the recorded sale's voucher: the cash received it was recorded with (not
    // what a retry said), and for a boleta its stamp read back from the PDF417.
    void expectPrintedVoucherOf(const Json& sale) {
        const Reply reply =
            get("api/v1/sales/" + std::to_string(sale.at("id").get<int>()) + "/voucher");
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("no voucher on the sandbox"));
        const Json& voucher = reply.data();
        const QString received =
            formatClp(voucher.at("payment").at("amount_received").get<double>());
        const DecodedEscPos printed = lastPrinted();
        bool receivedShown = false;
        for (const QString& line : printed.textLines()) {
            if (line.startsWith(QStringLiteral("RECIBIDO")) && line.trimmed().endsWith(received))
                receivedShown = true;
        }
        expect(receivedShown, QStringLiteral("the printed voucher does not show %1 received:\n%2")
                                  .arg(received, printedText()));
        // Without a dte object, as for a comprobante, only the amount received is checked.
        const Json dte = voucher.value("dte", Json());
        if (!dte.is_object()) return;
        const std::string ted = dte.value("timbre", "");
        // The first raster that decodes as PDF417 decides. Its bytes must equal the recorded
        // "timbre", and rasters after it are not looked at.
        for (const QImage& raster : printed.rasters()) {
            if (const std::optional<QByteArray> decoded = readPdf417(raster)) {
                expect(decoded->toStdString() == ted,
                       QStringLiteral("the printed PDF417 is not the recorded sale's stamp"));
                return;
            }
        }
        throw StepFailure(QStringLiteral("the printed voucher has no readable PDF417"));
    }

    // --- The counter.
    void addFromSearch(const QString& name) {
        // Return runs the search. Row 0 is clicked only once the first listed product's text
        // contains the name.
        ui->type(QStringLiteral("productSearchField"), name);
        ui->press(QStringLiteral("productSearchField"), Qt::Key_Return);
        ui->waitUntil(
            [&] {
                auto* list = ui->visible<QAbstractItemView>(QStringLiteral("productList"));
                return list->model()->rowCount() >= 1 &&
                       list->model()->index(0, 0).data().toString().contains(name);
            },
            QStringLiteral("\"%1\" listed first").arg(name));
        ui->clickRow(QStringLiteral("productList"), 0);
    }
    // A boleta in cash for one product whose reply is lost after the sandbox recorded it.
    Json boletaWithItsReplyLost(const QString& product) {
        addFromSearch(product);
        ui->click(QStringLiteral("continueButton"));
        ui->click(QStringLiteral("voucherTile_boleta"));
        ui->click(QStringLiteral("paymentTile_efectivo"));
        ui->type(QStringLiteral("cashReceivedInput"), QStringLiteral("5.000"));
        const std::size_t before = documents("sales").size();
        proxy->lose("POST", "/api/v1/sales");
        ui->click(QStringLiteral("completeSaleButton"));
        ui->waitForText(QStringLiteral("cartNoticeText"), kOnlyReceipt);
        expect(documents("sales").size() == before + 1,
               QStringLiteral("the sandbox did not record the sale whose reply was lost"));
        return newestSale();
    }
    // "COMPLETAR VENTA" again: the sandbox answers with `recorded`, nothing new is recorded,
    // the notice and the printed voucher are the recorded sale's.
    void retryGivesTheRecordedSale(const Json& recorded, const QString& recordedAs) {
        const std::size_t sales = documents("sales").size();
        const int jobs = printedJobs();
        ui->click(QStringLiteral("completeSaleButton"));
        const QString number = QString::fromStdString(recorded.value("voucher_number", ""));
        // With recordedAs empty the notice reads "Venta registrada <number>. Imprimiendo
        // comprobante...".
        ui->waitForText(QStringLiteral("cartNoticeText"),
                        QStringLiteral("Venta registrada ") + number + recordedAs +
                            QStringLiteral(". Imprimiendo comprobante..."));
        expect(documents("sales").size() == sales, QStringLiteral("the retry recorded a sale"));
        // operator[] gives 0 for a UUID the sandbox never recorded, so a missing sale fails here
        // too.
        expect(recordedUuids("sale")[recorded["client_uuid"]] == 1,
               QStringLiteral("the sale is not recorded once"));
        waitForPrintedJobs(jobs + 1);
        expectPrintedVoucherOf(recorded);
    }

    // --- The tables.
    void openTableWith(int row, int tableId, int products) {
        ui->clickRow(QStringLiteral("tableGrid"), row);
        ui->click(QStringLiteral("openTableButton"));
        ui->visible(QStringLiteral("orderPage"));
        for (int i = 0; i < products; ++i) {
            ui->clickRow(QStringLiteral("productList"), i);
            ui->waitUntil(
                [&] {
                    const Json order = table(tableId)["active_order"];
                    return order.is_object() && order["items"].size() == std::size_t(i + 1);
                },
                QStringLiteral("product %1 on the table").arg(i + 1));
        }
        ui->waitUntil([&] { return ui->rowCount(QStringLiteral("orderLines")) == products; },
                      QStringLiteral("the lines on the waiter's screen"));
    }
    // Waits until the status banner's text satisfies `holds`.
    void waitForBanner(const std::function<bool(const QString&)>& holds, const QString& what) {
        ui->waitUntil([&] { return holds(ui->textOf(QStringLiteral("statusBanner"))); }, what);
    }

    QTemporaryDir _temp;
    QByteArray _savedTemp;
    std::unique_ptr<ReplyDroppingProxy> proxy;
    std::unique_ptr<TarvoPosApp> _app;
    std::unique_ptr<WindowDriver> ui;
};

TEST_F(LostRepliesTest, EveryMoneyDocumentIsRecordedOnceWhateverTheRetry) {
    ASSERT_TRUE(_temp.isValid());
    startApp();
    // Holds the sale from the restart step, kept across the restart.
    std::map<std::string, Json> kept;

    runSteps({
        {"log in through the proxy and open the register",
         [&] {
             // The proxy's URL, not the sandbox's, so every request can be lost on demand.
             ui->type(QStringLiteral("urlInput"), QString::fromStdString(proxy->baseUrl()));
             ui->type(QStringLiteral("emailInput"), QString::fromStdString(options.demoEmail));
             ui->type(QStringLiteral("passwordInput"),
                      QString::fromStdString(options.demoPassword));
             ui->click(QStringLiteral("loginButton"));
             ui->visible(QStringLiteral("productList"));
             ui->chooseMenuEntry(QStringLiteral("accountButton"),
                                 QStringLiteral("cashRegisterAction"));
             ui->type(QStringLiteral("openingAmountInput"), QStringLiteral("50.000"));
             ui->click(QStringLiteral("cashRegisterOpenSubmitButton"));
             ui->waitForText(QStringLiteral("cartNoticeText"),
                             QStringLiteral("Caja abierta correctamente."));
         }},
        {"a boleta whose reply was lost, charged again as a comprobante",
         [&] {
             // Charged again as a comprobante, the retry still yields the sale recorded as a
             // boleta in cash, which the notice marks as already recorded.
             const Json recorded = boletaWithItsReplyLost(QStringLiteral("Cortado"));
             ui->click(QStringLiteral("voucherTile_comprobante"));
             retryGivesTheRecordedSale(
                 recorded, QStringLiteral(" como Boleta con Efectivo (ya estaba registrada)"));
         }},
        {"a boleta whose reply was lost, charged again by debit card",
         [&] {
             const Json recorded = boletaWithItsReplyLost(QStringLiteral("Cortado"));
             ui->click(QStringLiteral("paymentTile_tarjeta_debito"));
             retryGivesTheRecordedSale(
                 recorded, QStringLiteral(" como Boleta con Efectivo (ya estaba registrada)"));
         }},
        {"a boleta whose reply was lost, charged again with other cash received",
         [&] {
             // A different cash amount gets the plain notice, and the voucher must still show the
             // 5.000 recorded the first time, not 10.000.
             const Json recorded = boletaWithItsReplyLost(QStringLiteral("Cortado"));
             ui->type(QStringLiteral("cashReceivedInput"), QStringLiteral("10.000"));
             retryGivesTheRecordedSale(recorded, QString());
         }},
        {"a boleta whose reply was lost, charged again after a restart",
         [&] {
             kept["restart"] = boletaWithItsReplyLost(QStringLiteral("Capuccino"));
             // A second call is a restart over the same preferences file. The cart total of $2.900
             // shows the unsent sale's lines came back.
             startApp();
             // The same session comes back with the sale's lines in the cart.
             ui->waitForText(QStringLiteral("cartTotal"), QStringLiteral("$2.900"));
             ui->click(QStringLiteral("continueButton"));
             retryGivesTheRecordedSale(kept["restart"], QString());
         }},
        {"a whole table whose payment reply was lost, paid again with other cash",
         [&] {
             ui->click(QStringLiteral("openTablesButton"));
             ui->visible(QStringLiteral("tableGrid"));
             // Grid row 1 is table 2, opened with one product.
             openTableWith(1, 2, 1);
             ui->click(QStringLiteral("payTableButton"));
             ui->click(QStringLiteral("paymentOptions_efectivo"));
             ui->type(QStringLiteral("cashReceivedField"), QStringLiteral("20000"));
             const int before = recordedCount("checkout");
             proxy->lose("POST", "/api/v1/dining-tables/2/checkout");
             ui->click(QStringLiteral("checkoutSubmitButton"));
             waitForBanner([](const QString& text) { return text == kNoConnection; },
                           QStringLiteral("the lost reply reported"));
             // A table no longer occupied is the sign that the sandbox recorded the payment whose
             // reply was lost.
             expect(table(2)["is_occupied"] == false,
                    QStringLiteral("the sandbox did not record the payment"));
             const int jobs = printedJobs();
             ui->type(QStringLiteral("cashReceivedField"), QStringLiteral("30000"));
             ui->click(QStringLiteral("checkoutSubmitButton"));
             waitForBanner(
                 [](const QString& text) { return text == "Mesa cobrada correctamente."; },
                 QStringLiteral("\"Mesa cobrada correctamente.\""));
             // The retry with 30000 must leave exactly one more checkout document than before the
             // loss.
             expect(recordedCount("checkout") == before + 1,
                    QStringLiteral("the table's payment is not one document"));
             waitForPrintedJobs(jobs + 1);
             expectPrintedVoucherOf(newestSale());
         }},
        {"a split whose reply was lost, paid again with other cash",
         [&] {
             // Grid row 2 is table 3, with two products. 3000 of it is split off by amount.
             openTableWith(2, 3, 2);
             ui->click(QStringLiteral("splitModeButton"));
             ui->click(QStringLiteral("splitByAmountTab"));
             ui->type(QStringLiteral("splitAmountField"), QStringLiteral("3000"));
             ui->click(QStringLiteral("paymentOptions_efectivo"));
             ui->type(QStringLiteral("cashReceivedField"), QStringLiteral("5000"));
             const int before = recordedCount("checkout");
             proxy->lose("POST", "/api/v1/dining-tables/3/split-checkout");
             ui->click(QStringLiteral("checkoutSubmitButton"));
             waitForBanner([](const QString& text) { return text == kNoConnection; },
                           QStringLiteral("the lost reply reported"));
             ui->type(QStringLiteral("cashReceivedField"), QStringLiteral("10000"));
             ui->click(QStringLiteral("checkoutSubmitButton"));
             waitForBanner(
                 [](const QString& text) {
                     return text == "Cuenta dividida y cobrada correctamente.";
                 },
                 QStringLiteral("\"Cuenta dividida y cobrada correctamente.\""));
             expect(recordedCount("checkout") == before + 1,
                    QStringLiteral("the split is not one document"));
             // The table shows only the recorded 3000 as paid, so the retry neither paid again nor
             // changed the split.
             expect(table(3)["active_order"]["split_paid_amount"] == 3000,
                    QStringLiteral("the table does not show $3.000 paid"));
         }},
        {"a split by products whose table was freed and not read back, put back once",
         [&] {
             // Grid row 3 is table 4, with two products. Its items are kept to compare with what
             // is put back.
             openTableWith(3, 4, 2);
             const Json before = table(4)["active_order"]["items"];
             // This server frees the table after a split, and the table cannot be read back
             // (the read just before the split still answers).
             proxy->afterForwarding("POST", "/api/v1/dining-tables/4/split-checkout", [this] {
                 post("api/v1/dining-tables/4/cancel", Json{{"reason_code", "other"},
                                                            {"reason_text", "cerrada tras dividir"},
                                                            {"stock_action", "return"}});
                 proxy->lose("GET", "/api/v1/dining-tables/4", Loss::refused);
             });
             ui->click(QStringLiteral("splitModeButton"));
             ui->click(QStringLiteral("splitByProductsTab"));
             auto* lines = ui->visible<QAbstractItemView>(QStringLiteral("splitLines"));
             auto* delegate = qobject_cast<RestaurantOrderLineDelegate*>(lines->itemDelegate());
             expect(delegate != nullptr, QStringLiteral("the split lines have no delegate"));
             const QRect first = lines->visualRect(lines->model()->index(0, 0));
             // One more of the first line goes into the part being paid.
             QTest::mouseClick(
                 lines->viewport(), Qt::LeftButton, {},
                 delegate->controlRect(first, RestaurantOrderLineDelegate::Control::increase)
                     .center());
             ui->click(QStringLiteral("splitContinueButton"));
             ui->click(QStringLiteral("paymentOptions_efectivo"));
             ui->type(QStringLiteral("cashReceivedField"), QStringLiteral("10000"));
             ui->click(QStringLiteral("checkoutSubmitButton"));
             waitForBanner(
                 [](const QString& text) {
                     return text.startsWith(
                         "Cuenta dividida y cobrada correctamente. No se pudo "
                         "actualizar la mesa");
                 },
                 QStringLiteral("the split reported as recorded, the lines kept"));
             // The split was recorded and the table freed, and the restore bar must offer to put
             // back the lines left unpaid.
             expect(table(4)["is_occupied"] == false, QStringLiteral("the table was not freed"));
             ui->visible(QStringLiteral("pendingRestoreBar"));

             // Putting them back: the add is recorded but its reply is lost.
             proxy->lose("POST", "/api/v1/dining-tables/4/items/product");
             ui->click(QStringLiteral("retryRestoreButton"));
             waitForBanner(
                 [](const QString& text) {
                     return text.startsWith("Quedan productos sin reponer en la mesa: ");
                 },
                 QStringLiteral("the interrupted restore reported"));
             ui->click(QStringLiteral("retryRestoreButton"));
             waitForBanner(
                 [](const QString& text) {
                     return text ==
                            "Productos pendientes repuestos en la mesa. Revisa el total antes de "
                            "cobrar.";
                 },
                 QStringLiteral("the unpaid line back on the table"));
             ui->gone(QStringLiteral("pendingRestoreBar"));
             const Json after = table(4)["active_order"]["items"];
             expect(after.size() == 1 && after[0]["product_id"] == before[1]["product_id"] &&
                        after[0]["quantity"] == before[1]["quantity"],
                    QStringLiteral("the unpaid line is not on the table exactly once: %1")
                        .arg(QString::fromStdString(after.dump())));
         }},
        {"the register closed although its replies were lost and unreadable",
         [&] {
             ui->click(QStringLiteral("openPosButton"));
             ui->visible(QStringLiteral("cartPanel"));
             // The expected cash is read before closing, to compare with the printed report.
             const Json open = get("api/v1/cash-register/current").data()["data"];
             const double expected = open["expected_cash"].get<double>();
             const int jobs = printedJobs();
             ui->chooseMenuEntry(QStringLiteral("accountButton"),
                                 QStringLiteral("cashRegisterAction"));
             // The first closing's reply is cut. The dialog must report it while the sandbox has
             // already closed the register.
             proxy->lose("POST", "/api/v1/cash-register/close", Loss::cut);
             ui->click(QStringLiteral("cashRegisterCloseSubmitButton"));
             ui->waitUntil(
                 [&] { return ui->textOf(QStringLiteral("errorBannerMessage")) == kNoConnection; },
                 QStringLiteral("the lost closing reported in the dialog"));
             // A missing "is_open" counts as open, so the check then fails.
             expect(!get("api/v1/cash-register/current").data().value("is_open", true),
                    QStringLiteral("the sandbox did not close the register"));
             // Counted again and tapped again: this reply comes unreadable and the same closing
             // is asked once more at once.
             proxy->lose("POST", "/api/v1/cash-register/close", Loss::unreadable);
             ui->type(QStringLiteral("countedAmountInput"), QStringLiteral("1.000"));
             ui->click(QStringLiteral("cashRegisterCloseSubmitButton"));
             ui->gone(QStringLiteral("cashRegisterCloseDialog"));
             ui->waitForText(QStringLiteral("cartNoticeText"),
                             QStringLiteral("Caja cerrada e informe impreso correctamente."));
             expect(recordedCount("cash_close") == 1,
                    QStringLiteral("the register is not closed once"));
             waitForPrintedJobs(jobs + 1);
             // The closing the server recorded: its figures and the first count, not the
             // retyped one.
             const QString amount = formatClp(expected).mid(1);
             int shown = 0;
             for (const QString& line : lastPrinted().textLines()) {
                 if ((line.startsWith(QStringLiteral("ESPERADO EN CAJA")) ||
                      line.startsWith(QStringLiteral("TOTAL CONTADO"))) &&
                     line.trimmed().endsWith(QLatin1Char(' ') + amount))
                     ++shown;
             }
             // Both the expected and the counted line must show the expected amount. The report
             // therefore carries the count of the first submission, not the retyped 1.000.
             expect(
                 shown == 2,
                 QStringLiteral("the report is not the recorded closing:\n%1").arg(printedText()));
             // No loss arranged on the proxy may still be waiting for a request that never came.
             expect(proxy->waiting() == 0, QStringLiteral("a lost reply was never asked for"));
         }},
    });
}

}  // namespace
}  // namespace tarvo::testing
