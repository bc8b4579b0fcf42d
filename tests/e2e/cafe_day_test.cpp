// A day at the demo cafe: the cashier and the waiter use the real window, found by object
// names and driven by mouse and key events only, while the test checks what they see, what the
// sandbox holds and what came out of the emulator printer. Each step names itself when it fails.

#include "platform/preferences_store.h"
#include "sandbox_fixture.h"
#include "shell/tarvo_pos_app.h"
#include "support/escpos_decoder.h"
#include "window_driver.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <memory>

namespace tarvo::testing {
namespace {

const QString kPrinterKey = QStringLiteral("tarvopos_restaurante_windows_printer_name");
const QString kEmulator = QStringLiteral("emulator:escpos-80mm");

struct Step {
    const char* name;
    std::function<void()> run;
};

class CafeDayTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        // Stamps arrive after a short wait, as they do from the tax service.
        options.stampDelay = std::chrono::milliseconds(300);
        start();
        // The emulator printer writes below the temporary folder: this run's own.
        _savedTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", _temp.path().toLocal8Bit());
        _pictures = qEnvironmentVariable("TARVOPOS_E2E_PICTURES", QStringLiteral(E2E_PICTURES_DIR));
    }

    void TearDown() override {
        _app.reset();
        if (_savedTemp.isEmpty()) {
            qunsetenv("TMPDIR");
        } else {
            qputenv("TMPDIR", _savedTemp);
        }
        SandboxFixture::TearDown();
    }

    void startApp() {
        const QString file = QDir(_temp.path()).filePath(QStringLiteral("preferences.sqlite3"));
        {
            PreferencesStore preferences(file);
            preferences.setValue(kPrinterKey, kEmulator);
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
        for (const Step& step : steps) {
            try {
                step.run();
            } catch (const std::exception& failure) {
                FAIL() << "step \"" << step.name << "\": " << failure.what();
            }
            if (HasFailure()) FAIL() << "step \"" << step.name << "\" failed";
        }
    }

    // What the emulator printed last, decoded.
    DecodedEscPos lastPrinted() const {
        QFile file(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.bin")));
        if (!file.open(QIODevice::ReadOnly)) throw StepFailure(QStringLiteral("nothing printed"));
        return decodeEscPos(file.readAll());
    }
    int printedJobs() const {
        return static_cast<int>(QDir(emulatorFolder())
                                    .entryList({QStringLiteral("*.bin")}, QDir::Files)
                                    .size()) -
               (QFile::exists(QDir(emulatorFolder()).filePath(QStringLiteral("last_voucher.bin")))
                    ? 1
                    : 0);
    }
    QString emulatorFolder() const {
        return QDir(_temp.path()).filePath(QStringLiteral("TarvoPOS Zevuruzezuv/ESC POS Emulator"));
    }
    void waitForPrintedJobs(int count) {
        _driver->waitUntil(
            [&] { return printedJobs() >= count; },
            QStringLiteral("%1 printed jobs (there are %2)").arg(count).arg(printedJobs()));
    }

    // The sandbox's side of the day.
    Json cashRegister() {
        const Reply reply = get("api/v1/cash-register/current");
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("the sandbox did not answer"));
        return reply.data();
    }
    Json table(int id) {
        const Reply reply = get("api/v1/dining-tables/" + std::to_string(id));
        if (!reply.succeeded()) throw StepFailure(QStringLiteral("no table %1").arg(id));
        return reply.data();
    }

    static void expect(bool holds, const QString& what) {
        if (!holds) throw StepFailure(what);
    }

    QTemporaryDir _temp;
    QByteArray _savedTemp;
    QString _pictures;
    std::unique_ptr<TarvoPosApp> _app;
    std::unique_ptr<WindowDriver> _driver;
};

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
             ui.waitForText(QStringLiteral("metricSalesToday"), QStringLiteral("0"));
             ui.visible(QStringLiteral("productList"));
         }},
        {"open the cash register with 50.000",
         [&] {
             ui.chooseMenuEntry(QStringLiteral("accountButton"),
                                QStringLiteral("cashRegisterAction"));
             ui.type(QStringLiteral("openingAmountInput"), QStringLiteral("50.000"));
             ui.click(QStringLiteral("cashRegisterOpenSubmitButton"));
             ui.gone(QStringLiteral("cashRegisterOpenDialog"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Caja abierta correctamente."));
             const Json session = cashRegister();
             expect(session.value("is_open", false), QStringLiteral("the register is not open"));
             expect(session["data"]["opening_amount"].get<double>() == 50000,
                    QStringLiteral("the opening amount is not 50000"));
             ui.shot(_pictures, QStringLiteral("counter"));
         }},
        {"open a table and add two products and a free item",
         [&] {
             ui.click(QStringLiteral("openTablesButton"));
             ui.visible(QStringLiteral("tableGrid"));
             ui.clickRow(QStringLiteral("tableGrid"), 0);
             ui.click(QStringLiteral("openTableButton"));
             ui.visible(QStringLiteral("orderPage"));
             ui.clickRow(QStringLiteral("productList"), 0);
             ui.waitUntil([&] { return table(1)["active_order"]["items"].size() == 1; },
                          QStringLiteral("the first product on the table"));
             ui.clickRow(QStringLiteral("productList"), 1);
             ui.waitUntil([&] { return table(1)["active_order"]["items"].size() == 2; },
                          QStringLiteral("the second product on the table"));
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
             ui.waitForText(QStringLiteral("totalAmountLabel"), QStringLiteral("$15.590"));
             ui.shot(_pictures, QStringLiteral("tables"));
         }},
        {"go back to the counter",
         [&] {
             ui.click(QStringLiteral("openPosButton"));
             ui.visible(QStringLiteral("cartPanel"));
         }},
        {"close the cash register with the counted cash",
         [&] {
             const int jobsBefore = printedJobs();
             ui.chooseMenuEntry(QStringLiteral("accountButton"),
                                QStringLiteral("cashRegisterAction"));
             ui.type(QStringLiteral("countedAmountInput"), QStringLiteral("50.000"));
             ui.click(QStringLiteral("cashRegisterCloseSubmitButton"));
             ui.gone(QStringLiteral("cashRegisterCloseDialog"));
             ui.waitForText(QStringLiteral("cartNoticeText"),
                            QStringLiteral("Caja cerrada e informe impreso correctamente."));
             expect(!cashRegister().value("is_open", true),
                    QStringLiteral("the register is still open"));
             waitForPrintedJobs(jobsBefore + 1);
             const QStringList lines = lastPrinted().textLines();
             expect(lines.join(QLatin1Char('\n')).contains(QStringLiteral("50.000")),
                    QStringLiteral("the closing report does not show the counted 50.000"));
         }},
        {"log out",
         [&] {
             ui.chooseMenuEntry(QStringLiteral("accountButton"), QStringLiteral("logoutAction"));
             ui.visible(QStringLiteral("loginButton"));
         }},
    });
}

}  // namespace
}  // namespace tarvo::testing
