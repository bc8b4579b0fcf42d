/*
 * Defines the shell's logging category, named "tarvo.shell".
 */
#include "shell/shell_log.h"

namespace tarvo {

Q_LOGGING_CATEGORY(shellLog, "tarvo.shell")

}  // namespace tarvo
