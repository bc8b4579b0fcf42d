/*
 * Drives the printer dialog against a scripted Windows machine or a recording backend, and checks
 * what it shows and stores. FakeWindows answers each process call the Windows backend makes
 * (where, the printer-listing script, or a print script), and each answer can be overridden per
 * test. The fixture points TMPDIR at a temporary folder for each test and routes the runner to
 * FakeWindows. TearDown destroys the dialog, waits for emulator pictures, then restores TMPDIR.
 * Tests open the dialog, wait until it is no longer busy, flush deferred deletes, then read
 * labels, tiles, the snack bar and the stored preferences.
 */
#include "ui/printer_dialog.h"

#include "platform/process_runner.h"
#include "printer_dialog_tiles.h"
#include "printing/escpos_emulator.h"
#include "printing/kitchen_printer.h"
#include "printing/printer_backend_base.h"
#include "printing/printer_backend_io.h"
#include "printing/voucher_printer.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/scripted_process_runner.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace tarvo::ui {
namespace {

using testing::ProcessCall;
using testing::ScriptedProcessRunner;

// Answers like a Windows machine: "where" finds PowerShell unless told otherwise, the discovery
// script prints the printer list, and the print script does what the test says.
struct FakeWindows {
    // Decides the answer to where: exit code 0 when true, 1 when false.
    bool powershellInstalled = true;
    QString printersJson = QStringLiteral("[]");
    // When set, it answers the listing script in place of printersJson, for instance by throwing.
    std::function<ProcessResult(const ProcessCall&)> onList;
    // By default every print script succeeds with exit code 0 and no output.
    std::function<ProcessResult(const ProcessCall&)> onPrint = [](const ProcessCall&) {
        return ScriptedProcessRunner::exited(0);
    };

    ProcessResult answer(const ProcessCall& call) {
        // The program name alone selects this answer; the arguments of where are not checked.
        if (call.program == QLatin1String("where"))
            return ScriptedProcessRunner::exited(powershellInstalled ? 0 : 1);
        // The listing call is recognised by its fifth argument being the backend's listing script.
        // value(4) gives an empty string for shorter argument lists, so any call that is neither
        // where nor the listing is treated as printing.
        if (call.arguments.value(4) == WindowsRawPrinterBackend::listPrintersScript())
            return onList ? onList(call) : ScriptedProcessRunner::exited(0, printersJson);
        return onPrint(call);
    }
};

class PrinterDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        savedTmp = qgetenv("TMPDIR");
        // Files written under TMPDIR during the test land in a folder removed with the fixture.
        // The previous value is kept so TearDown can put it back.
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        // The handler reads windows on every call, so a test that reassigns or edits windows
        // changes the machine's answers from then on.
        runner->setHandler([this](const ProcessCall& call) { return windows.answer(call); });
    }
    void TearDown() override {
        dialog.reset();
        waitForEmulatorPictures();
        qputenv("TMPDIR", savedTmp);
    }

    // The screen's printing service over the Windows backend and the scripted machine.
    std::unique_ptr<VoucherPrinter> windowsPrinter() {
        // Each call builds a fresh backend and service over the shared runner, clock and
        // preferences. What one printer stored is therefore seen by the next printer made in the
        // same test.
        return std::make_unique<VoucherPrinter>(
            std::make_unique<WindowsRawPrinterBackend>(preferences, runner, clock), clock,
            &preferences);
    }

    void open(VoucherPrinter& printer) {
        dialog = std::make_unique<PrinterDialog>(printer);
        dialog->show();
        waitIdle();
    }

    void waitIdle() {
        // Five seconds is the limit. Every scripted process call takes at least one extra
        // event-loop pass, because the runner answers on a zero-delay timer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog->isBusy(); }, 5000));
    }

    template <typename T>
    T* find(const char* name) const {
        // A missing widget is reported with its name, and null is returned.
        T* widget = dialog->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QString text(const char* name) const { return find<QLabel>(name)->text(); }
    QString statusIcon() const {
        // The icon is read from the label's iconName property, not from its pixmap.
        return find<QLabel>("printerStatusIcon")->property("iconName").toString();
    }
    void click(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }

    PrinterDeviceTile* tile(const QString& id) const { return newestTile(*dialog, id); }
    void settle() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    QTemporaryDir temp;
    QByteArray savedTmp;
    FakeWindows windows;
    std::shared_ptr<ScriptedProcessRunner> runner = std::make_shared<ScriptedProcessRunner>();
    testing::MemoryKeyValueStore preferences;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    std::unique_ptr<PrinterDialog> dialog;
};

