#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The diagnostic lines of app/platform ("tarvo.platform"). Never a token, a password, request
// headers or a query string.
Q_DECLARE_LOGGING_CATEGORY(platformLog)

}  // namespace tarvo
