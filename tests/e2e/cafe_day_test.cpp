// A day at the demo cafe: the cashier and the waiter use the real window, found by object
// names and driven by mouse and key events only, while the test checks what they see, what the
// sandbox holds and what came out of the emulator printer. Each step names itself when it fails.

#include "platform/preferences_store.h"
#include "printing/escpos_emulator.h"
#include "printing/stamp_fixtures.h"
#include "sales/history_row_delegate.h"
#include "sandbox_fixture.h"
#include "shell/tarvo_pos_app.h"
#include "support/escpos_decoder.h"
#include "window_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>

namespace tarvo::testing {
namespace {

// Both keys name the emulator, so receipts, the kitchen ticket and the closing report all become
// files this test reads back.
const QString kPrinterKey = QStringLiteral("tarvopos_restaurante_windows_printer_name");
const QString kKitchenPrinterKey = QStringLiteral("tarvopos_restaurante_kitchen_printer_name");
const QString kEmulator = QStringLiteral("emulator:escpos-80mm");

// One named part of the day; runDay uses the name to report where the day broke.
struct Step {
    const char* name;
    std::function<void()> run;
};

// Joins the sandbox fixture to a real TarvoPosApp window. The helpers throw StepFailure on an
// unmet condition, so the failure lands on the running step.
class CafeDayTest : public SandboxFixture {
protected:
    // The stamp delay is assigned after the base SetUp and before start() is called. TMPDIR is
    // then pointed at this run's temporary folder, and the pictures folder is resolved.
    void SetUp() override {
        SandboxFixture::SetUp();
        // Stamps arrive after a short wait, as they do from the tax service.
        options.stampDelay = std::chrono::milliseconds(300);
        start();
        // The emulator printer writes below the temporary folder: this run's own.
        _savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", _temp.path().toLocal8Bit());
        // TARVOPOS_E2E_PICTURES, when set, replaces the build-time folder that receives
        // screenshots and the boleta picture.
        _pictures = qEnvironmentVariable("TARVOPOS_E2E_PICTURES", QStringLiteral(E2E_PICTURES_DIR));
    }

    // The app is destroyed while TMPDIR still names this run's folder; the variable is restored
    // before the sandbox fixture tears down.
    void TearDown() override {
        _app.reset();
        // qgetenv gives an empty array for an unset variable and for an empty one alike, so both
        // cases end unset.
        if (_savedTemp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _savedTemp);
        }
        SandboxFixture::TearDown();
    }

    // Seeds the printer preferences, then builds the app on the same SQLite file with the system
    // clock. It shows the window at 1366x768 before starting it, and creates the driver last,
    // around the shown window.
    void startApp() {
        const QString file = QDir(_temp.path()).filePath(QStringLiteral("preferences.sqlite3"));
        {
            PreferencesStore preferences(file);
            preferences.setValue(kPrinterKey, kEmulator);
            preferences.setValue(kKitchenPrinterKey, kEmulator);
        }
        _app = std::make_unique<TarvoPosApp>(std::make_unique<PreferencesStore>(file),
                                             Clock::system());
        _app->resize(1366, 768);
        _app->show();
        _app->start();
        _driver = std::make_unique<WindowDriver>(_app.get());
    }

    // Runs the steps in order and stops at the first that fails, naming it.
    void runDay(const std::vector<Step>& steps) {
        // FAIL() returns from runDay, so after the first failing step none of the later steps
        // runs.
        for (const Step& step : steps) {
            try {
                step.run();
            } catch (const std::exception& failure) {
                FAIL() << "step \"" << step.name << "\": " << failure.what();
            }
            // HasFailure also catches EXPECT or ASSERT failures recorded inside a step without an
            // exception being thrown.
            if (HasFailure()) FAIL() << "step \"" << step.name << "\" failed";
        }
    }