TEST_F(PrinterDialogTest, OpensBusyPreparingAndWithoutPrintersOffersOnlyTheEmulator) {
    auto printer = windowsPrinter();
    // Built and shown without waitIdle, so the state while preparing can be observed.
    dialog = std::make_unique<PrinterDialog>(*printer);
    dialog->show();
    // The dialog is busy right after show because prepare goes through the runner, which answers
    // only on a later event-loop pass.
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_EQ(text("printerBusyMessage"), QStringLiteral("Preparando impresora..."));
    EXPECT_TRUE(find<QWidget>("printerBusyPage")->isVisible());
    EXPECT_FALSE(find<QWidget>("printerContentPage")->isVisible());
    // The actions stay usable while the printer is being prepared.
    for (const char* name : {"printerCloseButton", "printerSearchButton", "printerPrepareButton",
                             "printerTestButton"}) {
        EXPECT_TRUE(find<QPushButton>(name)->isEnabled()) << name;
    }
    waitIdle();
    settle();

    EXPECT_TRUE(find<QWidget>("printerContentPage")->isVisible());
    EXPECT_EQ(text("printerStatusMessage"),
              QStringLiteral("No hay impresoras instaladas en Windows."));
    EXPECT_EQ(statusIcon(), QStringLiteral("warning"));
    // Nothing stored and no default printer: no device is marked as chosen.
    EXPECT_EQ(text("printerStatusDetail"),
              QStringLiteral("Backend: windows  ·  Sin impresora fija seleccionada"));
    EXPECT_EQ(text("printerDevicesHeading"), QStringLiteral("Impresoras detectadas"));
    // The default printersJson is an empty array, so only the emulator tile is shown. It is ready
    // but not selected, hence radio_checked without the selected look.
    const auto shown = dialog->findChildren<PrinterDeviceTile*>();
    ASSERT_EQ(shown.size(), 1);
    EXPECT_EQ(shown[0]->device().devicePath, emulatorDevicePath());
    EXPECT_FALSE(shown[0]->property("selectedLook").toBool());
    EXPECT_EQ(shown[0]->trailingIconName(), QStringLiteral("radio_checked"));
}

TEST_F(PrinterDialogTest, TappingTheEmulatorSelectsItWithTheCheckAndTheSelectedLook) {
    // One printer, not the default and reported offline through WorkOffline.
    windows.printersJson = QStringLiteral(
        R"([{"Name":"Cocina","Default":false,"WorkOffline":true,"PortName":"USB002"}])");
    auto printer = windowsPrinter();
    open(*printer);
    settle();
    // Nothing is chosen: the only installed printer, offline, would print, but it is neither
    // stored nor marked as the chosen one.
    EXPECT_EQ(text("printerStatusMessage"),
              QStringLiteral(
                  "La impresora Cocina esta instalada, pero Windows la informa fuera de linea."));
    EXPECT_EQ(statusIcon(), QStringLiteral("warning"));
    EXPECT_EQ(tile(QStringLiteral("windows:Cocina"))->trailingIconName(),
              QStringLiteral("radio_unchecked"));
    // Listing and preparing write nothing to the preferences.
    EXPECT_FALSE(preferences.value(selectedPrinterKey()).has_value());

    QTest::mouseClick(tile(emulatorDevicePath()), Qt::LeftButton);
    // The tap starts a selection, and the dialog is busy with the device's label in its message
    // until the backend answers.
    EXPECT_TRUE(dialog->isBusy());
    EXPECT_EQ(text("printerBusyMessage"), QStringLiteral("Seleccionando Emulador ESC/POS 80mm..."));
    waitIdle();
    settle();

    EXPECT_EQ(text("printerStatusMessage"), QStringLiteral("Emulador ESC/POS 80mm seleccionado."));
    EXPECT_EQ(statusIcon(), QStringLiteral("check_circle"));
    EXPECT_EQ(text("printerStatusDetail"),
              QStringLiteral("Backend: windows  ·  ") + emulatorDevicePath());
    PrinterDeviceTile* emulator = tile(emulatorDevicePath());
    EXPECT_TRUE(emulator->property("selectedLook").toBool());
    EXPECT_EQ(emulator->trailingIconName(), QStringLiteral("check_circle"));
    // Selected devices come first; the offline printer shows its empty mark.
    EXPECT_EQ(dialog->devices().front().id, emulatorDevicePath());
    EXPECT_EQ(tile(QStringLiteral("windows:Cocina"))->trailingIconName(),
              QStringLiteral("radio_unchecked"));
    // The selection is stored as the emulator's device path.
    EXPECT_EQ(preferences.value(selectedPrinterKey()), emulatorDevicePath());
}

