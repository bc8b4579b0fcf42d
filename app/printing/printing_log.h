#pragma once

// The printing folder's log category. Print failures are logged here as warnings so that a till
// whose vouchers did not come out can be diagnosed; nothing printed here carries a token, a
// header or a query string.

#include <QLoggingCategory>

namespace tarvo {
Q_DECLARE_LOGGING_CATEGORY(printingLog)
}
