/*
 * Defines the restaurant mode's logging category, named tarvo.restaurant.
 */
#include "restaurant/restaurant_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(lcRestaurant, "tarvo.restaurant")

}  // namespace tarvo
