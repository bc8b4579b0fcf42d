// From a recorded sale's voucher to the job handed to the printer. A boleta is recorded once on
// the in-process sandbox (which stamps at once) and its voucher fetched as the counter fetches
// it; then, side by side:
//   - the render alone (payload read, ESC/POS bytes with the PDF417 stamp),
//   - the printing service up to a printer that does nothing with the job,
//   - the printing service up to the ESC/POS emulator (the system's backend with the emulator
//     chosen: the job's files written, the paper picture queued for its worker thread),
//   - the emulator's paper picture itself, which that worker draws after the job was handed over.

#include "backend/tarvo_api.h"
#include "backend/voucher_payload.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "printing/escpos_emulator.h"
#include "printing/escpos_interpreter.h"
#include "printing/printer_backend.h"
#include "printing/printer_backend_base.h"
#include "printing/voucher_print_renderer.h"
#include "printing/voucher_printer.h"
#include "sandbox/sandbox_server.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <qcoro/qcorotask.h>

#include <benchmark/benchmark.h>

#include <exception>
#include <memory>
#include <optional>

namespace {

using namespace tarvo;

// Runs a task to its end on this thread's event loop (QCoro::waitFor would hang on a failure).
template <typename T>
T finish(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    std::exception_ptr failure;
    auto runner = [](QCoro::Task<T> running, std::optional<T>* out, std::exception_ptr* error,
                     QEventLoop* events) -> QCoro::Task<> {
        try {
            out->emplace(co_await std::move(running));
        } catch (...) {
            *error = std::current_exception();
        }
        events->quit();
    }(std::move(task), &result, &failure, &loop);
    if (!result && !failure) loop.exec();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

void finish(QCoro::Task<> task) {
    finish([](QCoro::Task<> running) -> QCoro::Task<bool> {
        co_await std::move(running);
        co_return true;
    }(std::move(task)));
}

// A printer that takes every job and does nothing with it.
class NullPrinterBackend : public PrinterBackend {
public:
    QCoro::Task<Json> prepare(bool) override { co_return ready(); }
    QCoro::Task<Json> listPrinters() override {
        co_return Json::object({{"devices", Json::array()}, {"status", ready()}});
    }
    QCoro::Task<Json> selectPrinter(Json) override { co_return ready(); }
    QCoro::Task<Json> printRaw(QByteArray bytes, QString, QString, QString, QStringList) override {
        benchmark::DoNotOptimize(bytes.data());
        co_return printResult(true, QStringLiteral("Impreso"), QStringLiteral("null"), {});
    }
    QCoro::Task<Json> printText(QString, QString, QString, QString) override {
        co_return printResult(true, QStringLiteral("Impreso"), QStringLiteral("null"), {});
    }
    QCoro::Task<Json> printTest(QString) override {
        co_return printResult(true, QStringLiteral("Impreso"), QStringLiteral("null"), {});
    }

private:
    static Json ready() { return status(QStringLiteral("Lista."), true, QStringLiteral("null")); }
};

// One boleta recorded on the sandbox, its voucher as the counter reads it for printing.
struct RecordedSale {
    QTemporaryDir dir;
    QByteArray savedTmp;
    std::unique_ptr<sandbox::SandboxServer> server;
    Json voucher;
    QString label;

    RecordedSale() {
        // The emulator writes under the temporary folder: this run's own.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toLocal8Bit());
        sandbox::SandboxOptions options;
        options.databasePath = dir.filePath(QStringLiteral("bench.sqlite")).toStdString();
        options.adminPort = -1;
        options.stampDelay = std::chrono::milliseconds(0);
        server = std::make_unique<sandbox::SandboxServer>(options);
        server->start();
        const QString url = QString::fromStdString(server->baseUrl());
        const StoredSession session =
            finish(TarvoApi(url).login(QString::fromStdString(options.demoEmail),
                                       QString::fromStdString(options.demoPassword)));
        const TarvoApi api(url, session.token);
        std::vector<CartItem> cart;
        double total = 0;
        for (const Product& product : finish(api.fetchProducts(std::nullopt, QString(), 19))) {
            if (product.isWeighted || product.price <= 0 || cart.size() >= 4) continue;
            cart.push_back(CartItem{product, 2});
            total += cart.back().lineAmount();
        }
        const Sale sale =
            finish(api.createSale(createClientUuid(), std::nullopt, cart, PaymentMethod::cash, true,
                                  total + 1000, VoucherType::ticket, 1));
        voucher = finish(api.fetchSaleVoucherForPrint(sale.id));
        label = sale.voucherNumberLabel();
    }

    ~RecordedSale() {
        waitForEmulatorPictures();
        server->stop();
        qputenv("TMPDIR", savedTmp);
    }
};

// Made in main, before the benchmarks run, and gone before the application object.
RecordedSale* recordedSale = nullptr;

RecordedSale& recorded() {
    return *recordedSale;
}

void BM_RecordedBoletaRenderOnly(benchmark::State& state) {
    const RecordedSale& sale = recorded();
    VoucherPrintRenderer renderer;
    for (auto _ : state) {
        const RenderedVoucher rendered =
            finish(renderer.render(VoucherPayload::fromJson(sale.voucher)));
        if (!rendered.logs.contains(stampConvertedLogLine())) state.SkipWithError("no stamp");
        benchmark::DoNotOptimize(rendered.bytes.data());
    }
}
BENCHMARK(BM_RecordedBoletaRenderOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordedBoletaToDoNothingPrinter(benchmark::State& state) {
    const RecordedSale& sale = recorded();
    VoucherPrinter printer(std::make_unique<NullPrinterBackend>(), Clock::system());
    for (auto _ : state) finish(printer.printOfficialVoucher(sale.label, sale.voucher));
}
BENCHMARK(BM_RecordedBoletaToDoNothingPrinter)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RecordedBoletaToEmulator(benchmark::State& state) {
    const RecordedSale& sale = recorded();
    PreferencesStore preferences(sale.dir.filePath(QStringLiteral("preferences.sqlite3")));
    preferences.setValue(selectedPrinterKey(), emulatorDevicePath());
    VoucherPrinter printer(preferences, Clock::system());
    for (auto _ : state) {
        finish(printer.printOfficialVoucher(sale.label, sale.voucher));
        // The picture is drawn after the job; one sale at a time, as at the counter.
        state.PauseTiming();
        waitForEmulatorPictures();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RecordedBoletaToEmulator)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EmulatorPaperPicture(benchmark::State& state) {
    const RecordedSale& sale = recorded();
    VoucherPrintRenderer renderer;
    const QByteArray bytes = finish(renderer.render(VoucherPayload::fromJson(sale.voucher))).bytes;
    for (auto _ : state) {
        const QByteArray png = escPosPaperPng(bytes);
        benchmark::DoNotOptimize(png.data());
    }
}
BENCHMARK(BM_EmulatorPaperPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The render log also goes to the debug output; keep it out of the measurements.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    QGuiApplication app(argc, argv);  // fonts and painting
    benchmark::Initialize(&argc, argv);
    {
        RecordedSale sale;
        recordedSale = &sale;
        benchmark::RunSpecifiedBenchmarks();
        recordedSale = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
