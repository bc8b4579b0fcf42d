// From "Cobrar" (the checkout panel's confirmation) to the sale recorded on the sandbox and its
// voucher handed to the ESC/POS emulator, through the counter's state, the real backend client
// and the real printing service. The sandbox runs in process over loopback and stamps at once,
// so a real server's stamp delay comes on top of these figures.

#include "backend/tarvo_api.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "printing/print_chain.h"
#include "printing/printer_backend.h"
#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"
#include "sandbox/sandbox_server.h"
#include "till/till.h"

#include <benchmark/benchmark.h>

#include <QEventLoop>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <optional>

namespace {

using namespace tarvo;

// Awaits the task, stores its value, then quits the loop that finish may be running.
template <typename T>
QCoro::Task<> settle(QCoro::Task<T> task, std::optional<T>* result, QEventLoop* loop) {
    *result = co_await std::move(task);
    loop->quit();
}

QCoro::Task<> settleVoid(QCoro::Task<> task, bool* done, QEventLoop* loop) {
    co_await std::move(task);
    *done = true;
    loop->quit();
}

// Runs a task to its end on this thread's event loop.
template <typename T>
T finish(QCoro::Task<T> task) {
    QEventLoop loop;
    std::optional<T> result;
    // The runner is kept in a local until the function returns.
    auto runner = settle(std::move(task), &result, &loop);
    // The task may already have finished while the runner was being created. Calling quit before
    // exec does not stop a later exec, so exec is skipped when the result is already there.
    if (!result) loop.exec();
    return std::move(*result);
}

void finishVoid(QCoro::Task<> task) {
    QEventLoop loop;
    bool done = false;
    auto runner = settleVoid(std::move(task), &done, &loop);
    if (!done) loop.exec();
}

// Pumps events in slices of up to 5 ms until the print chain has no pending jobs, so an iteration
// includes the voucher reaching the emulator.
void waitForPrints(PosScreenState& state) {
    while (state.printChain().pending() > 0)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// The whole counter for the benchmark: a sandbox on a temporary database, a session logged in with
// the demo account, preferences that select the emulator, and the till and screen state built on
// them. It also holds one product to sell.
struct Counter {
    QTemporaryDir dir;
    QByteArray savedTmp;
    std::unique_ptr<sandbox::SandboxServer> server;
    std::unique_ptr<PreferencesStore> preferences;
    std::unique_ptr<Till> till;
    std::unique_ptr<PosScreenState> state;
    Product product;

    Counter() {
        // TMPDIR is pointed at the temporary directory for the counter's lifetime and restored in
        // the destructor.
        savedTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", dir.path().toLocal8Bit());
        sandbox::SandboxOptions options;
        options.databasePath = dir.filePath(QStringLiteral("bench.sqlite")).toStdString();
        options.adminPort = -1;
        // Zero stamp delay, so timings hold no artificial wait from the sandbox.
        options.stampDelay = std::chrono::milliseconds(0);
        server = std::make_unique<sandbox::SandboxServer>(options);
        server->start();
        const QString url = QString::fromStdString(server->baseUrl());
        const TarvoApi api(url);
        StoredSession session = finish(api.login(QString::fromStdString(options.demoEmail),
                                                 QString::fromStdString(options.demoPassword)));
        preferences =
            std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("preferences.sqlite3")));
        preferences->setValue(selectedPrinterKey(), emulatorDevicePath());
        till = std::make_unique<Till>(session, *preferences, Clock::system());
        state = std::make_unique<PosScreenState>(*till);
        finishVoid(state->loadInitialData());
        // Takes the first product that is not sold by weight and has a positive price. If there is
        // none, product stays default-constructed.
        for (const Product& candidate : state->allProducts()) {
            if (!candidate.isWeighted && candidate.price > 0) {
                product = candidate;
                break;
            }
        }
    }

    // The state and the till are destroyed while the server still runs, and only then is the
    // server stopped.
    ~Counter() {
        state.reset();
        till.reset();
        server->stop();
        qputenv("TMPDIR", savedTmp);
    }
};

void runSales(benchmark::State& bench, VoucherType type) {
    Counter counter;
    PosScreenState& state = *counter.state;
    for (auto _ : bench) {
        // Adding to the cart and building the options are left out of the measured time.
        bench.PauseTiming();
        state.addProduct(counter.product);
        // The amount given is exactly the cart total.
        const CheckoutOptions options{PaymentMethod::debit, type, true, state.cartTotal(),
                                      std::nullopt};
        bench.ResumeTiming();
        finishVoid(state.submitSale(options));
        waitForPrints(state);
        // A recorded sale empties the cart. A cart that is still full ends the run with an error.
        if (!state.cart().empty()) {
            bench.SkipWithError("the sale was not recorded");
            break;
        }
    }
}

void BM_BoletaFromCobrarToPrinted(benchmark::State& bench) {
    runSales(bench, VoucherType::ticket);
}
// Real time is used because most of an iteration is spent waiting in the event loop, not on the
// CPU.
BENCHMARK(BM_BoletaFromCobrarToPrinted)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ComprobanteFromCobrarToPrinted(benchmark::State& bench) {
    runSales(bench, VoucherType::receipt);
}
BENCHMARK(BM_ComprobanteFromCobrarToPrinted)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Falls back to offscreen only when the caller has not chosen a platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
