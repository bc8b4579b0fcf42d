#pragma once

class QWidget;

namespace tarvo::host {

// On Linux and macOS, SIGTERM, SIGINT and SIGHUP close the main window as its close button
// would, so that stopping the program from a terminal, a script or the session manager ends it
// normally (exit code 0). Nothing on Windows, where the session ends through window messages.
void closeOnTerminationSignals(QWidget* window);

}  // namespace tarvo::host
