/*
 * Exercises CupsPrinterBackend against a private CUPS scheduler that the fixture starts for each
 * test; the test is skipped when that scheduler cannot start. Each test builds the backend over an
 * in-memory preference store and a manual clock, and runs its coroutine calls to completion one at
 * a time. It then checks the Json replies, the choice stored under selectedPrinterKey, the
 * backend's log lines and the bytes the scheduler delivered to a queue. The scheduler offers the
 * queues Caja, Barra and Cocina; Caja is reported as its default and Cocina as stopped. Two free
 * tests cover the backend factory and a backend that points at a port where no scheduler listens.
 */
#include "printing/cups_printer_backend.h"
#include "printing/printer_records.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/private_cupsd.h"
#include "support/qt_printers.h"
#include "support/wait_for.h"

#include <QtCore/qtestsupport_core.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

// Returns the reply's "message" string as a QString so it compares directly with QStringLiteral
// expectations; a reply without that key gives an empty string.
QString message(const Json& map) {
    return fromStd(map.value("message", std::string()));
}

class CupsPrinterBackendTest : public ::testing::Test {
protected:
    // The backend is built only after the scheduler is up, because it is given that scheduler's
    // host and port; a skipped test never builds one.
    void SetUp() override {
        QString reason;
        if (!cupsd.start(&reason))
            GTEST_SKIP() << "no private CUPS scheduler: " << reason.toStdString();
        backend = std::make_unique<CupsPrinterBackend>(preferences, clock, server());
    }

    CupsServer server() const { return {cupsd.host(), cupsd.port()}; }

    // Blocks until the coroutine finishes, so every backend call in a test has completed before
    // the next assertion runs.
    Json run(QCoro::Task<Json> task) { return testing::awaitTask(std::move(task)); }

    // Yields an empty string when nothing is stored, so comparing it with QString() means no
    // choice was written.
    QString storedChoice() const {
        return preferences.value(selectedPrinterKey()).value_or(QString());
    }

    testing::PrivateCupsd cupsd;
    testing::MemoryKeyValueStore preferences;
    // A fixed start time keeps any time-dependent output the same on every run; the clock moves
    // only when a test advances it.
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    // Held by pointer so a test can rebuild the backend to simulate a restart, or destroy it while
    // a job is still running.
    std::unique_ptr<CupsPrinterBackend> backend;
};

// Returns the first device with that label, or nullptr. The pointer points into the inventory, so
// it is valid only while that inventory lives.
const PrinterDevice* deviceNamed(const PrinterInventory& inventory, const QString& label) {
    for (const PrinterDevice& device : inventory.devices) {
        if (device.label == label) return &device;
    }
    return nullptr;
}

