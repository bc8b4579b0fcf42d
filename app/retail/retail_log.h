#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The one category of this folder: the counter's loads, sales, quotations and scanner. Never a
// token.
Q_DECLARE_LOGGING_CATEGORY(lcRetail)

}  // namespace tarvo
