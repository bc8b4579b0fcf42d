#include "platform/process_runner.h"

#include "platform/code_pages.h"
#include "platform/process_runner_win32.h"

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

QString fromUtf16(const std::u16string& text) {
    return QString(reinterpret_cast<const QChar*>(text.data()),
                   static_cast<qsizetype>(text.size()));
}

constexpr unsigned kUtf8 = 65001;

}  // namespace

unsigned consoleCodePage() {
#ifdef _WIN32
    return win32::oemCodePage();
#else
    return kUtf8;
#endif
}

QString decodeConsoleText(const QByteArray& bytes, unsigned codePage) {
    if (codePage == kUtf8) return QString::fromUtf8(bytes);
    const std::string_view view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
#ifdef _WIN32
    if (const std::optional<std::u16string> text = win32::decodeCodePage(codePage, view))
        return fromUtf16(*text);
#endif
    if (codePage == 850) return fromUtf16(codepage::decode(codepage::Table::cp850, view));
    if (codePage == 437) return fromUtf16(codepage::decode(codepage::Table::cp437, view));
    return QString::fromUtf8(bytes);
}

ProcessResult processResult(int exitCode, QByteArray standardOutput, QByteArray standardError,
                            unsigned codePage) {
    ProcessResult result;
    result.exitCode = exitCode;
    result.standardOutput = decodeConsoleText(standardOutput, codePage);
    result.standardError = decodeConsoleText(standardError, codePage);
    result.standardOutputBytes = std::move(standardOutput);
    result.standardErrorBytes = std::move(standardError);
    return result;
}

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

    // A crash has no meaningful exit code; it must never read as success.
    const int exitCode = process->exitStatus() == QProcess::NormalExit ? process->exitCode() : -1;
    // A redirected console program writes the OEM code page, not the ANSI one that
    // fromLocal8Bit reads: "Cocina Ñuñoa" would come back garbled.
    co_return processResult(exitCode, process->readAllStandardOutput(),
                            process->readAllStandardError());
}

}  // namespace tarvo