TEST_F(CupsPrinterBackendTest, ListsTheQueuesWithTheirStateAndUsesTheDefault) {
    // Before any call, the status still holds the initial waiting message.
    EXPECT_EQ(message(backend->currentStatus()),
              QStringLiteral("Esperando diagnostico de impresora CUPS."));

    const Json raw = run(backend->listPrinters());
    // The emulator leads the list the backend answers with; nothing is stored yet.
    ASSERT_FALSE(raw["devices"].empty());
    // The emulator comes first in the list here because no choice is stored yet.
    EXPECT_EQ(raw["devices"][0]["devicePath"], toStd(emulatorDevicePath()));
    EXPECT_EQ(raw["devices"][0]["backend"], "cups");
    EXPECT_EQ(storedChoice(), QString());

    // The raw reply is parsed the same way the application parses it; the label, detail, selected
    // and ready checks below are made on that parsed form.
    const PrinterInventory inventory = PrinterInventory::fromPlatform(raw);
    const PrinterDevice* caja = deviceNamed(inventory, QStringLiteral("Caja"));
    const PrinterDevice* barra = deviceNamed(inventory, QStringLiteral("Barra"));
    const PrinterDevice* cocina = deviceNamed(inventory, QStringLiteral("Cocina"));
    ASSERT_TRUE(caja && barra && cocina);
    EXPECT_EQ(caja->id, QStringLiteral("cups:Caja"));
    EXPECT_EQ(caja->detail,
              QStringLiteral("Predeterminada · Caja mostrador · Local Raw Printer · Lista"));
    // With nothing stored, the scheduler's default printer counts as the chosen one.
    EXPECT_TRUE(caja->selected);
    EXPECT_TRUE(caja->ready);
    EXPECT_EQ(barra->detail, QStringLiteral("Local Raw Printer · Lista"));
    EXPECT_FALSE(barra->selected);
    EXPECT_EQ(cocina->detail, QStringLiteral("Local Raw Printer · Detenida"));
    EXPECT_FALSE(cocina->ready);

    // prepare(false) must resolve to the scheduler's default queue, and it reports that queue's
    // name in devicePath.
    const Json prepared = run(backend->prepare(false));
    EXPECT_EQ(message(prepared), QStringLiteral("Impresora CUPS lista: Caja."));
    EXPECT_TRUE(prepared["ready"].get<bool>());
    EXPECT_EQ(prepared["backend"], "cups");
    EXPECT_EQ(prepared["devicePath"], "Caja");
    // Only the cashier stores a choice.
    EXPECT_EQ(storedChoice(), QString());
    // prepare's own step is the last line logged.
    EXPECT_TRUE(backend->logs().last().endsWith(
        QStringLiteral("Preparando impresoras instaladas en este equipo.")));
}

// A chosen queue that is gone is stood in for by the default for the job, and stays chosen; a
// choice stored while a prepare waits for the scheduler is the one that prepare uses.
TEST_F(CupsPrinterBackendTest, AMissingChoiceIsKeptAndALaterOneStands) {
    // Terraza is not among the scheduler's queues.
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Terraza"));
    const Json standIn = run(backend->prepare(true));
    EXPECT_EQ(message(standIn),
              QStringLiteral("Impresora elegida no disponible; se usa Caja para este trabajo."));
    EXPECT_TRUE(standIn["ready"].get<bool>());
    EXPECT_EQ(standIn["devicePath"], "Caja");
    EXPECT_EQ(storedChoice(), QStringLiteral("Terraza"));

    QCoro::Task<Json> preparing = backend->prepare(false);  // not cached: it asks the scheduler
    preferences.setValue(selectedPrinterKey(), QStringLiteral("Barra"));
    // The task was created before Barra was stored and is awaited only now, so the choice is read
    // after the scheduler answers.
    const Json prepared = run(std::move(preparing));
    EXPECT_EQ(message(prepared), QStringLiteral("Impresora CUPS lista: Barra."));
    EXPECT_EQ(storedChoice(), QStringLiteral("Barra"));
}

TEST_F(CupsPrinterBackendTest, TheChoiceIsKeptAcrossARestartOfTheBackend) {
    // A successful selection both answers with a hint to run a test print and writes the queue
    // name to the preferences.
    const Json selected = run(backend->selectPrinter(Json{{"devicePath", "Barra"}}));
    EXPECT_EQ(
        message(selected),
        QStringLiteral(
            "Impresora CUPS seleccionada: Barra. Usa Prueba para confirmar salida en papel."));
    EXPECT_EQ(storedChoice(), QStringLiteral("Barra"));

    // Only the preference store carries over to the new backend, so the choice is read back from
    // it.
    backend = std::make_unique<CupsPrinterBackend>(preferences, clock, server());
    EXPECT_EQ(message(run(backend->prepare(false))),
              QStringLiteral("Impresora CUPS lista: Barra."));
    const PrinterInventory inventory = PrinterInventory::fromPlatform(run(backend->listPrinters()));
    ASSERT_FALSE(inventory.devices.empty());
    // The chosen queue leads the list; in the first test, with nothing stored, the emulator led it
    // instead.
    EXPECT_EQ(inventory.devices.front().label, QStringLiteral("Barra"));
    EXPECT_TRUE(inventory.devices.front().selected);
    EXPECT_FALSE(deviceNamed(inventory, QStringLiteral("Caja"))->selected);

    // A queue that does not exist is refused and the stored choice stays.
    const Json missing = run(backend->selectPrinter(Json{{"devicePath", "Terraza"}}));
    EXPECT_EQ(message(missing), QStringLiteral("La impresora CUPS seleccionada no existe."));
    EXPECT_EQ(storedChoice(), QStringLiteral("Barra"));
}