// A backend whose status carries a long log.
class LongLogBackend : public testing::RecordingPrinterBackend {
public:
    // Reports 25 log lines, linea 1 to linea 25, more than the ten the dialog shows.
    QCoro::Task<Json> prepare(bool) override {
        QStringList logs;
        for (int i = 1; i <= 25; ++i) logs.append(QStringLiteral("linea %1").arg(i));
        co_return status(QStringLiteral("Emulador ESC/POS 80mm listo."), true, emulatorDevicePath(),
                         logs);
    }
    QCoro::Task<Json> listPrinters() override {
        // The listing is the recording backend's, with its status log emptied so the dialog must
        // fall back on the prepared status's lines.
        Json inventory = co_await RecordingPrinterBackend::listPrinters();
        inventory["status"]["logs"] = Json::array();
        co_return inventory;
    }
};

TEST_F(PrinterDialogTest, DiagnosticsShowTheLastTenLinesNewestFirst) {
    VoucherPrinter printer(std::make_unique<LongLogBackend>(), clock);
    open(printer);

    // The inventory's status has no log lines, so the prepared status is shown.
    auto* box = find<QPlainTextEdit>("printerDiagnosticBox");
    // The diagnostic box starts hidden, and the toggle shows it.
    EXPECT_FALSE(box->isVisible());
    click("printerDiagnosticToggle");
    EXPECT_TRUE(box->isVisible());
    QStringList expected;
    // Expected lines run newest first, 25 down to 16, ten in all, joined by newlines.
    for (int i = 25; i >= 16; --i) expected.append(QStringLiteral("linea %1").arg(i));
    EXPECT_EQ(box->toPlainText(), expected.join(QLatin1Char('\n')));
    EXPECT_LE(box->maximumHeight(), 140);
}

TEST_F(PrinterDialogTest, DiagnosticsWithoutLinesSayThereAreNoEvents) {
    // The plain recording backend reports no log lines, so the placeholder text is shown.
    VoucherPrinter printer(std::make_unique<testing::RecordingPrinterBackend>(), clock);
    open(printer);
    EXPECT_EQ(find<QPlainTextEdit>("printerDiagnosticBox")->toPlainText(),
              QStringLiteral("Sin eventos de impresora."));
}

TEST_F(PrinterDialogTest, TestPageOnTheEmulatorShowsTheGreenMessageAndListsAgain) {
    // The emulator is stored as the chosen device in advance, so the test page goes to it.
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    auto printer = windowsPrinter();
    open(*printer);
    // The number of calls so far, so the test can show afterwards that a new listing followed the
    // job.
    const size_t listsBefore = runner->calls().size();

    click("printerTestButton");
    // The emulator writes at once; the search that follows the job keeps the dialog busy.
    EXPECT_TRUE(dialog->isBusy());
    waitIdle();

    PrinterSnackBar* snack = dialog->snackBar();
    EXPECT_TRUE(snack->isVisible());
    EXPECT_EQ(snack->text(), QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."));
    EXPECT_EQ(snack->kind(), PrinterSnackBar::Kind::success);
    // The search after the job ran, and its log lines are in the diagnostics.
    EXPECT_GT(runner->calls().size(), listsBefore);
    EXPECT_FALSE(dialog->devices().empty());
    EXPECT_TRUE(find<QPlainTextEdit>("printerDiagnosticBox")
                    ->toPlainText()
                    .contains(QStringLiteral("Trabajo ESC/POS guardado en")));
    // The job's bytes end up as last_voucher.bin in the emulator folder, which the backend reports
    // with native separators.
    EXPECT_TRUE(
        QFile::exists(QDir(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()))
                          .filePath(QStringLiteral("last_voucher.bin"))));
}

