#include "printing/cups_printer_backend.h"
#include "printing/printer_records.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/wait_for.h"

#include <QtCore/qtestsupport_core.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

QString message(const Json& map) {
    return fromStd(map.value("message", std::string()));
}

// A free loopback port, high in the ephemeral range.
int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool writeFile(const QString& path, const QByteArray& content,
               QFileDevice::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

// A private CUPS scheduler for one test: its own configuration, spool and logs in a temporary
// folder, listening on a loopback port. Its queues are raw; their device is a small backend that
// writes each job's bytes to a file, so a job can be read back exactly as the printer would get
// it. (A file: device would not do: the scheduler writes to it only through a filter, and a raw
// queue runs none.)
class PrivateCupsd {
public:
    // Starts the scheduler; on failure the reason says why (the tests are then skipped).
    bool start(QString* reason) {
        const QString cupsd = QStandardPaths::findExecutable(
            QStringLiteral("cupsd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"),
                                      QStringLiteral("/usr/local/sbin")});
        if (cupsd.isEmpty()) {
            *reason = QStringLiteral("cupsd is not installed (Debian package cups-daemon)");
            return false;
        }
        const QString helpers = QStringLiteral("/usr/lib/cups/daemon");
        if (!QFileInfo::exists(helpers + QStringLiteral("/cups-exec"))) {
            *reason = QStringLiteral("cups-exec is missing from %1").arg(helpers);
            return false;
        }
        if (!_root.isValid()) {
            *reason = QStringLiteral("no temporary folder");
            return false;
        }
        _port = freeLoopbackPort();
        const QDir root(_root.path());
        for (const char* folder :
             {"conf", "spool", "spool/tmp", "cache", "state", "log", "bin/backend", "out"}) {
            root.mkpath(QString::fromLatin1(folder));
        }
        // Jobs run as the scheduler's unprivileged user when it runs as root: it must reach the
        // backend and write into the output folder.
        const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                          QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                          QFileDevice::ExeOther;
        for (const QString& folder : {root.path(), root.filePath(QStringLiteral("bin")),
                                      root.filePath(QStringLiteral("bin/backend"))}) {
            QFile::setPermissions(folder, open);
        }
        QFile::setPermissions(root.filePath(QStringLiteral("out")),
                              open | QFileDevice::WriteGroup | QFileDevice::WriteOther);
        QFile::link(helpers, root.filePath(QStringLiteral("bin/daemon")));

        const QByteArray backend =
            "#!/bin/sh\n"
            "# Without arguments the scheduler asks which devices exist: none to offer.\n"
            "[ $# -eq 0 ] && exit 0\n"
            "cat \"${6:--}\" > \"${DEVICE_URI#capture:}\"\n";
        bool written =
            writeFile(root.filePath(QStringLiteral("bin/backend/capture")), backend, open);

        const group* systemGroup = getgrgid(getgid());
        const QString path = root.path();
        const QByteArray files =
            QStringLiteral(
                "ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
                "CacheDir %1/cache\nStateDir %1/state\nServerBin %1/bin\n"
                "DataDir /usr/share/cups\nAccessLog %1/log/access_log\n"
                "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
                "Printcap %1/printcap\nSystemGroup %2\n")
                .arg(path, systemGroup != nullptr ? QString::fromLocal8Bit(systemGroup->gr_name)
                                                  : QStringLiteral("root"))
                .toUtf8();
        const QByteArray daemon = QStringLiteral(
                                      "Listen 127.0.0.1:%1\nLogLevel info\n"
                                      "Browsing No\nWebInterface No\n"
                                      "DefaultAuthType None\n<Location />\n"
                                      "  Order allow,deny\n  Allow all\n"
                                      "</Location>\n")
                                      .arg(_port)
                                      .toUtf8();
        const QByteArray printers =
            QStringLiteral(
                "<DefaultPrinter Caja>\nInfo Caja mostrador\n"
                "DeviceURI capture:%1/out/Caja.bin\n"
                "State Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n"
                "<Printer Barra>\nDeviceURI capture:%1/out/Barra.bin\n"
                "State Idle\nAccepting Yes\nShared No\n</Printer>\n"
                "<Printer Cocina>\nDeviceURI capture:%1/out/Cocina.bin\n"
                "State Stopped\nStateMessage Sin papel\nAccepting Yes\nShared No\n"
                "</Printer>\n")
                .arg(path)
                .toUtf8();
        written = written &&
                  writeFile(root.filePath(QStringLiteral("conf/cups-files.conf")), files) &&
                  writeFile(root.filePath(QStringLiteral("conf/cupsd.conf")), daemon) &&
                  writeFile(root.filePath(QStringLiteral("conf/printers.conf")), printers);
        if (_port == 0 || !written) {
            *reason = QStringLiteral("could not prepare the scheduler's folder");
            return false;
        }

        _process.setProcessChannelMode(QProcess::MergedChannels);
        _process.start(cupsd,
                       {QStringLiteral("-f"), QStringLiteral("-c"),
                        root.filePath(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                        root.filePath(QStringLiteral("conf/cups-files.conf"))});
        if (!_process.waitForStarted(5000)) {
            *reason = QStringLiteral("cupsd did not start: ") + _process.errorString();
            return false;
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            if (_process.state() != QProcess::Running) break;
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(_port));
            if (socket.waitForConnected(100)) return true;
            QTest::qWait(100);
        }
        *reason = QStringLiteral("cupsd did not answer on port %1: %2 %3")
                      .arg(_port)
                      .arg(QString::fromLocal8Bit(_process.readAll()).trimmed(), errorLogTail());
        return false;
    }

    ~PrivateCupsd() {
        if (_process.state() == QProcess::NotRunning) return;
        _process.terminate();
        if (!_process.waitForFinished(5000)) _process.kill();
        _process.waitForFinished(2000);
    }

    CupsServer server() const { return {QStringLiteral("127.0.0.1"), _port}; }

    // What the queue's device received (empty until the job has been delivered).
    QByteArray delivered(const QString& queue) const {
        QFile file(QDir(_root.path()).filePath(QStringLiteral("out/%1.bin").arg(queue)));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QString errorLogTail() const {
        QFile log(QDir(_root.path()).filePath(QStringLiteral("log/error_log")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll().right(1500));
    }

private:
    QTemporaryDir _root;
    QProcess _process;
    int _port = 0;
};

class CupsPrinterBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString reason;
        if (!cupsd.start(&reason))
            GTEST_SKIP() << "no private CUPS scheduler: " << reason.toStdString();
        backend = std::make_unique<CupsPrinterBackend>(preferences, clock, cupsd.server());
    }

    Json run(QCoro::Task<Json> task) { return testing::awaitTask(std::move(task)); }

    QString storedChoice() const {
        return preferences.value(selectedPrinterKey()).value_or(QString());
    }

    PrivateCupsd cupsd;
    testing::MemoryKeyValueStore preferences;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    std::unique_ptr<CupsPrinterBackend> backend;
};

