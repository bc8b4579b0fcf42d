#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The diagnostic lines of app/backend ("tarvo.backend"). Never a token, a password, request headers
// or a query string.
Q_DECLARE_LOGGING_CATEGORY(backendLog)

}  // namespace tarvo
