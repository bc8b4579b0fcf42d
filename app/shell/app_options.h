#pragma once

#include <QString>
#include <QStringList>

namespace tarvo {

// What the command line and the environment ask of this run of the app.
//
//   --preferences <file>, --preferences=<file>
//       use this preferences file instead of the one in the per-user application-data folder
//       (the demo keeps its own file; several tills can be tried side by side)
//   TARVOPOS_STARTUP_TRACE=1 (environment)
//       write one line to standard output when each top-level page is first painted, for the
//       startup benchmark and the host's own check
//
// Other arguments are ignored.
struct AppOptions {
    QString preferencesFile;
    bool startupTrace = false;

    static AppOptions parse(const QStringList& arguments);
};

}  // namespace tarvo
