// Screens start print work without waiting and are thrown away on logout or a 401, so every
// object of the printing chain may be deleted while one of its jobs waits for PowerShell or a
// stamp download. The job must finish on what it started with, never on freed memory (these
// cases are the ones to run under valgrind or AddressSanitizer).

#include "printing/escpos_builder.h"
#include "printing/printer_backend_io.h"
#include "printing/printer_records.h"
#include "printing/voucher_print_renderer.h"
#include "printing/voucher_printer.h"
#include "support/escpos_decoder.h"
#include "support/fake_account_server.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/qt_printers.h"
#include "support/recording_printer_backend.h"
#include "support/scripted_process_runner.h"
#include "support/wait_for.h"

#include <QBuffer>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::ProcessCall;
using testing::ScriptedProcessRunner;

const QString kPrinters =
    QStringLiteral(R"([{"Name":"Cocina","Default":true,"WorkOffline":false,"PrinterStatus":3}])");

// A Windows machine with one printer; the test says at which process call the owner goes away.
// The call is answered after the deletion, so the job resumes on a deleted owner.
class DeletedBackendTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.isValid());
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toLocal8Bit());
    }
    void TearDown() override { qputenv("TMPDIR", savedTmp); }

    // Builds a backend whose runner only the backend holds, and deletes it during call number
    // deleteAtCall (from 1).
    void deleteDuringCall(int deleteAtCall) {
        auto runner = std::make_shared<ScriptedProcessRunner>();
        backend = std::make_unique<WindowsRawPrinterBackend>(preferences, runner, clock);
        runner->setHandler([this, deleteAtCall](const ProcessCall& call) {
            ++calls;
            if (calls == deleteAtCall) backend.reset();
            if (call.program == QLatin1String("where")) return ScriptedProcessRunner::exited(0);
            const QString script = call.arguments.value(4);
            if (script == WindowsRawPrinterBackend::listPrintersScript())
                return ScriptedProcessRunner::exited(0, kPrinters);
            printedFileExisted = QFile::exists(testing::decodedScriptArgument(script, 1));
            return ScriptedProcessRunner::exited(0);
        });
    }

    QTemporaryDir temp;
    QByteArray savedTmp;
    testing::MemoryKeyValueStore preferences;
    testing::ManualClock clock{Microseconds(std::chrono::microseconds(1'714'571'100'123'456))};
    std::unique_ptr<WindowsRawPrinterBackend> backend;
    int calls = 0;
    bool printedFileExisted = false;
};

TEST_F(DeletedBackendTest, EveryOperationFinishesAfterItsOwnerIsGone) {
    struct Case {
        const char* name;
        std::function<QCoro::Task<Json>(WindowsRawPrinterBackend&)> start;
        int deleteAtCall;  // 1 = "where", 2 = the printer list, 3 = the print script
        QString message;
    };
    const std::vector<Case> cases{
        {"forced prepare, finding PowerShell",
         [](WindowsRawPrinterBackend& b) { return b.prepare(true); }, 1,
         QStringLiteral("Impresora Windows lista: Cocina.")},
        {"forced prepare, listing printers",
         [](WindowsRawPrinterBackend& b) { return b.prepare(true); }, 2,
         QStringLiteral("Impresora Windows lista: Cocina.")},
        {"printer list", [](WindowsRawPrinterBackend& b) { return b.listPrinters(); }, 2,
         QStringLiteral("Esperando diagnostico de impresora Windows.")},
        {"selection",
         [](WindowsRawPrinterBackend& b) {
             return b.selectPrinter(Json::object({{"devicePath", "Cocina"}}));
         },
         2,
         QStringLiteral(
             "Impresora Windows seleccionada: Cocina. Usa Prueba para confirmar salida en papel.")},
        {"raw job, preparing",
         [](WindowsRawPrinterBackend& b) {
             return b.printRaw(QByteArray("\x1b@hola\n"), QStringLiteral("Doc"), QString(),
                               QStringLiteral("J1"));
         },
         2, QStringLiteral("Orden de impresion enviada a Cocina.")},
        {"raw job, spooling",
         [](WindowsRawPrinterBackend& b) {
             return b.printRaw(QByteArray("\x1b@hola\n"), QStringLiteral("Doc"), QString(),
                               QStringLiteral("J1"));
         },
         3, QStringLiteral("Orden de impresion enviada a Cocina.")},
        {"test page, spooling",
         [](WindowsRawPrinterBackend& b) { return b.printTest(QStringLiteral("TarvoPOS")); }, 3,
         QStringLiteral("Orden de impresion enviada a Cocina.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        calls = 0;
        preferences.remove(selectedPrinterKey());
        deleteDuringCall(c.deleteAtCall);
        QCoro::Task<Json> task = c.start(*backend);
        const Json answer = awaitTask(std::move(task));
        EXPECT_EQ(backend, nullptr);  // the owner really went away mid-job
        EXPECT_GE(calls, c.deleteAtCall);
        const Json& status = answer.contains("status") ? answer["status"] : answer;
        EXPECT_EQ(fromStd(status.value("message", std::string())), c.message);
    }
    // The last job still cleaned up after itself: the spooler saw the file, nothing is left.
    EXPECT_TRUE(printedFileExisted);
    EXPECT_TRUE(QDir(temp.path()).entryList({QStringLiteral("tarvopos_*.bin")}).isEmpty());
    // Only the selection stored a choice, and each case started without one.
    EXPECT_FALSE(preferences.value(selectedPrinterKey()).has_value());
}

QByteArray blackPng(int width, int height) {
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::black);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return png;
}

// A boleta whose stamp is a picture that the server takes a while to send.
class SlowStampTest : public ::testing::Test {
protected:
    SlowStampTest() {
        const QByteArray png = blackPng(200, 80);
        server.on("GET", "/timbres/lento.png",
                  FakeResponse::raw(200, std::string(png.constData(), png.size()), "image/png")
                      .delayed(300ms));
        voucher = Json::parse(R"({
            "document": {"type": "39", "number": "4812"},
            "issuer": {"rut": "76.123.456-K", "name": "Cafeteria El Anden"},
            "totals": {"total": 3980},
            "dte": {"folio": "4812"}
        })");
        voucher["dte"]["timbre"] = Json::object(
            {{"timbre_url", toStd(server.accountUrl() + QStringLiteral("timbres/lento.png"))}});
    }

    FakeAccountServer server;
    Json voucher;
};

TEST_F(SlowStampTest, RendererDeletedDuringTheDownloadStillRendersTheStamp) {
    auto renderer = std::make_unique<VoucherPrintRenderer>(QStringLiteral("sii.example"));
    QCoro::Task<RenderedVoucher> task = renderer->render(VoucherPayload::fromJson(voucher));
    renderer.reset();
    const RenderedVoucher rendered = awaitTask(std::move(task));
    EXPECT_TRUE(rendered.logs.contains(stampConvertedLogLine()));
    EXPECT_EQ(testing::decodeEscPos(rendered.bytes).rasters().size(), 2u);
    // The verification host is read after the wait, from what the renderer was set up with.
    EXPECT_TRUE(rendered.preview.contains(QStringLiteral("sii.example")));
}

// Hands its jobs over when it is destroyed, which happens only when the last job lets go of it.
class HandOverBackend : public testing::RecordingPrinterBackend {
public:
    explicit HandOverBackend(std::shared_ptr<std::vector<Job>> out) : _out(std::move(out)) {}
    ~HandOverBackend() override { *_out = jobs(); }

private:
    std::shared_ptr<std::vector<Job>> _out;
};

TEST_F(SlowStampTest, PrinterDeletedDuringTheDownloadStillSendsTheJob) {
    auto jobs = std::make_shared<std::vector<testing::RecordingPrinterBackend::Job>>();
    auto printer =
        std::make_unique<VoucherPrinter>(std::make_unique<HandOverBackend>(jobs), Clock::system());
    QCoro::Task<> task = printer->printOfficialVoucher(QStringLiteral("B-4812"), voucher,
                                                       {.drawer = CashDrawer::open});
    printer.reset();
    EXPECT_TRUE(jobs->empty());  // still downloading: nothing sent, the backend not yet freed
    awaitTask(std::move(task));
    ASSERT_EQ(jobs->size(), 1u);
    EXPECT_EQ(jobs->front().jobName, QStringLiteral("TarvoPOS Zevuruzezuv B-4812"));
    EXPECT_TRUE(jobs->front().rendererLogs.contains(stampConvertedLogLine()));
    EXPECT_TRUE(jobs->front().bytes.contains(detail::escpos::drawerPulse()));
}

TEST_F(DeletedBackendTest, PrinterDeletedWhileTheSpoolerRunsFinishesTheJob) {
    auto runner = std::make_shared<ScriptedProcessRunner>();
    auto printer = std::make_unique<VoucherPrinter>(
        std::make_unique<WindowsRawPrinterBackend>(preferences, runner, clock), clock);
    runner->setHandler([&](const ProcessCall& call) {
        if (call.program == QLatin1String("where")) return ScriptedProcessRunner::exited(0);
        const QString script = call.arguments.value(4);
        if (script == WindowsRawPrinterBackend::listPrintersScript())
            return ScriptedProcessRunner::exited(0, kPrinters);
        printer.reset();
        printedFileExisted = QFile::exists(testing::decodedScriptArgument(script, 1));
        return ScriptedProcessRunner::exited(1, QString(), QStringLiteral("OpenPrinter fallo: 5"));
    });
    QCoro::Task<> job =
        printer->printText(QStringLiteral("Doc"), QStringLiteral("Hola"), QStringLiteral("J2"));
    runner.reset();
    try {
        awaitTask(std::move(job));
        FAIL() << "the spooler failure must reach the caller";
    } catch (const PrinterException& error) {
        EXPECT_EQ(error.message(),
                  QStringLiteral("No se pudo imprimir en Cocina: OpenPrinter fallo: 5"));
    }
    EXPECT_EQ(printer, nullptr);
    EXPECT_TRUE(printedFileExisted);
}

TEST_F(DeletedBackendTest, PrinterDeletedWhileTheDrawerOpensStillAnswers) {
    auto runner = std::make_shared<ScriptedProcessRunner>();
    auto printer = std::make_unique<VoucherPrinter>(
        std::make_unique<WindowsRawPrinterBackend>(preferences, runner, clock), clock);
    QByteArray spooled;
    runner->setHandler([&](const ProcessCall& call) {
        if (call.program == QLatin1String("where")) return ScriptedProcessRunner::exited(0);
        const QString script = call.arguments.value(4);
        if (script == WindowsRawPrinterBackend::listPrintersScript())
            return ScriptedProcessRunner::exited(0, kPrinters);
        printer.reset();
        QFile job(testing::decodedScriptArgument(script, 1));
        if (job.open(QIODevice::ReadOnly)) spooled = job.readAll();
        return ScriptedProcessRunner::exited(0);
    });
    QCoro::Task<DrawerResult> opening = printer->openDrawer();
    runner.reset();
    const DrawerResult result = awaitTask(std::move(opening));
    EXPECT_EQ(printer, nullptr);
    EXPECT_TRUE(result.opened);
    EXPECT_EQ(spooled, detail::escpos::drawerPulse());
}

}  // namespace
}  // namespace tarvo
