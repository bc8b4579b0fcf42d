#pragma once

#include <QString>
#include <QtGlobal>

namespace tarvo::host {

// Until the window and the app are up, Qt's own messages are held back so that a start that
// fails says so in exactly one line on standard error. A fatal message in that time (no usable
// display, no platform plugin) ends the program with exit code 1 and that one line.
class StartupMessages {
public:
    StartupMessages();
    ~StartupMessages();
    StartupMessages(const StartupMessages&) = delete;
    StartupMessages& operator=(const StartupMessages&) = delete;

    // The start succeeded: later messages go out as usual and the held ones follow.
    void release();

    // Writes "TarvoPOSRestaurante: <reason>" on standard error; the held messages are dropped.
    static void fail(const QString& reason);
};

}  // namespace tarvo::host
