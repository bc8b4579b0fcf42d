#include "platform/secret_protection.h"

#include "platform/key_value_store.h"
#include "platform/secret_stored_form.h"

namespace tarvo {

// The stored form itself (DPAPI on Windows) lives in secret_stored_form, free of Qt, so that the
// Windows path is compiled and checked by the cross build on every run.

QString protectSecret(const QString& secret) {
    const std::optional<std::string> stored = secretform::seal(secret.toStdString());
    if (!stored)
        throw PreferencesError(QStringLiteral("No se pudo proteger la sesion en este equipo."));
    return QString::fromStdString(*stored);
}

std::optional<QString> unprotectSecret(const QString& stored) {
    const std::optional<std::string> secret = secretform::open(stored.toStdString());
    if (!secret) return std::nullopt;
    return QString::fromStdString(*secret);
}

}  // namespace tarvo
