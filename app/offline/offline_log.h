#pragma once

#include <QLoggingCategory>

namespace tarvo {

// The diagnostic lines of app/offline ("tarvo.offline"): offline transitions, the queue's
// changes and failures. Never a token, a password or a document's body.
Q_DECLARE_LOGGING_CATEGORY(lcOffline)

}  // namespace tarvo
