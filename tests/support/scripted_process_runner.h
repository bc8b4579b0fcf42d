#pragma once

#include "platform/process_runner.h"

#include <QByteArray>

#include <chrono>
#include <functional>
#include <vector>

namespace tarvo::testing {

struct ProcessCall {
    QString program;
    QStringList arguments;
    std::chrono::milliseconds timeout{0};
};

// A process runner that answers from a script written by the test. The handler sees every call
// while it happens (so it can look at files the caller prepared) and returns a result or throws
// ProcessError / ProcessTimeoutError. Calls are recorded in order.
class ScriptedProcessRunner : public ProcessRunner {
public:
    using Handler = std::function<ProcessResult(const ProcessCall&)>;

    explicit ScriptedProcessRunner(Handler handler = {}) : _handler(std::move(handler)) {}
    void setHandler(Handler handler) { _handler = std::move(handler); }

    QCoro::Task<ProcessResult> run(QString program, QStringList arguments,
                                   std::chrono::milliseconds timeout) override;

    const std::vector<ProcessCall>& calls() const { return _calls; }
    std::vector<ProcessCall> callsTo(const QString& program) const;

    // Output given as text (sent as UTF-8 bytes) ...
    static ProcessResult exited(int code, QString standardOutput = {}, QString standardError = {});
    // ... or as the raw bytes a program wrote in a code page, decoded the way real output is.
    static ProcessResult exitedWithBytes(int code, QByteArray standardOutput,
                                         QByteArray standardError, unsigned codePage);

private:
    Handler _handler;
    std::vector<ProcessCall> _calls;
};

// The text that the print script carries in Base64 for a placeholder: the script holds
// FromBase64String('...') three times, for the printer, the file and the document name.
QString decodedScriptArgument(const QString& script, int index);

}  // namespace tarvo::testing
