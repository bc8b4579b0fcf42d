/*
 * Defines the logging category that the header declares for app/backend.
 */
#include "backend/backend_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(backendLog, "tarvo.backend")

}  // namespace tarvo