TEST_F(PrinterDialogTest, FailedTestPageShowsTheRedMessage) {
    // The list is a lone object rather than an array, and it is still read as one default printer
    // named Caja.
    windows.printersJson = QStringLiteral(R"({"Name":"Caja","Default":true})");
    // Every print script fails with exit code 1 and this standard error, which the snack bar
    // quotes after the printer's name.
    windows.onPrint = [](const ProcessCall&) {
        return ScriptedProcessRunner::exited(1, {}, QStringLiteral("OpenPrinter fallo: 1801"));
    };
    auto printer = windowsPrinter();
    open(*printer);
    EXPECT_EQ(text("printerStatusMessage"), QStringLiteral("Impresora Windows lista: Caja."));

    click("printerTestButton");
    waitIdle();
    EXPECT_EQ(dialog->snackBar()->text(),
              QStringLiteral("No se pudo imprimir en Caja: OpenPrinter fallo: 1801"));
    EXPECT_EQ(dialog->snackBar()->kind(), PrinterSnackBar::Kind::error);
}

// Errors the printer service throws instead of answering end the spinner: the message is shown
// in the status line with the warning icon and the actions stay usable.
TEST_F(PrinterDialogTest, ThrownServiceErrorsEndTheSpinnerWithTheirMessage) {
    // arrange alters the fake machine for one case. An empty message means only the start of the
    // status text is checked, since the parse error's wording follows it.
    struct Case {
        const char* name;
        std::function<void(FakeWindows&)> arrange;
        QString message;
    };
    const std::vector<Case> cases{
        {"no PowerShell", [](FakeWindows& w) { w.powershellInstalled = false; },
         QStringLiteral("No se encontro PowerShell en Windows.")},
        {"time-out",
         [](FakeWindows& w) {
             // The listing throws ProcessTimeoutError instead of returning a result, and its text
             // becomes the status message.
             w.onList = [](const ProcessCall&) -> ProcessResult {
                 throw ProcessTimeoutError(QStringLiteral("PowerShell no respondio en 12 s."));
             };
         },
         QStringLiteral("PowerShell no respondio en 12 s.")},
        {"unreadable list", [](FakeWindows& w) { w.printersJson = QStringLiteral("{no json"); },
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh fake machine, and the fixture's handler picks up the
        // reassignment on the next call.
        windows = FakeWindows{};
        c.arrange(windows);
        auto printer = windowsPrinter();
        open(*printer);
        // open has already waited, yet the thrown error must still leave the dialog idle with its
        // content page shown.
        EXPECT_FALSE(dialog->isBusy());
        EXPECT_TRUE(find<QWidget>("printerContentPage")->isVisible());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(text("printerStatusMessage")
                            .startsWith(QStringLiteral("La lista de impresoras de Windows no es "
                                                       "valida")))
                << text("printerStatusMessage").toStdString();
        } else {
            EXPECT_EQ(text("printerStatusMessage"), c.message);
        }
        EXPECT_EQ(statusIcon(), QStringLiteral("warning"));

        // The actions still work: with PowerShell back, "Buscar" lists the printers.
        windows = FakeWindows{};
        click("printerSearchButton");
        waitIdle();
        EXPECT_EQ(text("printerStatusMessage"),
                  QStringLiteral("No hay impresoras instaladas en Windows."));
        // The dialog refers to this iteration's printer, which is destroyed at the end of the loop
        // body, so the dialog is destroyed first.
        dialog.reset();
    }
}

TEST_F(PrinterDialogTest, ClosingWhileThePrinterIsPreparedIsSafe) {
    auto printer = windowsPrinter();
    // Neither shown nor waited on, so it is still preparing when it is destroyed.
    dialog = std::make_unique<PrinterDialog>(*printer);
    ASSERT_TRUE(dialog->isBusy());
    dialog.reset();
    // The backend's work goes on and ends without a dialog to update.
    ASSERT_TRUE(QTest::qWaitFor([&] { return runner->calls().size() >= 2; }, 5000));
    QTest::qWait(20);
    EXPECT_EQ(runner->calls().back().arguments.value(4),
              WindowsRawPrinterBackend::listPrintersScript());
}

