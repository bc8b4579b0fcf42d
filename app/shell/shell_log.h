#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The diagnostic lines of app/shell ("tarvo.shell"). Never a token, a password, request headers or
// a query string.
Q_DECLARE_LOGGING_CATEGORY(shellLog)

}  // namespace tarvo
