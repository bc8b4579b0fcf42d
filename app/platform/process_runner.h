#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <stdexcept>

namespace tarvo {

// What a finished program left behind: the raw bytes of its output and their text, decoded in
// the code page the program wrote them in (see processResult).
struct ProcessResult {
    int exitCode = 0;
    QString standardOutput;
    QString standardError;
    QByteArray standardOutputBytes;
    QByteArray standardErrorBytes;
};

// The code page in which a console program writes redirected output: the console's OEM code
// page on Windows (850 on a Spanish Windows, whatever the ANSI code page is), UTF-8 (65001)
// elsewhere.
unsigned consoleCodePage();

// Bytes in a Windows code page as text: 65001 is UTF-8; 850 and 437 are known everywhere; on
// Windows any code page the system has. An unknown code page is read as UTF-8.
QString decodeConsoleText(const QByteArray& bytes, unsigned codePage = consoleCodePage());

// A result with the raw bytes and their text in the given code page.
ProcessResult processResult(int exitCode, QByteArray standardOutput, QByteArray standardError,
                            unsigned codePage = consoleCodePage());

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