    // What the emulator printed last, decoded.
    DecodedEscPos lastPrinted() const {
        // A missing last_voucher.bin becomes a StepFailure, which runDay then reports under the
        // current step's name.
        QFile file(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.bin")));
        if (!file.open(QIODevice::ReadOnly)) throw StepFailure(QStringLiteral("nothing printed"));
        return decodeEscPos(file.readAll());
    }
    // Counts the emulator's .bin files except last_voucher.bin, so each printed job adds one.
    // Steps read the count before an action and wait for one more.
    int printedJobs() const {
        return static_cast<int>(QDir(emulatorFolder())
                                    .entryList({QStringLiteral("*.bin")}, QDir::Files)
                                    .size()) -
               (QFile::exists(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.bin")))
                    ? 1
                    : 0);
    }
    // Converts to '/' separators before QDir joins file names onto the path.
    QString emulatorFolder() const { return QDir::fromNativeSeparators(::tarvo::emulatorFolder()); }
    // The count quoted in the message is read once, when the wait begins.
    void waitForPrintedJobs(int count) {
        _driver->waitUntil(
            [&] { return printedJobs() >= count; },
            QStringLiteral("%1 printed jobs (there are %2)").arg(count).arg(printedJobs()));
    }

    // The sandbox's side of the day.
    Json cashRegister() {
        // Returns the current session; a failed reply throws, so the step stops.
        const Reply reply = get("api/v1/cash-register/current");
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("the sandbox did not answer"));
        return reply.data();
    }
    Json documents(const std::string& kind) {
        // Asks for up to 100 documents of the given kind in one page; the whole day creates far
        // fewer.
        const Reply reply = get("api/v1/" + kind + "?per_page=100");
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("the sandbox did not list"));
        return reply.data();
    }
    // How many recorded documents carry this client UUID, and that no UUID is on two of them.
    int recordedWith(const std::string& kind, const std::string& clientUuid) {
        // Tallies every listed document by client_uuid, so a duplicate of any submission throws,
        // not only one of the UUID asked about.
        std::map<std::string, int> seen;
        for (const Json& document : documents(kind)) ++seen[document.value("client_uuid", "")];
        for (const auto& [uuid, count] : seen) {
            if (count > 1) {
                throw StepFailure(QStringLiteral("client UUID %1 recorded %2 times")
                                      .arg(QString::fromStdString(uuid))
                                      .arg(count));
            }
        }
        // operator[] yields 0 for a UUID never recorded, so a missing document reads as a count of
        // zero and not as an error.
        return seen[clientUuid];
    }
    Json newestSale() {
        const Json sales = documents("sales");
        // Takes the first listed sale as the newest; an empty list throws.
        if (sales.empty()) throw StepFailure(QStringLiteral("no sale on the sandbox"));
        return sales.at(0);
    }
    // The stamp printed on the last job, read back from its PDF417.
    void expectPrintedStampOf(const Json& sale) {
        // Fetches the sale's voucher stamp and compares it with the first PDF417 that decodes
        // among the last job's rasters; rasters that do not decode are skipped.
        const Reply voucher =
            get("api/v1/sales/" + std::to_string(sale.at("id").get<int>()) + "/voucher");
        if (!voucher.succeeded()) throw StepFailure(QStringLiteral("no voucher on the sandbox"));
        const std::string ted = voucher.data().at("dte").value("timbre", "");
        expect(!ted.empty(), QStringLiteral("the sandbox gave no stamp"));
        for (const QImage& raster : lastPrinted().rasters()) {
            if (const std::optional<QByteArray> decoded = readPdf417(raster)) {
                expect(decoded->toStdString() == ted,
                       QStringLiteral("the printed PDF417 is not the sandbox's stamp"));
                return;
            }
        }
        throw StepFailure(QStringLiteral("the printed voucher has no readable PDF417"));
    }
    // "COMPLETAR VENTA", then the new sale as the sandbox holds it and the cashier's notice.
    Json completeSale() {
        WindowDriver& ui = *_driver;
        // The sale count is taken before the click, so the wait ends only once this sale exists.
        // The notice must quote the voucher number the sandbox assigned.
        const std::size_t before = documents("sales").size();
        ui.click(QStringLiteral("completeSaleButton"));
        ui.waitUntil([&] { return documents("sales").size() == before + 1; },
                     QStringLiteral("the sale on the sandbox"));
        const Json sale = newestSale();
        ui.waitForText(QStringLiteral("cartNoticeText"),
                       QStringLiteral("Venta registrada %1. Imprimiendo comprobante...")
                           .arg(QString::fromStdString(sale.value("voucher_number", ""))));
        return sale;
    }
    QString printedText() const { return lastPrinted().textLines().join(QLatin1Char('\n')); }
    // Adds the product found by typing its name in the counter's search field.
    void addFromSearch(const QString& name) {
        WindowDriver& ui = *_driver;
        // Return submits the search. Row 0 is clicked only after its text contains the name, so
        // the click cannot land on a listing from before the search.
        ui.type(QStringLiteral("productSearchField"), name);
        ui.press(QStringLiteral("productSearchField"), Qt::Key_Return);
        ui.waitUntil(
            [&] {
                auto* list = ui.visible<QAbstractItemView>(QStringLiteral("productList"));
                return list->model()->rowCount() >= 1 &&
                       list->model()->index(0, 0).data().toString().contains(name);
            },
            QStringLiteral("\"%1\" listed first").arg(name));
        ui.clickRow(QStringLiteral("productList"), 0);
    }

