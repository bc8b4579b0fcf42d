#include "platform/secret_protection.h"

#ifdef _WIN32
#include "platform/key_value_store.h"
#include "platform/secret_dpapi.h"

#include <QByteArray>
#endif

namespace tarvo {

#ifdef _WIN32

namespace {
const QString kDpapiPrefix = QStringLiteral("dpapi:");
}

QString protectSecret(const QString& secret) {
    if (secret.isEmpty()) return secret;
    const std::optional<std::string> sealed = dpapi::protect(secret.toUtf8().toStdString());
    if (!sealed)
        throw PreferencesError(QStringLiteral("No se pudo proteger la sesion en este equipo."));
    const QByteArray bytes(sealed->data(), qsizetype(sealed->size()));
    return kDpapiPrefix + QString::fromLatin1(bytes.toBase64());
}

std::optional<QString> unprotectSecret(const QString& stored) {
    if (stored.isEmpty()) return stored;
    if (!stored.startsWith(kDpapiPrefix)) return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(kDpapiPrefix.size()).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    const std::optional<std::string> plain = dpapi::unprotect(decoded->toStdString());
    if (!plain) return std::nullopt;
    return QString::fromUtf8(plain->data(), qsizetype(plain->size()));
}

#else

QString protectSecret(const QString& secret) {
    return secret;
}

std::optional<QString> unprotectSecret(const QString& stored) {
    return stored;
}

#endif

}  // namespace tarvo
