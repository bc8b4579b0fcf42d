/*
 * Gives each working mode a fixed text name.
 */
#include "shell/tarvo_app_mode.h"

namespace tarvo {

QString toString(TarvoAppMode mode) {
    switch (mode) {
        case TarvoAppMode::pos:
            return QStringLiteral("TarvoAppMode.pos");
        case TarvoAppMode::tables:
            return QStringLiteral("TarvoAppMode.tables");
    }
    // Reached only by a value outside the enum; it returns an empty string.
    return {};
}

}  // namespace tarvo
