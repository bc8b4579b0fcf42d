#include "backend/api_exception.h"

namespace tarvo {

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : Error(std::move(message)), _statusCode(statusCode) {}

QString ApiException::connectionFailureMessage() {
    return QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline.");
}

ApiException ApiException::connectionFailure() {
    return ApiException(connectionFailureMessage());
}

QString ApiException::replyTooLargeMessage() {
    return QStringLiteral("Respuesta del servidor demasiado grande.");
}

ApiException ApiException::replyTooLarge(int statusCode) {
    return ApiException(replyTooLargeMessage(), statusCode);
}

bool ApiException::isConnectionIssue() const {
    return !_statusCode.has_value() || message().toLower().contains(u"sin conexion");
}

}  // namespace tarvo
