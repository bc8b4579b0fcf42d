/*
 * Fakes process launches. run yields once to the event loop, records the call, then hands it to
 * the test's handler for the result, and callsTo filters that record by program. exited and
 * exitedWithBytes build results for handlers to return. decodedScriptArgument pulls the Base64
 * text out of a print script, so a test can read what the caller passed.
 */
#include "support/scripted_process_runner.h"

#include <QRegularExpression>
#include <QTimer>

#include <qcoro/qcorotimer.h>

namespace tarvo::testing {

QCoro::Task<ProcessResult> ScriptedProcessRunner::run(QString program, QStringList arguments,
                                                      std::chrono::milliseconds timeout) {
    // A real process always answers later; so does the script, so callers cannot rely on a
    // synchronous answer by accident.
    QTimer tick;
    tick.setSingleShot(true);
    // A zero-delay single shot fires on the next event-loop pass, so the call is recorded and
    // answered only after the caller has been suspended.
    tick.start(0);
    co_await tick;

    ProcessCall call{program, arguments, timeout};
    _calls.push_back(call);
    // The call is recorded before this check, so calls() lists it even when no handler was set and
    // the ProcessError is thrown.
    if (!_handler) throw ProcessError(QStringLiteral("sin guion para ") + program);
    co_return _handler(call);
}

std::vector<ProcessCall> ScriptedProcessRunner::callsTo(const QString& program) const {
    std::vector<ProcessCall> matching;
    for (const ProcessCall& call : _calls) {
        if (call.program == program) matching.push_back(call);
    }
    return matching;
}

ProcessResult ScriptedProcessRunner::exited(int code, QString standardOutput,
                                            QString standardError) {
    // The text goes out as UTF-8 bytes with the fixed code page 65001 passed alongside. The result
    // is built the same way exitedWithBytes would build it for those bytes.
    return processResult(code, standardOutput.toUtf8(), standardError.toUtf8(), 65001);
}

ProcessResult ScriptedProcessRunner::exitedWithBytes(int code, QByteArray standardOutput,
                                                     QByteArray standardError, unsigned codePage) {
    return processResult(code, std::move(standardOutput), std::move(standardError), codePage);
}

QString decodedScriptArgument(const QString& script, int index) {
    static const QRegularExpression pattern(
        QStringLiteral(R"(FromBase64String\('([A-Za-z0-9+/=]*)'\))"));
    auto matches = pattern.globalMatch(script);
    // Matches are counted in script order, so index 1 returns the second FromBase64String
    // argument. An index past the last match, or a negative one, never equals i and gives an empty
    // string.
    for (int i = 0; matches.hasNext(); ++i) {
        const auto match = matches.next();
        if (i == index)
            return QString::fromUtf8(QByteArray::fromBase64(match.captured(1).toLatin1()));
    }
    return QString();
}

}  // namespace tarvo::testing