TEST_F(CupsPrinterBackendTest, ARawJobArrivesByteForByte) {
    // A leading and a trailing command wrap all 256 byte values, so NUL and every high byte must
    // reach the queue unchanged.
    QByteArray bytes("\x1b@\x1bt\x02", 5);
    for (int value = 0; value < 256; ++value) bytes.append(static_cast<char>(value));
    bytes.append("\x1d\x56\x42\x00", 4);

    const PrintResult result = PrintResult::fromPlatform(run(backend->printRaw(
        bytes, QStringLiteral("TarvoPOS Zevuruzezuv B-1"), QStringLiteral("preview"),
        QStringLiteral("B-1"), {QStringLiteral("Timbre SII convertido a raster ESC/POS")})));
    EXPECT_TRUE(result.success) << result.message.toStdString();
    EXPECT_EQ(result.message, QStringLiteral("Orden de impresion enviada a Caja."));
    EXPECT_TRUE(backend->logs().join('\n').contains(
        QStringLiteral("Renderer: Timbre SII convertido a raster ESC/POS")));
    EXPECT_TRUE(backend->logs().last().endsWith(
        QStringLiteral("Enviando %1 bytes RAW a Caja.").arg(bytes.size())));

    // Delivery happens asynchronously in the scheduler, so this polls for up to 15 seconds and
    // prints the tail of the scheduler's error log on timeout.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cupsd.delivered(QStringLiteral("Caja")).size() >= bytes.size(); }, 15000))
        << cupsd.errorLogTail().toStdString();
    EXPECT_EQ(cupsd.delivered(QStringLiteral("Caja")), bytes);
}

TEST_F(CupsPrinterBackendTest, AStoppedQueueReportsItselfAndPrintsNothing) {
    // Selecting a stopped queue still stores it, but the reply says it is offline and ready is
    // false.
    const Json selected = run(backend->selectPrinter(Json{{"devicePath", "Cocina"}}));
    EXPECT_EQ(message(selected), QStringLiteral("La impresora Cocina esta fuera de linea."));
    EXPECT_FALSE(selected["ready"].get<bool>());
    EXPECT_EQ(storedChoice(), QStringLiteral("Cocina"));

    const Json prepared = run(backend->prepare(true));
    EXPECT_EQ(
        message(prepared),
        QStringLiteral("La impresora Cocina esta instalada, pero CUPS la informa fuera de linea."));
    // The print is refused with the same message prepare gave, and nothing reaches the stopped
    // queue.
    const PrintResult result = PrintResult::fromPlatform(run(
        backend->printRaw(QByteArray("x"), QStringLiteral("job"), QString(), QStringLiteral("J"))));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, message(prepared));
    EXPECT_TRUE(cupsd.delivered(QStringLiteral("Cocina")).isEmpty());
}

TEST_F(CupsPrinterBackendTest, DeletingTheBackendWhileAJobRunsIsSafe) {
    const QByteArray bytes("\x1b@hola\n", 7);
    QCoro::Task<Json> job =
        backend->printRaw(bytes, QStringLiteral("job"), QString(), QStringLiteral("J"));
    // Destroying the backend here must not cancel the job or touch freed state; the awaited task
    // still completes and delivers.
    backend.reset();  // the job is waiting for the scheduler's list on a worker thread
    const PrintResult result = PrintResult::fromPlatform(run(std::move(job)));
    EXPECT_TRUE(result.success) << result.message.toStdString();
    // The printer was found, but a backend that is gone stores no choice.
    EXPECT_EQ(storedChoice(), QString());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cupsd.delivered(QStringLiteral("Caja")) == bytes; }, 15000));
}

