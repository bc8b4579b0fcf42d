// App start to login screen painted, side by side with its floor. Each iteration starts two new
// processes, offscreen: the host program until it reports its login screen painted, and a
// minimal Qt Widgets window with one label until it reports its paint. The order alternates
// between iterations, so that neither always finds the other's libraries freshly in memory.
// Reported: the host's time (the iteration time), the medians of both and their ratio. Closing
// the programs is not timed.
//
// Two starts of the host: a till's first (no preferences file yet, after_logout:0) and the
// everyday one after a logout (a preferences file that holds a printer choice but no session,
// after_logout:1).

#include "platform/preferences_store.h"
#include "printing/printer_backend.h"
#include "shell/session_store.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

const QByteArray kLoginPainted = QByteArrayLiteral("tarvopos: LoginScreen painted\n");
const QByteArray kMinimalPainted = QByteArrayLiteral("minimal: painted\n");

QProcessEnvironment offscreenEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARVOPOS_STARTUP_TRACE"), QStringLiteral("1"));
    return environment;
}

// Milliseconds from starting the program until it wrote the line; none when it did not within
// 30 seconds.
std::optional<double> millisecondsUntil(const QString& program, const QStringList& arguments,
                                        const QByteArray& line) {
    QProcess process;
    process.setProcessEnvironment(offscreenEnvironment());
    process.setProcessChannelMode(QProcess::SeparateChannels);
    QElapsedTimer clock;
    clock.start();
    process.start(program, arguments);
    QByteArray output;
    const QDeadlineTimer deadline(30000);
    while (!output.contains(line) && !deadline.hasExpired() &&
           (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0)) {
        process.waitForReadyRead(50);
        output += process.readAllStandardOutput();
    }
    const qint64 elapsed = clock.nsecsElapsed();
    process.terminate();
    if (!process.waitForFinished(10000)) {
        process.kill();
        process.waitForFinished(10000);
    }
    if (!output.contains(line)) return std::nullopt;
    return double(elapsed) / 1e6;
}

enum class Start { first, afterLogout };

std::optional<double> hostToLoginScreen(Start start) {
    const QTemporaryDir dir;
    const QString preferences = QDir(dir.path()).filePath(QStringLiteral("preferences.sqlite3"));
    if (start == Start::afterLogout) {
        tarvo::PreferencesStore store(preferences);
        store.setValue(tarvo::selectedPrinterKey(), QStringLiteral("emulator:escpos-80mm"));
        tarvo::SessionStore session(store);
        session.save({QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("tok"),
                      QStringLiteral("Marta"), QStringLiteral("marta@example.cl")});
        session.clear();
    }
    return millisecondsUntil(QStringLiteral(TARVO_HOST_PROGRAM),
                             {QStringLiteral("--preferences"), preferences}, kLoginPainted);
}

std::optional<double> minimalWindow() {
    return millisecondsUntil(QStringLiteral(TARVO_MINIMAL_WINDOW_PROGRAM), {}, kMinimalPainted);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void BM_LoginScreenBesideMinimalWindow(benchmark::State& state) {
    const Start start = state.range(0) == 0 ? Start::first : Start::afterLogout;
    // One untimed start of each: both then find the shared libraries in the page cache.
    if (!hostToLoginScreen(start) || !minimalWindow()) {
        state.SkipWithError("a program did not report its first paint");
        return;
    }
    std::vector<double> host;
    std::vector<double> minimal;
    bool hostFirst = true;
    for (auto _ : state) {
        std::optional<double> hostMs;
        std::optional<double> minimalMs;
        if (hostFirst) {
            hostMs = hostToLoginScreen(start);
            minimalMs = minimalWindow();
        } else {
            minimalMs = minimalWindow();
            hostMs = hostToLoginScreen(start);
        }
        hostFirst = !hostFirst;
        if (!hostMs || !minimalMs) {
            state.SkipWithError(!hostMs ? "the host did not report the login screen"
                                        : "the minimal window did not report its paint");
            break;
        }
        host.push_back(*hostMs);
        minimal.push_back(*minimalMs);
        state.SetIterationTime(*hostMs / 1e3);
    }
    if (host.empty()) return;
    const double hostMedian = median(host);
    const double minimalMedian = median(minimal);
    state.counters["host_ms"] = hostMedian;
    state.counters["minimal_ms"] = minimalMedian;
    state.counters["ratio"] = hostMedian / minimalMedian;
}

BENCHMARK(BM_LoginScreenBesideMinimalWindow)
    ->ArgName("after_logout")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
