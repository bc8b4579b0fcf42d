/*
 * Builds the backend client's failure values: fixed Spanish messages for no reply and for an
 * oversized reply, a TLS message chosen from keywords in Qt's reason text, and a test for whether
 * a failure should lead to offline work.
 */
#include "backend/api_exception.h"

namespace tarvo {

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : Error(std::move(message)), _statusCode(statusCode) {}

QString ApiException::connectionFailureMessage() {
    return QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline.");
}

// It carries no status code, which on its own makes isConnectionIssue true.
ApiException ApiException::connectionFailure() {
    return ApiException(connectionFailureMessage());
}

QString ApiException::replyTooLargeMessage() {
    return QStringLiteral("Respuesta del servidor demasiado grande.");
}

ApiException ApiException::replyTooLarge(int statusCode) {
    return ApiException(replyTooLargeMessage(), statusCode);
}

QString ApiException::tlsFailureMessage(const QString& reason) {
    // The text is lowercased once so that every keyword test below ignores case. For example, "SSL
    // routines: Wrong Version Number" picks the plain-http message.
    const QString text = reason.toLower();
    // OpenSSL's words for a peer that answered without TLS, as a plain http server does.
    const bool notTls = text.contains(u"wrong version number") ||
                        text.contains(u"packet length too long") ||
                        text.contains(u"unknown protocol") || text.contains(u"http request");
    if (notTls) {
        return QStringLiteral(
            "El servidor no respondio con una conexion segura (https) en esa direccion. Si es un "
            "servidor de prueba en este equipo, escribe la direccion con http://.");
    }
    QString why = QStringLiteral("no es de confianza");
    if (text.contains(u"self-signed") || text.contains(u"self signed")) {
        why = QStringLiteral("es autofirmado");
    } else if (text.contains(u"expired")) {
        why = QStringLiteral("esta vencido");
    } else if (text.contains(u"not yet valid")) {
        why = QStringLiteral("aun no es valido");
    } else if (text.contains(u"host name") || text.contains(u"hostname")) {
        why = QStringLiteral("no corresponde a la direccion");
    } else if (!text.contains(u"certificate")) {
        return QStringLiteral("No se pudo establecer una conexion segura (TLS) con el servidor.");
    }
    return QStringLiteral("El certificado del servidor %1: no se establecio una conexion segura.")
        .arg(why);
}

ApiException ApiException::tlsFailure(const QString& reason) {
    return ApiException(tlsFailureMessage(reason));
}

bool ApiException::isConnectionIssue() const {
    // A reply that has a status still counts when its message contains "sin conexion", in any
    // case.
    return !_statusCode.has_value() || message().toLower().contains(u"sin conexion");
}

}  // namespace tarvo
