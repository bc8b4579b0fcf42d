#include "till/till_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(lcTill, "tarvo.till")

}  // namespace tarvo
