#pragma once

#include <QString>

namespace tarvo {

// What the work area shows below the table header: the order lines, the full payment view or the
// split-bill view.
enum class RestaurantMode { table, checkout, split };

// "RestaurantMode.table"
QString toString(RestaurantMode mode);

}  // namespace tarvo
