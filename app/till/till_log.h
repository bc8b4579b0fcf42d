#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The till's diagnostics: printer preparation, the catalogue load, offline transitions and the
// session's end. Never a token.
Q_DECLARE_LOGGING_CATEGORY(lcTill)

}  // namespace tarvo
