// App start to login screen painted: each iteration starts the host program as a new process
// (offscreen, a fresh preferences file, so the login screen is the first page) and stops the
// clock when the app reports that the login screen reached the window. Closing the program is
// not timed.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

namespace {

const QByteArray kPainted = QByteArrayLiteral("tarvopos: LoginScreen painted\n");

void BM_StartToLoginScreenPainted(benchmark::State& state) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARVOPOS_STARTUP_TRACE"), QStringLiteral("1"));

    for (auto _ : state) {
        QTemporaryDir dir;
        QProcess host;
        host.setProcessEnvironment(environment);
        host.setProcessChannelMode(QProcess::SeparateChannels);
        const QString preferences =
            QDir(dir.path()).filePath(QStringLiteral("preferences.sqlite3"));

        QElapsedTimer clock;
        clock.start();
        host.start(QStringLiteral(TARVO_HOST_PROGRAM),
                   {QStringLiteral("--preferences"), preferences});
        QByteArray output;
        const QDeadlineTimer deadline(30000);
        while (!output.contains(kPainted) && !deadline.hasExpired() &&
               (host.state() != QProcess::NotRunning || host.bytesAvailable() > 0)) {
            host.waitForReadyRead(50);
            output += host.readAllStandardOutput();
        }
        const qint64 elapsed = clock.nsecsElapsed();

        host.terminate();
        host.waitForFinished(10000);
        if (!output.contains(kPainted)) {
            state.SkipWithError("the host did not report the login screen");
            break;
        }
        state.SetIterationTime(double(elapsed) / 1e9);
    }
}

BENCHMARK(BM_StartToLoginScreenPainted)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
