#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The one category of this folder: the shared widgets (product pictures). Never a token.
Q_DECLARE_LOGGING_CATEGORY(lcUi)

}  // namespace tarvo