TEST(PrinterDialogStatusDetail, NamesTheDeviceAndWhetherAnyIsChosen) {
    PrinterStatus status;
    status.backend = QStringLiteral("cups");
    status.devicePath = QStringLiteral("Caja");
    PrinterDevice chosen;
    chosen.selected = true;
    PrinterDevice other;
    // statusDetail joins the backend and the device path with the separator. It appends the
    // no-selection note only when no device has selected set, and without a status the backend
    // reads none.
    EXPECT_EQ(PrinterDialog::statusDetail(status, {chosen, other}),
              QStringLiteral("Backend: cups  ·  Caja"));
    EXPECT_EQ(PrinterDialog::statusDetail(status, {other}),
              QStringLiteral("Backend: cups  ·  Caja  ·  Sin impresora fija seleccionada"));
    EXPECT_EQ(PrinterDialog::statusDetail(std::nullopt, {}),
              QStringLiteral("Backend: none  ·  Sin impresora fija seleccionada"));
}

TEST(PrinterDeviceTileLook, IconsFollowTheBackendAndTheDeviceState) {
    // Each backend name maps to one icon; windows and cups both use printer.
    const std::vector<std::pair<QString, QString>> icons{{"usb", "usb"},
                                                         {"imin", "receipt"},
                                                         {"windows", "printer"},
                                                         {"cups", "printer"},
                                                         {"bluetooth", "cable"}};
    for (const auto& [backend, iconName] : icons)
        EXPECT_EQ(PrinterDeviceTile::iconNameFor(backend), iconName) << backend.toStdString();

    PrinterDevice device;
    device.label = QStringLiteral("Barra");
    device.detail = QStringLiteral("USB001");
    // requiresPermission is set and available is left false, so the detail lists both conditions
    // after the port and the mark is radio_unchecked.
    device.requiresPermission = true;
    PrinterDeviceTile unavailable(device);
    EXPECT_EQ(unavailable.findChild<QLabel*>(QStringLiteral("printerDeviceDetail"))->text(),
              QStringLiteral("USB001  ·  requiere permiso  ·  no conectado"));
    EXPECT_EQ(unavailable.trailingIconName(), QStringLiteral("radio_unchecked"));
    // An unavailable device ignores taps.
    bool tapped = false;
    QObject::connect(&unavailable, &PrinterDeviceTile::tapped, [&] { tapped = true; });
    // Sized first, so the click, which QTest aims at the widget's centre, lands inside the tile.
    unavailable.resize(300, 64);
    QTest::mouseClick(&unavailable, Qt::LeftButton);
    EXPECT_FALSE(tapped);

    // Now available and ready, so the mark becomes radio_checked and a click emits tapped.
    device.available = true;
    device.ready = true;
    PrinterDeviceTile ready(device);
    EXPECT_EQ(ready.trailingIconName(), QStringLiteral("radio_checked"));
    QObject::connect(&ready, &PrinterDeviceTile::tapped, [&] { tapped = true; });
    ready.resize(300, 64);
    QTest::mouseClick(&ready, Qt::LeftButton);
    EXPECT_TRUE(tapped);
}

// "Abrir cajon al cobrar en efectivo": on by default, kept per receipt printer, a full touch
// target.
TEST_F(PrinterDialogTest, CashDrawerSettingFollowsTheChosenReceiptPrinter) {
    // Caja is the default printer; Barra is not.
    windows.printersJson = QStringLiteral(R"([{"Name":"Caja","Default":true},{"Name":"Barra"}])");
    auto printer = windowsPrinter();
    open(*printer);
    settle();
    QCheckBox* drawer = find<QCheckBox>("cashDrawerCheck");
    EXPECT_EQ(drawer->text(), QStringLiteral("Abrir cajon al cobrar en efectivo"));
    EXPECT_GE(drawer->height(), 44);
    // Nothing stored: the default printer, Caja, is the receipt printer.
    EXPECT_TRUE(drawer->isEnabled());
    EXPECT_TRUE(drawer->isChecked());
    // Unchecking stores a setting for Caja. The argument-less opensDrawerOnCash reads the current
    // receipt printer, which is still Caja.
    QTest::mouseClick(drawer, Qt::LeftButton);
    EXPECT_FALSE(drawer->isChecked());
    EXPECT_FALSE(printer->opensDrawerOnCash(QStringLiteral("Caja")));
    EXPECT_FALSE(printer->opensDrawerOnCash());
    EXPECT_TRUE(preferences.value(cashDrawerKey()).has_value());

    // Barra has a setting of its own; Caja keeps the one it was given.
    QTest::mouseClick(tile(QStringLiteral("windows:Barra")), Qt::LeftButton);
    waitIdle();
    settle();
    EXPECT_TRUE(drawer->isChecked());
    EXPECT_TRUE(printer->opensDrawerOnCash());
    // Back on Caja, its stored off is read again.
    QTest::mouseClick(tile(QStringLiteral("windows:Caja")), Qt::LeftButton);
    waitIdle();
    settle();
    EXPECT_FALSE(drawer->isChecked());

    // A setting that cannot be stored says so in red.
    preferences.setFailing(true);
    QTest::mouseClick(drawer, Qt::LeftButton);
    EXPECT_EQ(dialog->snackBar()->kind(), PrinterSnackBar::Kind::error);
    EXPECT_TRUE(dialog->snackBar()->isVisible());
    preferences.setFailing(false);
    EXPECT_FALSE(printer->opensDrawerOnCash(QStringLiteral("Caja")));
}