    Json table(int id) {
        // Reads one dining table as the sandbox holds it, including its active order.
        const Reply reply = get("api/v1/dining-tables/" + std::to_string(id));
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("no table %1").arg(id));
        return reply.data();
    }

    // Throws instead of using EXPECT, so a step stops at its first unmet condition and runDay
    // names it.
    static void expect(bool holds, const QString& what) {
        if (!holds) throw StepFailure(what);
    }

    // Holds the preferences file and, through TMPDIR, the emulator's output for this run only.
    QTemporaryDir _temp;
    QByteArray _savedTemp;
    QString _pictures;
    std::unique_ptr<TarvoPosApp> _app;
    std::unique_ptr<WindowDriver> _driver;
};

// The steps build on each other: the open register, the three sales before the table, table 1's
// order and the boleta to reprint all carry forward.
TEST_F(CafeDayTest, TheCashierAndTheWaiterWorkADay) {
    ASSERT_TRUE(_temp.isValid());
    startApp();
    WindowDriver& ui = *_driver;

    runDay({
        {"log in",
         [&] {
             ui.type(QStringLiteral("urlInput"), QString::fromStdString(server->baseUrl()));
             ui.type(QStringLiteral("emailInput"), QString::fromStdString(options.demoEmail));
             ui.type(QStringLiteral("passwordInput"), QString::fromStdString(options.demoPassword));
             ui.click(QStringLiteral("loginButton"));
             // A sales metric of 0 shows the login reached the counter.
             ui.waitForText(QStringLiteral("metricSalesToday"), QStringLiteral("0"));
             ui.visible(QStringLiteral("productList"));
         }},
        {"open the cash register with 50.000",
         [&] {
             ui.chooseMenuEntry(QStringLiteral("accountButton"),
                                QStringLiteral("cashRegisterAction"));
             // Typed with a dot as the thousands separator; the sandbox must record 50000.
             ui.type(QStringLiteral("openingAmountInput"), QStringLiteral("50.000"));
             ui.click(QStringLiteral("cashRegisterOpenSubmitButton"));
             ui.gone(QStringLiteral("cashRegisterOpenDialog"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Caja abierta correctamente."));
             const Json session = cashRegister();
             expect(session.value("is_open", false), QStringLiteral("the register is not open"));
             expect(session["data"]["opening_amount"].get<double>() == 50000,
                    QStringLiteral("the opening amount is not 50000"));
         }},
        {"sell a weighted product and two others as a boleta paid in cash with change",
         [&] {
             addFromSearch(QStringLiteral("Marraqueta"));
             ui.type(QStringLiteral("cartLineQuantity"), QStringLiteral("0,5"));
             ui.press(QStringLiteral("cartLineQuantity"), Qt::Key_Return);
             addFromSearch(QStringLiteral("Cortado"));
             addFromSearch(QStringLiteral("Capuccino"));
             // 0.5 kg at $2.490, $2.500 and $2.900.
             ui.waitForText(QStringLiteral("cartTotal"), QStringLiteral("$6.645"));
             ui.shot(_pictures, QStringLiteral("counter"));
             ui.click(QStringLiteral("continueButton"));
             ui.visible(QStringLiteral("checkoutPanel"));
             ui.click(QStringLiteral("voucherTile_boleta"));
             ui.click(QStringLiteral("paymentTile_efectivo"));
             ui.type(QStringLiteral("cashReceivedInput"), QStringLiteral("10.000"));
             ui.shot(_pictures, QStringLiteral("checkout"));
             // Counted before the sale, so the wait below is for this sale's voucher.
             const int jobsBefore = printedJobs();
             const Json sale = completeSale();
             // The change is 10000 received minus 6645 total, which is 3355.
             expect(
                 sale.value("voucher_type", "") == "boleta" && sale["total"] == 6645 &&
                     sale["change_amount"] == 3355,
                 QStringLiteral("the sandbox holds %1").arg(QString::fromStdString(sale.dump())));
             // A UUID count of one shows the submission was not recorded twice.
             expect(recordedWith("sales", sale["client_uuid"]) == 1,
                    QStringLiteral("the boleta is not recorded once"));
             waitForPrintedJobs(jobsBefore + 1);
             expectPrintedStampOf(sale);
             const QString picture = QDir(_pictures).filePath(QStringLiteral("boleta.png"));
             // QFile::copy does not overwrite an existing file, so the previous picture is removed
             // first.
             QFile::remove(picture);
             waitForEmulatorPictures();
             QFile::copy(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.png")),
                         picture);
             ui.waitForText(QStringLiteral("metricSalesToday"), QStringLiteral("1"));
         }},
        {"sell a factura by card with a receiver",
         [&] {
             addFromSearch(QStringLiteral("Lomo a lo pobre"));
             ui.click(QStringLiteral("continueButton"));
             ui.click(QStringLiteral("voucherTile_factura"));
             ui.click(QStringLiteral("paymentTile_tarjeta_debito"));
             // A factura carries receiver data, and the printout must name this receiver.
             ui.type(QStringLiteral("receiverRutInput"), QStringLiteral("76.086.428-5"));
             ui.type(QStringLiteral("receiverBusinessNameInput"),
                     QStringLiteral("Comercial Los Andes SpA"));
             ui.type(QStringLiteral("receiverGiroInput"), QStringLiteral("Venta de alimentos"));
             ui.type(QStringLiteral("receiverAddressInput"), QStringLiteral("Av. Matta 123"));
             ui.type(QStringLiteral("receiverCommuneInput"), QStringLiteral("Santiago"));
             ui.type(QStringLiteral("receiverCityInput"), QStringLiteral("Santiago"));
             ui.type(QStringLiteral("receiverEmailInput"), QStringLiteral("compras@losandes.cl"));
             const int jobsBefore = printedJobs();
             const Json sale = completeSale();
             expect(
                 sale.value("voucher_type", "") == "factura" &&
                     sale.value("payment_method", "") == "tarjeta_debito",
                 QStringLiteral("the sandbox holds %1").arg(QString::fromStdString(sale.dump())));
             waitForPrintedJobs(jobsBefore + 1);
             expect(printedText().contains(QStringLiteral("Comercial Los Andes")),
                    QStringLiteral("the factura does not name its receiver"));
         }},
        {"sell a comprobante while the sandbox refuses connections",
         [&] {
             // With connections refused, the sale has to go to the offline queue.
             sandbox::Faults faults;
             faults.refuseConnections = true;
             server->setFaults(faults);
             addFromSearch(QStringLiteral("Cortado"));
             ui.click(QStringLiteral("continueButton"));
             ui.click(QStringLiteral("voucherTile_comprobante"));
             ui.click(QStringLiteral("paymentTile_efectivo"));
             // completeSale() is not used here because it waits for the sandbox's sale list to
             // grow, which cannot happen while connections are refused.
             ui.click(QStringLiteral("completeSaleButton"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Venta offline guardada. Pendiente de sincronizar."));
             ui.waitForText(QStringLiteral("metricOffline"),
                            QStringLiteral("1 pendiente (hace menos de 1 min)"));
             ui.shot(_pictures, QStringLiteral("offline"));
         }},
        {"the queue drains once the sandbox is back",
         [&] {
             // Clearing the faults and syncing sends the queued comprobante. The sandbox then
             // holds three sales: the boleta, the factura and the comprobante.
             server->setFaults({});
             ui.chooseMenuEntry(QStringLiteral("accountButton"), QStringLiteral("syncAction"));
             ui.waitUntil([&] { return documents("sales").size() == 3; },
                          QStringLiteral("the queued comprobante on the sandbox"));
             const Json sale = newestSale();
             // A count of one shows the sync sent the queued sale only once.
             expect(sale.value("voucher_type", "") == "comprobante" &&
                        recordedWith("sales", sale["client_uuid"]) == 1,
                    QStringLiteral("the queued sale is not recorded once"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Ventas offline sincronizadas correctamente."));
             // Both metrics disappear once nothing is left queued.
             ui.gone(QStringLiteral("metricOffline"));
             ui.gone(QStringLiteral("metricPending"));
         }},
        {"open a table and add two products and a free item",
         [&] {
             ui.click(QStringLiteral("openTablesButton"));
             ui.visible(QStringLiteral("tableGrid"));
             // The first grid row is the table read back below as id 1.
             ui.clickRow(QStringLiteral("tableGrid"), 0);
             ui.click(QStringLiteral("openTableButton"));
             ui.visible(QStringLiteral("orderPage"));
             ui.clickRow(QStringLiteral("productList"), 0);
             // Each wait confirms one more item on the sandbox before the next click. That keeps
             // the order fixed, so items[2] is the free item.
             ui.waitUntil([&] { return table(1)["active_order"]["items"].size() == 1; },
                          QStringLiteral("the first product on the table"));
             ui.clickRow(QStringLiteral("productList"), 1);
             ui.waitUntil([&] { return table(1)["active_order"]["items"].size() == 2; },
                          QStringLiteral("the second product on the table"));
             // The price is typed with a thousands dot and must arrive as 5000.
             ui.type(QStringLiteral("freeNameField"), QStringLiteral("Torta de cumpleanos"));
             ui.type(QStringLiteral("freePriceField"), QStringLiteral("5.000"));
             ui.click(QStringLiteral("addFreeItemButton"));
             ui.waitUntil([&] { return table(1)["active_order"]["items"].size() == 3; },
                          QStringLiteral("the free item on the table"));
             const Json items = table(1)["active_order"]["items"];
             expect(items[2]["custom_name"] == "Torta de cumpleanos" &&
                        items[2]["unit_price"].get<double>() == 5000,
                    QStringLiteral("the free item is not as typed"));
             ui.waitUntil([&] { return ui.rowCount(QStringLiteral("orderLines")) == 3; },
                          QStringLiteral("three lines on the waiter's screen"));
             // The two products and the 5000 free item add up to 15590.
             ui.waitForText(QStringLiteral("totalAmountLabel"), QStringLiteral("$15.590"));
             ui.shot(_pictures, QStringLiteral("tables"));
         }},
        {"send the table's order to the kitchen once",
         [&] {
             // The single new job is the kitchen ticket, and it must hold both the free item and a
             // product line. The button then turns disabled once nothing is left to send.
             const int jobsBefore = printedJobs();
             ui.click(QStringLiteral("sendToKitchenButton"));
             waitForPrintedJobs(jobsBefore + 1);
             const QString ticket = printedText();
             expect(ticket.contains(QStringLiteral("Torta de cumpleanos")) &&
                        ticket.contains(QStringLiteral("Agua de hierbas")),
                    QStringLiteral("the kitchen ticket misses a line:\n%1").arg(ticket));
             ui.waitUntil(
                 [&] { return !ui.visible(QStringLiteral("sendToKitchenButton"))->isEnabled(); },
                 QStringLiteral("nothing left to send"));
         }},
        {"split the bill by amount and pay both parts",
         [&] {
             // The first part pays 7000, leaving the table occupied with split_paid_amount at
             // 7000. Paying the table then covers 15590 − 7000 = 8590, which frees the table and
             // adds a second sale.
             ui.click(QStringLiteral("splitModeButton"));
             ui.click(QStringLiteral("splitByAmountTab"));
             ui.type(QStringLiteral("splitAmountField"), QStringLiteral("7000"));
             ui.click(QStringLiteral("paymentOptions_efectivo"));
             ui.type(QStringLiteral("cashReceivedField"), QStringLiteral("10000"));
             ui.shot(_pictures, QStringLiteral("split"));
             // Counted before submitting, so each wait sees the sale of its own part.
             const int salesBefore = static_cast<int>(documents("sales").size());
             ui.click(QStringLiteral("checkoutSubmitButton"));
             ui.waitUntil(
                 [&] { return static_cast<int>(documents("sales").size()) == salesBefore + 1; },
                 QStringLiteral("the first part on the sandbox"));
             ui.waitUntil(
                 [&] {
                     return table(1)["is_occupied"] == true &&
                            table(1)["active_order"]["split_paid_amount"] == 7000;
                 },
                 QStringLiteral("the table with $7.000 paid"));
             ui.click(QStringLiteral("payTableButton"));
             ui.click(QStringLiteral("paymentOptions_efectivo"));
             ui.type(QStringLiteral("cashReceivedField"), QStringLiteral("10000"));
             ui.click(QStringLiteral("checkoutSubmitButton"));
             ui.waitUntil([&] { return table(1)["is_occupied"] == false; },
                          QStringLiteral("the table freed by the second part"));
             expect(static_cast<int>(documents("sales").size()) == salesBefore + 2,
                    QStringLiteral("the two parts are not two sales"));
         }},
        {"go back to the counter",
         [&] {
             ui.click(QStringLiteral("openPosButton"));
             ui.visible(QStringLiteral("cartPanel"));
         }},
        {"make a quotation",
         [&] {
             addFromSearch(QStringLiteral("Capuccino"));
             // The notice is matched by prefix because the quotation number is not known
             // beforehand.
             ui.click(QStringLiteral("quoteButton"));
             ui.type(QStringLiteral("quoteBusinessNameInput"), QStringLiteral("Eventos Sur"));
             ui.click(QStringLiteral("quoteComplete"));
             ui.waitUntil([&] { return documents("quotations").size() == 1; },
                          QStringLiteral("the quotation on the sandbox"));
             ui.waitUntil(
                 [&] {
                     return ui.textOf(QStringLiteral("cartNoticeText"))
                         .startsWith(QStringLiteral("Cotizacion registrada "));
                 },
                 QStringLiteral("\"Cotizacion registrada ...\""));
             const Json quotations = documents("quotations");
             expect(quotations.size() == 1 &&
                        recordedWith("quotations", quotations[0]["client_uuid"]) == 1,
                    QStringLiteral("the quotation is not recorded once"));
         }},
        {"reprint the boleta from Mis ventas",
         [&] {
             ui.click(QStringLiteral("salesButton"));
             // The loop keeps the last boleta in the sandbox listing, taken to match the dialog's
             // row order. The row count must reach every sale first.
             auto* list = ui.visible<QAbstractItemView>(QStringLiteral("salesList"));
             const Json sales = documents("sales");
             int row = -1;
             ui.waitUntil(
                 [&] { return list->model()->rowCount() == static_cast<int>(sales.size()); },
                 QStringLiteral("every sale listed"));
             for (int i = 0; i < static_cast<int>(sales.size()); ++i) {
                 if (sales[i].value("voucher_type", "") == "boleta") row = i;
             }
             expect(row >= 0, QStringLiteral("no boleta listed"));
             const int jobsBefore = printedJobs();
             // visualRect is in viewport coordinates, so the centre of the print button is clicked
             // on the viewport.
             const QRect rowRect = list->visualRect(list->model()->index(row, 0));
             QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                               HistoryRowDelegate::printButtonRect(rowRect).center());
             waitForPrintedJobs(jobsBefore + 1);
             // The reprint must carry the same stamp as the sandbox's voucher for that sale.
             expectPrintedStampOf(sales[row]);
             ui.click(QStringLiteral("salesClose"));
             ui.gone(QStringLiteral("salesDialog"));
         }},
        {"close the cash register with the counted cash",
         [&] {
             // Opening 50.000, the boleta's 6.645, the offline comprobante's 2.500 and the two
             // parts of the table (7.000 and 8.590), all in cash; the factura went by card.
             const Json before = cashRegister()["data"];
             // 50000 + 6645 + 2500 + 7000 + 8590 = 74735. This is checked before the dialog, so a
             // wrong expectation is reported apart from a wrong close.
             expect(before["expected_cash"] == 74735,
                    QStringLiteral("the sandbox expects %1 in cash")
                        .arg(QString::fromStdString(before["expected_cash"].dump())));
             const int jobsBefore = printedJobs();
             ui.chooseMenuEntry(QStringLiteral("accountButton"),
                                QStringLiteral("cashRegisterAction"));
             // The counted cash equals the expected sum, and the closing report printed next must
             // show it.
             ui.type(QStringLiteral("countedAmountInput"), QStringLiteral("74.735"));
             ui.click(QStringLiteral("cashRegisterCloseSubmitButton"));
             ui.gone(QStringLiteral("cashRegisterCloseDialog"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Caja cerrada e informe impreso correctamente."));
             expect(!cashRegister().value("is_open", true),
                    QStringLiteral("the register is still open"));
             waitForPrintedJobs(jobsBefore + 1);
             expect(printedText().contains(QStringLiteral("74.735")),
                    QStringLiteral("the closing report does not show the counted 74.735"));
         }},
        {"log out",
         [&] {
             // Logging out must bring back the login form.
             ui.chooseMenuEntry(QStringLiteral("accountButton"), QStringLiteral("logoutAction"));
             ui.visible(QStringLiteral("loginButton"));
         }},
    });
}

}  // namespace
}  // namespace tarvo::testing
