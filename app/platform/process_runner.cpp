#include "platform/process_runner.h"

#include <QProcess>

#include <qcoro/qcorosignal.h>

#include <memory>

namespace tarvo {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

QString secondsText(milliseconds timeout) {
    return QString::number(static_cast<double>(timeout.count()) / 1000.0, 'g', 6);
}

// Waits until the process is no longer running or the deadline passes. Every transition
// (started, finished, failed to start) is a state change, so one signal covers them all; the
// state is checked before each wait because a fast process may already be gone.
QCoro::Task<> waitUntilStopped(QProcess* process, steady_clock::time_point deadline) {
    while (process->state() != QProcess::NotRunning) {
        const auto remaining =
            std::chrono::duration_cast<milliseconds>(deadline - steady_clock::now());
        if (remaining.count() <= 0) co_return;
        co_await qCoro(process, &QProcess::stateChanged, remaining);
    }
}

}  // namespace

QCoro::Task<ProcessResult> QProcessRunner::run(QString program, QStringList arguments,
                                               milliseconds timeout) {
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->start(QIODevice::ReadOnly);
    co_await waitUntilStopped(process.get(), steady_clock::now() + timeout);

    if (process->state() != QProcess::NotRunning) {
        process->kill();
        co_await waitUntilStopped(process.get(), steady_clock::now() + std::chrono::seconds(2));
        throw ProcessTimeoutError(
            QStringLiteral("%1 no termino en %2 segundos.").arg(program, secondsText(timeout)));
    }
    if (process->error() == QProcess::FailedToStart) {
        throw ProcessError(
            QStringLiteral("No se pudo iniciar %1: %2").arg(program, process->errorString()));
    }

    ProcessResult result;
    // A crash has no meaningful exit code; it must never read as success.
    result.exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    result.standardOutput = QString::fromLocal8Bit(process->readAllStandardOutput());
    result.standardError = QString::fromLocal8Bit(process->readAllStandardError());
    co_return result;
}

}  // namespace tarvo