TEST_F(PrinterDialogTest, KitchenPrinterIsChosenApartAndReadBack) {
    windows.printersJson = QStringLiteral(R"([{"Name":"Caja","Default":true},{"Name":"Cocina"}])");
    auto printer = windowsPrinter();
    // Passing the preferences as the third argument is what gives the dialog its kitchen section,
    // as the last part of the test shows.
    dialog = std::make_unique<PrinterDialog>(*printer, nullptr, &preferences);
    dialog->show();
    waitIdle();
    QComboBox* choice = find<QComboBox>("kitchenPrinterChoice");
    QCheckBox* automatic = find<QCheckBox>("kitchenAutoSendCheck");
    // None at first: every listed device is offered, the emulator included.
    EXPECT_EQ(choice->currentText(), QStringLiteral("Ninguna"));
    QStringList offered;
    for (int i = 0; i < choice->count(); ++i) offered.append(choice->itemText(i));
    EXPECT_EQ(offered, (QStringList{"Ninguna", "Caja", "Cocina", "Emulador ESC/POS 80mm"}));
    // Automatic sending stays disabled until a kitchen printer is chosen.
    EXPECT_FALSE(automatic->isEnabled());
    // The receipt choice before the kitchen choice is touched, used to show it stays unchanged.
    const std::optional<QString> receipt = preferences.value(selectedPrinterKey());

    choice->setCurrentIndex(choice->findText(QStringLiteral("Cocina")));
    // QComboBox emits activated only on user interaction, not from setCurrentIndex, so the test
    // emits it itself.
    emit choice->activated(choice->currentIndex());
    EXPECT_EQ(preferences.value(kitchenPrinterKey()), QStringLiteral("Cocina"));
    EXPECT_EQ(preferences.value(selectedPrinterKey()), receipt) << "the receipt printer stays";
    ASSERT_TRUE(automatic->isEnabled());
    automatic->click();
    EXPECT_TRUE(storedKitchenAutoSend(preferences));

    // Opened again, it reads both back; a chosen printer that is gone stays shown as such.
    dialog.reset();
    // Cocina is no longer listed, so the stored choice is shown with the not-detected suffix.
    windows.printersJson = QStringLiteral(R"([{"Name":"Caja","Default":true}])");
    dialog = std::make_unique<PrinterDialog>(*printer, nullptr, &preferences);
    dialog->show();
    waitIdle();
    choice = find<QComboBox>("kitchenPrinterChoice");
    EXPECT_EQ(choice->currentText(), QStringLiteral("Cocina (no detectada)"));
    EXPECT_TRUE(find<QCheckBox>("kitchenAutoSendCheck")->isChecked());

    // Index 0 is Ninguna. Choosing it removes the stored kitchen printer and disables automatic
    // sending.
    choice->setCurrentIndex(0);
    emit choice->activated(0);
    EXPECT_EQ(preferences.value(kitchenPrinterKey()), std::nullopt);
    EXPECT_FALSE(find<QCheckBox>("kitchenAutoSendCheck")->isEnabled());

    // Without a store for it, the dialog offers no kitchen choice.
    dialog.reset();
    // open builds the dialog without a store, and then no kitchen combo box exists.
    open(*printer);
    EXPECT_EQ(dialog->findChild<QComboBox*>(QStringLiteral("kitchenPrinterChoice")), nullptr);
}

}  // namespace
}  // namespace tarvo::ui