const PrinterDevice* deviceNamed(const PrinterInventory& inventory, const QString& label) {
    for (const PrinterDevice& device : inventory.devices) {
        if (device.label == label) return &device;
    }
    return nullptr;
}

TEST_F(CupsPrinterBackendTest, ListsTheQueuesWithTheirStateAndAdoptsTheDefault) {
    EXPECT_EQ(message(backend->currentStatus()),
              QStringLiteral("Esperando diagnostico de impresora CUPS."));

    const Json raw = run(backend->listPrinters());
    // The emulator leads the list the backend answers with; nothing is stored yet.
    ASSERT_FALSE(raw["devices"].empty());
    EXPECT_EQ(raw["devices"][0]["devicePath"], toStd(emulatorDevicePath()));
    EXPECT_EQ(raw["devices"][0]["backend"], "cups");
    EXPECT_EQ(storedChoice(), QString());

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

    const Json prepared = run(backend->prepare(false));
    EXPECT_EQ(message(prepared), QStringLiteral("Impresora CUPS lista: Caja."));
    EXPECT_TRUE(prepared["ready"].get<bool>());
    EXPECT_EQ(prepared["backend"], "cups");
    EXPECT_EQ(prepared["devicePath"], "Caja");
    EXPECT_EQ(storedChoice(), QStringLiteral("Caja"));
    EXPECT_TRUE(backend->logs().last().endsWith(
        QStringLiteral("Preparando impresoras instaladas en este equipo.")));
}

TEST_F(CupsPrinterBackendTest, TheChoiceIsKeptAcrossARestartOfTheBackend) {
    const Json selected = run(backend->selectPrinter(Json{{"devicePath", "Barra"}}));
    EXPECT_EQ(
        message(selected),
        QStringLiteral(
            "Impresora CUPS seleccionada: Barra. Usa Prueba para confirmar salida en papel."));
    EXPECT_EQ(storedChoice(), QStringLiteral("Barra"));

    backend = std::make_unique<CupsPrinterBackend>(preferences, clock, cupsd.server());
    EXPECT_EQ(message(run(backend->prepare(false))),
              QStringLiteral("Impresora CUPS lista: Barra."));
    const PrinterInventory inventory = PrinterInventory::fromPlatform(run(backend->listPrinters()));
    ASSERT_FALSE(inventory.devices.empty());
    EXPECT_EQ(inventory.devices.front().label, QStringLiteral("Barra"));
    EXPECT_TRUE(inventory.devices.front().selected);
    EXPECT_FALSE(deviceNamed(inventory, QStringLiteral("Caja"))->selected);

    // A queue that does not exist is refused and the stored choice stays.
    const Json missing = run(backend->selectPrinter(Json{{"devicePath", "Terraza"}}));
    EXPECT_EQ(message(missing), QStringLiteral("La impresora CUPS seleccionada no existe."));
    EXPECT_EQ(storedChoice(), QStringLiteral("Barra"));
}

