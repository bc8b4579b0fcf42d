/*
 * Reads the preferences file path from the arguments and the startup-trace switch from the
 * environment into an AppOptions.
 */
#include "shell/app_options.h"

namespace tarvo {

AppOptions AppOptions::parse(const QStringList& arguments) {
    AppOptions options;
    const QString flag = QStringLiteral("--preferences");
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A bare flag that is the last argument is skipped. When the flag repeats, the last value
        // wins.
        if (argument == flag && i + 1 < arguments.size()) {
            options.preferencesFile = arguments[++i];
        } else if (argument.startsWith(flag + QLatin1Char('='))) {
            options.preferencesFile = argument.mid(flag.size() + 1);
        }
    }
    options.startupTrace = qEnvironmentVariableIntValue("TARVOPOS_STARTUP_TRACE") == 1;
    return options;
}

}  // namespace tarvo
