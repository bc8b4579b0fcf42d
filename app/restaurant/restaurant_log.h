#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The restaurant mode's diagnostics: transport and action failures, never tokens or bodies.
Q_DECLARE_LOGGING_CATEGORY(lcRestaurant)

}  // namespace tarvo
