#include "ui/ui_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(lcUi, "tarvo.ui")

}  // namespace tarvo
