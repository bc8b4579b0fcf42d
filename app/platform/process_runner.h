#pragma once

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

namespace tarvo {

// What a finished program left behind. Output is decoded in the system's default encoding.
struct ProcessResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
};

// A program that could not be started, or did not finish in time. The message is Spanish and is
// shown to the user as part of a print failure.
class ProcessError : public std::runtime_error {
public:
    explicit ProcessError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

class ProcessTimeoutError : public ProcessError {
public:
    using ProcessError::ProcessError;
};

// Starts a program directly (never through a command shell) with its arguments and waits for it
// to exit. A start failure raises ProcessError, a wait longer than the time-out
// ProcessTimeoutError. Any exit code is a result: the caller decides what it means.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                           std::chrono::milliseconds timeout) = 0;
};

// The real runner over QProcess. A process that outlives its time-out is killed, so a hung
// PowerShell never piles up behind the counter.
class QProcessRunner : public ProcessRunner {
public:
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                   std::chrono::milliseconds timeout) override;
};

}  // namespace tarvo
