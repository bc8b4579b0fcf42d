/*
 * Turns a RestaurantMode into text of the form RestaurantMode.<value>, one case per enum value.
 */
#include "restaurant/restaurant_mode.h"

namespace tarvo {

QString toString(RestaurantMode mode) {
    switch (mode) {
        case RestaurantMode::table:
            return QStringLiteral("RestaurantMode.table");
        case RestaurantMode::checkout:
            return QStringLiteral("RestaurantMode.checkout");
        case RestaurantMode::split:
            return QStringLiteral("RestaurantMode.split");
    }
    // Reached only for a value outside the enum; it then gives an empty QString.
    return {};
}

}  // namespace tarvo
