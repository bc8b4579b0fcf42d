#include "core/error.h"

namespace tarvo {

// Encodes the message to UTF-8 once, so what() returns a lasting pointer.
Error::Error(QString message) : _message(std::move(message)), _utf8(_message.toUtf8()) {}

}  // namespace tarvo
