/*
 * Checks the Windows raw printer backend against FakeWindows, which the scripted runner consults
 * for every process call. The backend first asks "where" for a PowerShell candidate, then runs a
 * fixed listing script and turns its JSON into a status and an inventory. To print, it writes the
 * job to a tarvopos_*.bin file, runs a fixed print script that holds the printer, file and
 * document only as Base64, and deletes the file afterwards. The emulator path instead writes the
 * job, its preview and a paper picture into a folder under TMPDIR, which each test points at its
 * own temporary directory. Choices are read from the preferences store, and only selectPrinter or
 * the cashier write them.
 */
#include "printing/escpos_emulator.h"
#include "printing/printer_backend_io.h"
#include "printing/printer_records.h"
#include "support/escpos_decoder.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/scripted_process_runner.h"
#include "support/wait_for.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::ProcessCall;
using testing::ScriptedProcessRunner;

// This is the first name the backend asks "where" about. When it is found, it is also the program
// that later calls are made with, so callsTo(kPowerShell) gathers the listing and print scripts.
const QString kPowerShell = QStringLiteral("powershell.exe");

// Answers like a Windows machine: "where" finds some PowerShell candidates, the discovery
// script prints the printer list, and the print script does whatever the test says. Every print
// call is remembered together with what the job file held at that moment.
struct FakeWindows {
    // "where" exits 0 only for names in this list and 1 for the rest, which drives the candidate
    // search tested further down.
    QStringList whereFinds{kPowerShell};
    // Tests replace this with an array, a single object (the form one printer arrives in), a
    // truncated text or an empty string.
    QString printersJson = QStringLiteral("[]");
    std::function<ProcessResult(const ProcessCall&)> onPrint = [](const ProcessCall&) {
        return ScriptedProcessRunner::exited(0);
    };

    struct PrintCall {
        QString printer;
        QString file;
        QString document;
        QByteArray fileBytes;
        // Together with jobFilesLeft() after the call, this proves the job file existed while the
        // script ran and was deleted afterwards.
        bool fileExisted = false;
    };
    std::vector<PrintCall> prints;

    // The order of the checks matters: "where" calls are answered first, then the exact listing
    // script. Anything else is decoded as a print call, so a changed listing script would be
    // misread as a print.
    ProcessResult answer(const ProcessCall& call) {
        if (call.program == QLatin1String("where")) {
            return ScriptedProcessRunner::exited(whereFinds.contains(call.arguments.value(0)) ? 0
                                                                                              : 1);
        }
        const QString script = call.arguments.value(4);
        if (script == WindowsRawPrinterBackend::listPrintersScript()) {
            return ScriptedProcessRunner::exited(0, printersJson);
        }
        PrintCall print;
        // Arguments 0, 1 and 2 of the script are the printer, the file path and the document name,
        // each decoded from the Base64 text in the script.
        print.printer = testing::decodedScriptArgument(script, 0);
        print.file = testing::decodedScriptArgument(script, 1);
        print.document = testing::decodedScriptArgument(script, 2);
        QFile file(print.file);
        print.fileExisted = file.exists();
        // The file is read at call time, because the backend deletes it once the script returns.
        if (file.open(QIODevice::ReadOnly)) print.fileBytes = file.readAll();
        prints.push_back(print);
        // The call is recorded before onPrint runs, so failing and throwing outcomes still appear
        // in prints.
        return onPrint(call);
    }
};

class PrinterBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        // TMPDIR is saved so TearDown can restore it, since the variable is process-wide and later
        // tests would otherwise write into a deleted directory.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
        runner->setHandler([this](const ProcessCall& call) { return windows.answer(call); });
    }
    void TearDown() override {
        // Emulator pictures are drawn off the caller's thread, so they must finish before TMPDIR
        // is restored and the temporary directory is removed.
        waitForEmulatorPictures();
        qputenv("TMPDIR", savedTmp);
    }

    Json run(QCoro::Task<Json> task) { return testing::awaitTask(std::move(task)); }

    QStringList jobFilesLeft() const {
        return QDir(temp.path()).entryList({QStringLiteral("tarvopos_*.bin")}, QDir::Files);
    }

    // This gives an empty string when nothing is stored, so comparisons read the same as with a
    // stored empty name.
    QString storedChoice() const {
        return preferences.value(selectedPrinterKey()).value_or(QString());
    }

    QTemporaryDir temp;
    QByteArray savedTmp;
    FakeWindows windows;
    std::shared_ptr<ScriptedProcessRunner> runner = std::make_shared<ScriptedProcessRunner>();
    testing::MemoryKeyValueStore preferences;
    // The job file name is built from this value: 1'714'571'100'123'456 µs gives
    // tarvopos_1714571100123456.bin. Divided by 1000 it gives 1714571100123, the millisecond
    // suffix of the emulator's copies and of PRUEBA_1714571100123.bin.
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    // Declared last, so that preferences, runner and clock are built before the backend that takes
    // them.
    WindowsRawPrinterBackend backend{preferences, runner, clock};
};