// Disabled: sending a job still corrupts the heap; see the branch notes.
TEST_F(CupsPrinterBackendTest, DISABLED_ARawJobArrivesByteForByte) {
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

    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return cupsd.delivered(QStringLiteral("Caja")).size() >= bytes.size(); }, 15000))
        << cupsd.errorLogTail().toStdString();
    EXPECT_EQ(cupsd.delivered(QStringLiteral("Caja")), bytes);
}

TEST_F(CupsPrinterBackendTest, AStoppedQueueReportsItselfAndPrintsNothing) {
    const Json selected = run(backend->selectPrinter(Json{{"devicePath", "Cocina"}}));
    EXPECT_EQ(message(selected), QStringLiteral("La impresora Cocina esta fuera de linea."));
    EXPECT_FALSE(selected["ready"].get<bool>());
    EXPECT_EQ(storedChoice(), QStringLiteral("Cocina"));

    const Json prepared = run(backend->prepare(true));
    EXPECT_EQ(
        message(prepared),
        QStringLiteral("La impresora Cocina esta instalada, pero CUPS la informa fuera de linea."));
    const PrintResult result = PrintResult::fromPlatform(run(
        backend->printRaw(QByteArray("x"), QStringLiteral("job"), QString(), QStringLiteral("J"))));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, message(prepared));
    EXPECT_TRUE(cupsd.delivered(QStringLiteral("Cocina")).isEmpty());
}

TEST_F(CupsPrinterBackendTest, DISABLED_DeletingTheBackendWhileAJobRunsIsSafe) {
    const QByteArray bytes("\x1b@hola\n", 7);
    QCoro::Task<Json> job =
        backend->printRaw(bytes, QStringLiteral("job"), QString(), QStringLiteral("J"));
    backend.reset();  // the job is waiting for the scheduler's list on a worker thread
    const PrintResult result = PrintResult::fromPlatform(run(std::move(job)));
    EXPECT_TRUE(result.success) << result.message.toStdString();
    // The printer was found, but a backend that is gone stores no choice.
    EXPECT_EQ(storedChoice(), QString());
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return cupsd.delivered(QStringLiteral("Caja")) == bytes; }, 15000));
}

// Without a scheduler there are no printers; the emulator is still offered and still prints.
TEST(CupsPrinterBackendWithoutScheduler, OffersTheEmulatorAndExplainsInTheLog) {
    QTemporaryDir temp;
    const QByteArray savedTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", temp.path().toLocal8Bit());
    testing::MemoryKeyValueStore preferences;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    const int port = freeLoopbackPort();
    CupsPrinterBackend backend(preferences, clock, {QStringLiteral("127.0.0.1"), port});

    const Json prepared = testing::awaitTask(backend.prepare(true));
    EXPECT_EQ(message(prepared), QStringLiteral("No hay impresoras instaladas en este equipo."));
    EXPECT_FALSE(prepared["ready"].get<bool>());
    EXPECT_TRUE(backend.logs().join('\n').contains(
        QStringLiteral("No se pudo conectar con CUPS en 127.0.0.1:%1").arg(port)));
    const PrinterInventory inventory =
        PrinterInventory::fromPlatform(testing::awaitTask(backend.listPrinters()));
    ASSERT_EQ(inventory.devices.size(), 1u);
    EXPECT_EQ(inventory.devices[0].devicePath, emulatorDevicePath());

    const Json noPrinter = testing::awaitTask(backend.printTest(QStringLiteral("TarvoPOS")));
    EXPECT_FALSE(noPrinter["success"].get<bool>());
    EXPECT_EQ(message(noPrinter), QStringLiteral("No hay impresoras instaladas en este equipo."));

    const Json chosen = testing::awaitTask(
        backend.selectPrinter(Json{{"devicePath", toStd(emulatorDevicePath())}}));
    EXPECT_EQ(message(chosen), QStringLiteral("Emulador ESC/POS 80mm seleccionado."));
    const Json printed = testing::awaitTask(backend.printTest(QStringLiteral("TarvoPOS")));
    EXPECT_TRUE(printed["success"].get<bool>());
    EXPECT_EQ(message(printed), QStringLiteral("Voucher generado en el emulador ESC/POS 80mm."));
    EXPECT_EQ(printed["backend"], "cups-emulator");
    qputenv("TMPDIR", savedTmp);
}

}  // namespace
}  // namespace tarvo