// Where the build has libcups the application prints through CUPS; a choice stored before (here
// the emulator) is read from the same key.
TEST(CreatePrinterBackend, IsTheCupsBackendWhereTheBuildHasLibcups) {
    // The factory must read the same preference key, so storing the emulator path here has to show
    // up as the prepared device.
    testing::MemoryKeyValueStore preferences;
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    const std::unique_ptr<PrinterBackend> backend = createPrinterBackend(preferences, {}, &clock);
    ASSERT_NE(dynamic_cast<CupsPrinterBackend*>(backend.get()), nullptr);
    const Json prepared = testing::awaitTask(backend->prepare(false));
    // The emulator is reported through the CUPS backend, with backend "cups" and the emulator's
    // path.
    EXPECT_EQ(message(prepared), QStringLiteral("Emulador ESC/POS 80mm listo."));
    EXPECT_EQ(prepared["backend"], "cups");
    EXPECT_EQ(prepared["devicePath"], toStd(emulatorDevicePath()));
}

// Without a scheduler there are no printers; the emulator is still offered and still prints.
TEST(CupsPrinterBackendWithoutScheduler, OffersTheEmulatorAndExplainsInTheLog) {
    QTemporaryDir temp;
    // TMPDIR is pointed at a temporary folder so emulator output lands there; the previous value
    // is put back at the end of the test.
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    testing::MemoryKeyValueStore preferences;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    // A loopback port with nothing listening, so every scheduler request fails to connect and the
    // log names host and port.
    const int port = testing::freeLoopbackPort();
    CupsPrinterBackend backend(preferences, clock, {QStringLiteral("127.0.0.1"), port});

    const Json prepared = testing::awaitTask(backend.prepare(true));
    EXPECT_EQ(message(prepared), QStringLiteral("No hay impresoras instaladas en este equipo."));
    EXPECT_FALSE(prepared["ready"].get<bool>());
    EXPECT_TRUE(backend.logs().join('\n').contains(
        QStringLiteral("No se pudo conectar con CUPS en 127.0.0.1:%1").arg(port)));
    const PrinterInventory inventory =
        PrinterInventory::fromPlatform(testing::awaitTask(backend.listPrinters()));
    // Without a scheduler only the emulator is listed.
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_EQ(inventory.devices[0].devicePath, emulatorDevicePath());

    // Nothing is chosen and no queue exists, so the test print fails with the same message prepare
    // gave.
    const Json noPrinter = testing::awaitTask(backend.printTest(QStringLiteral("TarvoPOS")));
    EXPECT_FALSE(noPrinter["success"].get<bool>());
    EXPECT_EQ(message(noPrinter), QStringLiteral("No hay impresoras instaladas en este equipo."));

    const Json chosen = testing::awaitTask(
        backend.selectPrinter(Json{{"devicePath", toStd(emulatorDevicePath())}}));
    EXPECT_EQ(message(chosen), QStringLiteral("Emulador ESC/POS 80mm seleccionado."));
    const Json printed = testing::awaitTask(backend.printTest(QStringLiteral("TarvoPOS")));
    EXPECT_TRUE(printed["success"].get<bool>());
    EXPECT_EQ(message(printed), QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."));
    // Once the emulator is chosen, prints go through it and the reply's backend becomes
    // "cups-emulator".
    EXPECT_EQ(printed["backend"], "cups-emulator");
    qputenv("TMPDIR", savedTmp);
}

}  // namespace
}  // namespace tarvo
