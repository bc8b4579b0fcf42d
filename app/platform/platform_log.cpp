/*
 * Defines the platformLog category that the header declares, named "tarvo.platform".
 */
#include "platform/platform_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(platformLog, "tarvo.platform")

}  // namespace tarvo