// This gives an empty string when the map has no "message", so a missing message fails the
// comparison instead of throwing.
QString message(const Json& map) {
    return fromStd(map.value("message", std::string()));
}

// PowerShell returns a bare object rather than an array when there is only one printer. The
// backend must still read it as one printer.
TEST_F(PrinterBackendTest, OnePrinterArrivesAsOneObjectAndIsUsedWithoutBeingStored) {
    windows.printersJson = QStringLiteral(
        R"({"Name":"EPSON TM-T20","Default":true,"WorkOffline":false,"PrinterStatus":3,)"
        R"("PortName":"USB001","DriverName":"EPSON TM-T20 Receipt"})");

    const Json status = run(backend.prepare(false));
    EXPECT_EQ(message(status), QStringLiteral("Impresora Windows lista: EPSON TM-T20."));
    EXPECT_TRUE(status["ready"].get<bool>());
    EXPECT_EQ(status["backend"], "windows");
    EXPECT_EQ(status["devicePath"], "EPSON TM-T20");
    // Only the cashier stores a choice.
    EXPECT_FALSE(preferences.value(selectedPrinterKey()).has_value());

    // The discovery script runs exactly as written, directly, with the default time-out.
    const auto scripts = runner->callsTo(kPowerShell);
    ASSERT_EQ(scripts.size(), 1u);
    EXPECT_EQ(scripts[0].arguments,
              (QStringList{"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                           WindowsRawPrinterBackend::listPrintersScript()}));
    // The listing is run with a 12 s time-out, against 35 s for a print.
    EXPECT_EQ(scripts[0].timeout, 12s);

    // Ready and cached: a second prepare does not start PowerShell again.
    run(backend.prepare(false));
    // This second prepare is answered from the cached ready state, so the count of PowerShell
    // calls stays at one.
    EXPECT_EQ(runner->callsTo(kPowerShell).size(), 1u);

    const PrinterInventory inventory = PrinterInventory::fromPlatform(run(backend.listPrinters()));
    ASSERT_EQ(inventory.devices.size(), 2u);
    EXPECT_EQ(inventory.devices[0].id, QStringLiteral("windows:EPSON TM-T20"));
    EXPECT_TRUE(inventory.devices[0].selected);
    // The detail joins the default marker, port, driver and readiness with " · ".
    EXPECT_EQ(inventory.devices[0].detail,
              QStringLiteral("Predeterminada · USB001 · EPSON TM-T20 Receipt · Lista"));
    EXPECT_EQ(inventory.devices[1].devicePath, emulatorDevicePath());
    EXPECT_EQ(inventory.devices[1].label, QStringLiteral("Emulador ESC/POS 80mm"));
    EXPECT_FALSE(inventory.devices[1].selected);
}

// PrinterStatus 7 (as a number or as the text "7") and WorkOffline true each make the printer
// offline, with the same message.
TEST_F(PrinterBackendTest, StatusSevenMeansOfflineAsNumberOrText) {
    const QStringList rows{
        QStringLiteral(R"({"Name":"Caja","Default":true,"WorkOffline":false,"PrinterStatus":7})"),
        QStringLiteral(R"({"Name":"Caja","Default":true,"WorkOffline":false,"PrinterStatus":"7"})"),
        QStringLiteral(R"({"Name":"Caja","Default":true,"WorkOffline":true,"PrinterStatus":3})"),
    };
    for (const QString& row : rows) {
        // A fresh backend is built for each row, so a cached ready state from the previous row
        // cannot hide the offline one.
        WindowsRawPrinterBackend fresh(preferences, runner, clock);
        windows.printersJson = QLatin1Char('[') + row + QLatin1Char(']');
        const Json status = testing::awaitTask(fresh.prepare(true));
        EXPECT_EQ(message(status),
                  QStringLiteral(
                      "La impresora Caja esta instalada, pero Windows la informa fuera de linea."))
            << row.toStdString();
        EXPECT_FALSE(status["ready"].get<bool>());
        EXPECT_EQ(status["devicePath"], "Caja");

        const Json inventory = testing::awaitTask(fresh.listPrinters());
        EXPECT_EQ(inventory["devices"][1]["detail"], "Predeterminada · Fuera de linea");
        EXPECT_FALSE(inventory["devices"][1]["ready"].get<bool>());

        // With the only printer offline, printRaw refuses with the status message and never runs a
        // print script, as the check after the loop confirms.
        const Json result = testing::awaitTask(
            fresh.printRaw(QByteArray("x"), QStringLiteral("doc"), QString(), QStringLiteral("1")));
        EXPECT_FALSE(result["success"].get<bool>());
        EXPECT_EQ(message(result), message(status));
    }
    EXPECT_TRUE(windows.prints.empty());
}

// A chosen printer that is switched off or unplugged is stood in for by the default (or the first
// ready printer) for one job at a time; the choice stays, and it is used again once it is back.
TEST_F(PrinterBackendTest, AMissingChoiceIsStoodInForEachJobAndKept) {
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Caja"));
    windows.printersJson =
        QStringLiteral(R"([{"Name":"Zeta","Default":false},{"Name":"Beta","Default":true},)"
                       R"({"Name":"Alfa","Default":false,"PrinterStatus":7}])");
    // Beta is the default, so it stands in ahead of Zeta. The choice Caja stays stored.
    const Json status = run(backend.prepare(true));
    EXPECT_EQ(message(status),
              QStringLiteral("Impresora elegida no disponible; se usa Beta para este trabajo."));
    EXPECT_TRUE(status["ready"].get<bool>());
    EXPECT_EQ(status["devicePath"], "Beta");
    EXPECT_EQ(storedChoice(), QStringLiteral("Caja"));

    const Json printed = run(
        backend.printRaw(QByteArray("a"), QStringLiteral("doc"), QString(), QStringLiteral("1")));
    EXPECT_TRUE(printed["success"].get<bool>());
    ASSERT_EQ(windows.prints.size(), 1u);
    EXPECT_EQ(windows.prints[0].printer, QStringLiteral("Beta"));

    // Caja is back: the next job looks again (a stand-in is never cached) and goes to it.
    windows.printersJson =
        QStringLiteral(R"([{"Name":"Beta","Default":true},{"Name":"Caja","Default":false}])");
    run(backend.printRaw(QByteArray("b"), QStringLiteral("doc"), QString(), QStringLiteral("2")));
    ASSERT_EQ(windows.prints.size(), 2u);
    EXPECT_EQ(windows.prints[1].printer, QStringLiteral("Caja"));
    EXPECT_EQ(message(backend.currentStatus()), QStringLiteral("Impresora Windows lista: Caja."));

    // Without a default the first of the sorted list stands in: ready printers before offline.
    windows.printersJson = QStringLiteral(
        R"([{"Name":"Zeta"},{"Name":"Alfa","PrinterStatus":7},{"Name":"Mesa"},{"Name":""}])");
    // Worked case: the named ready printers are Zeta and Mesa, and sorting puts Mesa first. Alfa
    // sorts earlier but is offline, and the nameless entry is never chosen.
    EXPECT_EQ(message(run(backend.prepare(true))),
              QStringLiteral("Impresora elegida no disponible; se usa Mesa para este trabajo."));
    // A stand-in that is itself offline prints nothing.
    windows.printersJson = QStringLiteral(R"([{"Name":"Alfa","Default":true,"WorkOffline":true}])");
    const Json offline = run(backend.prepare(true));
    EXPECT_EQ(message(offline), QStringLiteral("Impresora elegida no disponible; la impresora "
                                               "Alfa esta fuera de linea."));
    EXPECT_FALSE(offline["ready"].get<bool>());
    EXPECT_EQ(storedChoice(), QStringLiteral("Caja"));
    EXPECT_TRUE(backend.logs().join('\n').contains(
        QStringLiteral("La impresora elegida Caja no esta instalada o no responde.")));
}

// A choice the cashier makes while a prepare waits for the printer list stands: the prepare
// reads the choice after the list and stores none itself.
TEST_F(PrinterBackendTest, ASelectionMadeWhilePreparingStands) {
    windows.printersJson =
        QStringLiteral(R"([{"Name":"Caja","Default":true},{"Name":"Barra","Default":false}])");
    struct Case {
        const char* name;
        std::function<void()> chooseMeanwhile;
        QString chosen;
        QString message;
    };
    const std::vector<Case> cases{
        {"the dialog picks the emulator on this backend",
         [&] {
             // This selectPrinter call is made from inside the runner handler, while prepare is
             // waiting for the listing result.
             run(backend.selectPrinter(Json::object({{"devicePath", "emulator:escpos-80mm"}})));
         },
         emulatorDevicePath(), QStringLiteral("Emulador ESC/POS 80mm listo.")},
        {"the other screen's backend stores Barra",
         [&] { preferences.setValue(selectedPrinterKey(), QStringLiteral("Barra")); },
         QStringLiteral("Barra"), QStringLiteral("Impresora Windows lista: Barra.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Caja is stored again at the start of each case, so each case begins from the same
        // choice.
        preferences.setValue(selectedPrinterKey(), QStringLiteral("Caja"));
        bool chose = false;
        // The handler captures the loop's case and its chose flag by reference, so it is put back
        // to the plain handler after the loop, before those locals go out of scope.
        runner->setHandler([&](const ProcessCall& call) {
            if (!chose &&
                call.arguments.value(4) == WindowsRawPrinterBackend::listPrintersScript()) {
                chose = true;
                c.chooseMeanwhile();
            }
            return windows.answer(call);
        });
        const Json status = run(backend.prepare(true));
        ASSERT_TRUE(chose);
        EXPECT_EQ(message(status), c.message);
        EXPECT_EQ(fromStd(status["devicePath"].get<std::string>()), c.chosen);
        // The stored value is exactly what the meanwhile action wrote: prepare neither restored
        // Caja nor stored its own pick.
        EXPECT_EQ(storedChoice(), c.chosen);
        // The next job goes to the new choice.
        run(backend.printRaw(QByteArray("a"), QStringLiteral("doc"), QString(),
                             QStringLiteral("1")));
        EXPECT_EQ(storedChoice(), c.chosen);
    }
    runner->setHandler([this](const ProcessCall& call) { return windows.answer(call); });
    // There is one print in all, because the emulator case writes its job without PowerShell. Only
    // the Barra case reaches the spooler.
    ASSERT_EQ(windows.prints.size(), 1u);
    EXPECT_EQ(windows.prints[0].printer, QStringLiteral("Barra"));
}

TEST_F(PrinterBackendTest, NothingStoredMarksTheDefaultPrinterSelected) {
    windows.printersJson =
        QStringLiteral(R"([{"Name":"Barra","PortName":"LPT1"},{"Name":"Cocina","Default":true}])");
    // With nothing stored, the default Cocina comes first and is marked selected; the rest follow
    // by device path.
    const PrinterInventory inventory = PrinterInventory::fromPlatform(run(backend.listPrinters()));
    ASSERT_EQ(inventory.devices.size(), 3u);
    EXPECT_EQ(inventory.devices[0].label, QStringLiteral("Cocina"));
    EXPECT_TRUE(inventory.devices[0].selected);
    // Then by device path: "Barra" sorts before "emulator:escpos-80mm".
    EXPECT_EQ(inventory.devices[1].label, QStringLiteral("Barra"));
    EXPECT_EQ(inventory.devices[1].detail, QStringLiteral("LPT1 · Lista"));
    EXPECT_FALSE(inventory.devices[1].selected);
    EXPECT_EQ(inventory.devices[2].label, QStringLiteral("Emulador ESC/POS 80mm"));
    // Listing neither stores a choice nor changes the status while printers exist.
    EXPECT_FALSE(preferences.value(selectedPrinterKey()).has_value());
    // Listing alone does not diagnose anything, so the status keeps its initial waiting message.
    EXPECT_EQ(inventory.status.message,
              QStringLiteral("Esperando diagnostico de impresora Windows."));
}

TEST_F(PrinterBackendTest, NoPrintersStillOffersTheEmulator) {
    // Empty listing output is read as no printers installed, and is not treated as a parse error.
    windows.printersJson = QString();
    EXPECT_EQ(message(run(backend.prepare(false))),
              QStringLiteral("No hay impresoras instaladas en Windows."));
    const Json result = run(
        backend.printRaw(QByteArray("x"), QStringLiteral("doc"), QString(), QStringLiteral("1")));
    EXPECT_FALSE(result["success"].get<bool>());
    EXPECT_EQ(message(result), QStringLiteral("No hay impresoras instaladas en Windows."));
    // Even the failure result reports the "windows" backend.
    EXPECT_EQ(result["backend"], "windows");

    const Json inventory = run(backend.listPrinters());
    // The emulator device is still offered when no printers are found.
    ASSERT_EQ(inventory["devices"].size(), 1u);
    EXPECT_EQ(inventory["devices"][0]["id"], "emulator:escpos-80mm");
    EXPECT_EQ(message(inventory["status"]),
              QStringLiteral("No hay impresoras instaladas en Windows."));
}

TEST_F(PrinterBackendTest, SelectingPrinters) {
    windows.printersJson =
        QStringLiteral(R"([{"Name":"Caja","Default":true},{"Name":"Cocina","WorkOffline":true}])");

    // An object with neither devicePath nor label is rejected as invalid.
    EXPECT_EQ(message(run(backend.selectPrinter(Json::object({{"id", "x"}})))),
              QStringLiteral("Seleccion de impresora Windows invalida."));

    // An unknown name is not stored, but the result still echoes it as devicePath.
    Json missing = run(backend.selectPrinter(Json::object({{"devicePath", "Bodega"}})));
    EXPECT_EQ(message(missing), QStringLiteral("La impresora Windows seleccionada no existe."));
    EXPECT_EQ(missing["devicePath"], "Bodega");
    EXPECT_FALSE(preferences.value(selectedPrinterKey()).has_value());

    // The label stands in for a missing device path.
    const Json offline = run(backend.selectPrinter(Json::object({{"label", "Cocina"}})));
    // An offline printer is still stored as the choice, but the result reports it as not ready.
    EXPECT_EQ(message(offline), QStringLiteral("La impresora Cocina esta fuera de linea."));
    EXPECT_FALSE(offline["ready"].get<bool>());
    EXPECT_EQ(storedChoice(), QStringLiteral("Cocina"));

    PrinterDevice caja;
    caja.devicePath = QStringLiteral("Caja");
    // A PrinterDevice with only a devicePath set is enough to select a printer.
    const Json ready = run(backend.selectPrinter(caja.toPlatform()));
    EXPECT_EQ(message(ready), QStringLiteral("Impresora Windows seleccionada: Caja. Usa Prueba "
                                             "para confirmar salida en papel."));
    EXPECT_TRUE(ready["ready"].get<bool>());
    EXPECT_EQ(storedChoice(), QStringLiteral("Caja"));
}

TEST_F(PrinterBackendTest, RawJobReachesTheSpoolerAndItsFileIsDeleted) {
    windows.printersJson = QStringLiteral(R"({"Name":"Caja","Default":true})");
    // The length is given explicitly because the bytes end in a NUL byte. Counting ESC, @, "hola",
    // newline, GS, V, B and NUL gives 11, and without the length the array would stop at the NUL
    // and hold 10 bytes.
    const QByteArray job("\x1b\x40hola\n\x1d\x56\x42\x00", 11);
    const Json result = run(backend.printRaw(job, QStringLiteral("TarvoPOS Zevuruzezuv B-1"),
                                             QStringLiteral("hola"), QStringLiteral("B-1"),
                                             {QStringLiteral("Timbre SII recibido")}));
    EXPECT_TRUE(result["success"].get<bool>());
    EXPECT_EQ(message(result), QStringLiteral("Orden de impresion enviada a Caja."));
    EXPECT_EQ(result["devicePath"], "Caja");

    ASSERT_EQ(windows.prints.size(), 1u);
    const auto& print = windows.prints[0];
    EXPECT_TRUE(print.fileExisted);
    EXPECT_EQ(print.fileBytes, job);
    EXPECT_EQ(print.printer, QStringLiteral("Caja"));
    EXPECT_EQ(print.document, QStringLiteral("TarvoPOS Zevuruzezuv B-1"));
    EXPECT_EQ(QFileInfo(print.file).fileName(), QStringLiteral("tarvopos_1714571100123456.bin"));
    // A print gets 35 s, against 12 s for the listing.
    EXPECT_EQ(runner->callsTo(kPowerShell).back().timeout, 35s);
    EXPECT_TRUE(jobFilesLeft().isEmpty());

    // The script is the fixed one; only the three Base64 texts differ.
    QString script = runner->callsTo(kPowerShell).back().arguments.value(4);
    // Each Base64 value is replaced with @, and the template's placeholders are replaced the same
    // way. If the two texts then match, the script is the fixed one and the three values appear
    // only in Base64 form.
    for (const QString& text : {print.printer, print.file, print.document}) {
        script.replace(QString::fromLatin1(text.toUtf8().toBase64()), QStringLiteral("@"));
    }
    QString expected = WindowsRawPrinterBackend::rawPrintScript();
    for (const char* placeholder : {"__PRINTER__", "__FILE__", "__DOC__"})
        expected.replace(QLatin1String(placeholder), QStringLiteral("@"));
    EXPECT_EQ(script, expected);

    // The result carries the log of this call, renderer lines included.
    const QStringList logs = PrinterStatus::fromPlatform(result).logs;
    ASSERT_GE(logs.size(), 2);
    EXPECT_TRUE(logs.join('\n').contains(QStringLiteral("] Renderer: Timbre SII recibido")));
    // The last log line reports the byte count, 11 here, and the target printer.
    EXPECT_TRUE(logs.last().endsWith(QStringLiteral("] Enviando 11 bytes RAW a Caja.")));
}

TEST_F(PrinterBackendTest, SpoolerFailuresBecomeResultsAndTheFileIsStillDeleted) {
    windows.printersJson = QStringLiteral(R"({"Name":"Caja","Default":true})");
    struct Case {
        std::function<ProcessResult(const ProcessCall&)> outcome;
        QString expected;
    };
    const std::vector<Case> cases{
        {[](const ProcessCall&) {
             // Non-blank stderr is used as it is, trailing \r\n included, and stdout is ignored.
             return ScriptedProcessRunner::exited(1, QStringLiteral("salida"),
                                                  QStringLiteral("OpenPrinter fallo: 1801\r\n"));
         },
         QStringLiteral("No se pudo imprimir en Caja: OpenPrinter fallo: 1801\r\n")},
        {[](const ProcessCall&) {
             // Stderr that is only spaces counts as empty, so stdout becomes the reason.
             return ScriptedProcessRunner::exited(1, QStringLiteral("WritePrinter fallo: 5"),
                                                  QStringLiteral("   "));
         },
         QStringLiteral("No se pudo imprimir en Caja: WritePrinter fallo: 5")},
        {[](const ProcessCall&) -> ProcessResult {
             // A time-out thrown by the runner becomes a failed result with its message, and is
             // not passed on as an exception.
             throw ProcessTimeoutError(QStringLiteral("powershell.exe no termino en 35 segundos."));
         },
         QStringLiteral("No se pudo imprimir en Caja: powershell.exe no termino en 35 segundos.")},
    };
    for (const Case& c : cases) {
        windows.onPrint = c.outcome;
        const Json result = run(backend.printRaw(QByteArray("abc"), QStringLiteral("doc"),
                                                 QString(), QStringLiteral("1")));
        EXPECT_FALSE(result["success"].get<bool>());
        EXPECT_EQ(message(result), c.expected);
        EXPECT_EQ(result["devicePath"], "Caja");
        EXPECT_TRUE(windows.prints.back().fileExisted);
        // The job file is gone after every kind of failure, thrown ones included.
        EXPECT_TRUE(jobFilesLeft().isEmpty()) << jobFilesLeft().join(',').toStdString();
        EXPECT_TRUE(
            backend.logs().last().contains(QStringLiteral("] Error de impresion Windows: ")));
    }
}

TEST_F(PrinterBackendTest, NamesWithQuotesAndAccentsReachTheScriptUnchanged) {
    const QString name = QStringLiteral("Caja \"Ñandú\" 'Sur' $(rm)");
    Json printer = Json::object({{"Name", toStd(name)}, {"Default", true}});
    windows.printersJson = fromStd(printer.dump());
    const QString document = QStringLiteral("Boleta 'ñ' \"x\"");
    const Json result =
        run(backend.printRaw(QByteArray("a"), document, QString(), QStringLiteral("1")));
    EXPECT_TRUE(result["success"].get<bool>());
    ASSERT_EQ(windows.prints.size(), 1u);
    EXPECT_EQ(windows.prints[0].printer, name);
    EXPECT_EQ(windows.prints[0].document, document);
    const QString script = runner->callsTo(kPowerShell).back().arguments.value(4);
    // The raw name never appears in the script, because it only travels as Base64, so quotes and
    // $(...) in it cannot reach the script text.
    EXPECT_FALSE(script.contains(QStringLiteral("Ñandú")));
}

// A redirected Windows PowerShell writes the console's OEM code page (850 on a Spanish Windows):
// the name is read from those bytes, stored as it is and reaches the print script intact.
TEST_F(PrinterBackendTest, PrinterNamesWrittenInTheOemCodePage) {
    const QByteArray oemList("{\"Name\":\"Cocina \xa5u\xa4oa\",\"Default\":true}");
    runner->setHandler([this, oemList](const ProcessCall& call) {
        if (call.arguments.value(4) == WindowsRawPrinterBackend::listPrintersScript())
            return ScriptedProcessRunner::exitedWithBytes(0, oemList, QByteArray(), 850);
        return windows.answer(call);
    });
    const Json status = run(backend.prepare(true));
    EXPECT_EQ(message(status), QStringLiteral("Impresora Windows lista: Cocina Ñuñoa."));
    EXPECT_EQ(fromStd(status["devicePath"].get<std::string>()), QStringLiteral("Cocina Ñuñoa"));
    const Json result = run(
        backend.printRaw(QByteArray("a"), QStringLiteral("doc"), QString(), QStringLiteral("1")));
    EXPECT_TRUE(result["success"].get<bool>());
    ASSERT_EQ(windows.prints.size(), 1u);
    EXPECT_EQ(windows.prints[0].printer, QStringLiteral("Cocina Ñuñoa"));
}

TEST_F(PrinterBackendTest, PowerShellFoundByTheThirdCandidateIsKept) {
    // The surrounding spaces test that SystemRoot is trimmed: the expected candidate path starts
    // with D:\Win and has no spaces.
    qputenv("SystemRoot", " D:\\Win ");
    const QString third =
        QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    windows.whereFinds = {third};
    windows.printersJson = QStringLiteral(R"({"Name":"Caja"})");
    run(backend.prepare(true));
    run(backend.prepare(true));
    // SystemRoot is removed again, because it is process-wide and would change later tests'
    // candidate paths.
    qunsetenv("SystemRoot");

    const auto wheres = runner->callsTo(QStringLiteral("where"));
    // All three "where" calls come from the first prepare. The found path is kept, so the second
    // prepare searches no more and runs its listing with that path: two calls to it.
    ASSERT_EQ(wheres.size(), 3u);
    EXPECT_EQ(wheres[0].arguments, QStringList{kPowerShell});
    EXPECT_EQ(wheres[1].arguments, QStringList{QStringLiteral("pwsh.exe")});
    EXPECT_EQ(wheres[2].arguments, QStringList{third});
    // Each "where" probe has a 4 s time-out.
    EXPECT_EQ(wheres[2].timeout, 4s);
    EXPECT_EQ(runner->callsTo(third).size(), 2u);
}

TEST_F(PrinterBackendTest, MissingPowerShellAndBadListsAreErrorsNotStatuses) {
    windows.whereFinds.clear();
    try {
        run(backend.prepare(true));
        FAIL() << "expected an error";
    } catch (const PrinterBackendError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("No se encontro PowerShell en Windows."));
    }
    // The thrown error leaves the status unchanged.
    EXPECT_EQ(message(backend.currentStatus()),
              QStringLiteral("Esperando diagnostico de impresora Windows."));

    windows.whereFinds = {kPowerShell};
    windows.printersJson = QStringLiteral("[{\"Name\":");
    // A truncated listing throws PrinterBackendError instead of giving an empty inventory.
    EXPECT_THROW(run(backend.listPrinters()), PrinterBackendError);

    // A start failure of "where" ends the search with that error.
    runner->setHandler([](const ProcessCall&) -> ProcessResult {
        // This fails the start of every process, "where" included.
        throw ProcessError(QStringLiteral("No se pudo iniciar where"));
    });
    // A new backend is needed because the fixture's backend already found PowerShell in the
    // listing above, so it would not ask "where" again.
    WindowsRawPrinterBackend fresh(preferences, runner, clock);
    // The start error comes out as the ProcessError that "where" threw, without being wrapped.
    EXPECT_THROW(testing::awaitTask(fresh.prepare(true)), ProcessError);
}

TEST_F(PrinterBackendTest, EmulatorWritesTheJobPreviewAndPaperPicture) {
    const Json selected =
        run(backend.selectPrinter(Json::object({{"devicePath", "emulator:escpos-80mm"}})));
    EXPECT_EQ(message(selected), QStringLiteral("Emulador ESC/POS 80mm seleccionado."));
    EXPECT_EQ(message(run(backend.prepare(true))), QStringLiteral("Emulador ESC/POS 80mm listo."));

    const Json result = run(backend.printText(
        QStringLiteral("TarvoPOS Zevuruzezuv"), QStringLiteral("TarvoPOS Zevuruzezuv OFF-1a2b"),
        QStringLiteral("COMPROBANTE DE VENTA\nTOTAL   $1.000"), QStringLiteral("OFF 1a/2b ")));
    EXPECT_TRUE(result["success"].get<bool>());
    EXPECT_EQ(message(result), QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."));
    EXPECT_EQ(result["backend"], "windows-emulator");
    EXPECT_TRUE(runner->calls().empty());  // the emulator never needs PowerShell

    const QDir folder(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()));
    // The emulator folder follows TMPDIR, which SetUp pointed at the temporary directory.
    EXPECT_TRUE(folder.path().startsWith(temp.path()));
    EXPECT_EQ(fromStd(result["devicePath"].get<std::string>()),
              QDir::toNativeSeparators(folder.path()));
    QFile bin(folder.filePath(QStringLiteral("last_voucher.bin")));
    ASSERT_TRUE(bin.open(QIODevice::ReadOnly));
    const QByteArray bytes = bin.readAll();
    const QStringList printed = testing::decodeEscPos(bytes).textLines();
    // The ESC/POS job starts with a heading line that is not in the given text, followed by that
    // text.
    EXPECT_EQ(printed.value(0), QStringLiteral("TARVOPOS RESTAURANTE"));
    EXPECT_TRUE(printed.contains(QStringLiteral("COMPROBANTE DE VENTA")));
    QFile copy(folder.filePath(QStringLiteral("OFF_1a_2b_1714571100123.bin")));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), bytes);
    QFile preview(folder.filePath(QStringLiteral("last_voucher.txt")));
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(preview.readAll()),
              QStringLiteral("COMPROBANTE DE VENTA\nTOTAL   $1.000"));
    // The picture of the paper is drawn after the job, off the caller's thread.
    waitForEmulatorPictures();
    const QImage paper(folder.filePath(QStringLiteral("last_voucher.png")));
    ASSERT_FALSE(paper.isNull());
    // The picture is at least 576 px wide.
    EXPECT_GE(paper.width(), 576);
    EXPECT_TRUE(backend.logs().last().contains(QStringLiteral("] Trabajo ESC/POS guardado en ")));
}

// Runs of unsafe characters become one underscore, and leading and trailing ones are dropped; if
// nothing is left, the stem is "voucher". Worked case: "../../etc/passwd" loses its leading dots
// and slashes, and the slash in the middle becomes one underscore, giving etc_passwd.
TEST(EmulatorFileStem, KeepsSafeCharactersOnly) {
    EXPECT_EQ(WindowsRawPrinterBackend::emulatorFileStem(QStringLiteral("AB12 / CD34")),
              QStringLiteral("AB12_CD34"));
    EXPECT_EQ(WindowsRawPrinterBackend::emulatorFileStem(QStringLiteral("///")),
              QStringLiteral("voucher"));
    EXPECT_EQ(WindowsRawPrinterBackend::emulatorFileStem(QStringLiteral("../../etc/passwd")),
              QStringLiteral("etc_passwd"));
    EXPECT_EQ(WindowsRawPrinterBackend::emulatorFileStem(QStringLiteral("CIERRE-12__x")),
              QStringLiteral("CIERRE-12_x"));
    EXPECT_EQ(WindowsRawPrinterBackend::emulatorFileStem(QString()), QStringLiteral("voucher"));
}

TEST_F(PrinterBackendTest, LogKeepsTheLatest250TimedLines) {
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    // With the emulator chosen, each prepare logs only the "Preparando" line, as the regular
    // expression check shows. So 251 calls give 251 lines, and the oldest one must be dropped to
    // keep the latest 250.
    for (int i = 0; i < 251; ++i) run(backend.prepare(true));
    ASSERT_EQ(backend.logs().size(), WindowsRawPrinterBackend::kMaxLogLines);
    static const QRegularExpression timed(
        QStringLiteral(R"(^\[\d\d:\d\d:\d\d\] Preparando impresoras instaladas en Windows\.$)"));
    for (const QString& line : backend.logs())
        EXPECT_TRUE(timed.match(line).hasMatch()) << line.toStdString();
    // The status carries the full log of 250 lines.
    EXPECT_EQ(PrinterStatus::fromPlatform(backend.currentStatus()).logs.size(), 250);
}

TEST_F(PrinterBackendTest, TestPageUsesTheLocalClock) {
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    const Json result = run(backend.printTest(QStringLiteral("TarvoPOS Zevuruzezuv")));
    EXPECT_TRUE(result["success"].get<bool>());
    const QDir folder(QDir::fromNativeSeparators(WindowsRawPrinterBackend::emulatorFolder()));
    QFile preview(folder.filePath(QStringLiteral("last_voucher.txt")));
    ASSERT_TRUE(preview.open(QIODevice::ReadOnly));
    // The date and time on the page come from the clock's local time, so the expected lines are
    // built from the same clock.
    const QDateTime local = clock.nowLocal();
    const QStringList lines = QString::fromUtf8(preview.readAll()).split('\n');
    ASSERT_EQ(lines.size(), 7);
    EXPECT_EQ(lines[0], QStringLiteral("TarvoPOS Zevuruzezuv"));
    EXPECT_EQ(lines[2], QStringLiteral("Fecha: ") + local.toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(lines[3], QStringLiteral("Hora: ") + local.toString(QStringLiteral("HH:mm:ss")));
    EXPECT_EQ(lines[6],
              QStringLiteral("Si esta pagina sale impresa, deja esta impresora seleccionada."));
    // The test page's copy uses the PRUEBA stem with the millisecond clock suffix.
    EXPECT_TRUE(folder.exists(QStringLiteral("PRUEBA_1714571100123.bin")));
}

}  // namespace
}  // namespace tarvo
