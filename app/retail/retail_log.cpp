/*
 * Defines the lcRetail logging category under the name "tarvo.retail".
 */
#include "retail/retail_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(lcRetail, "tarvo.retail")

}  // namespace tarvo
