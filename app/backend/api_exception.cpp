#include "backend/api_exception.h"

namespace tarvo {

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : _message(std::move(message)), _statusCode(statusCode), _utf8(_message.toUtf8()) {}

QString ApiException::connectionFailureMessage() {
    return QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline.");
}

ApiException ApiException::connectionFailure() {
    return ApiException(connectionFailureMessage());
}

bool ApiException::isConnectionIssue() const {
    return !_statusCode.has_value() || _message.toLower().contains(u"sin conexion");
}

FormatError::FormatError(QString message)
    : _message(std::move(message)), _utf8(_message.toUtf8()) {}

}  // namespace tarvo
