#include "shell/session_store.h"

#include "platform/secret_protection.h"

namespace tarvo {

namespace {
const QString kDefaultUserName = QStringLiteral("TarvoPOS Zevuruzezuv");
}

std::optional<StoredSession> SessionStore::load() const {
    const std::optional<QString> storedToken = _preferences.value(kAuthTokenKey);
    const std::optional<QString> accountUrl = _preferences.value(kAccountUrlKey);
    if (!storedToken || storedToken->isEmpty() || !accountUrl || accountUrl->isEmpty())
        return std::nullopt;
    const std::optional<QString> token = unprotectSecret(*storedToken);
    if (!token || token->isEmpty()) return std::nullopt;

    StoredSession session;
    session.accountUrl = *accountUrl;
    session.token = *token;
    session.userName = _preferences.value(kUserNameKey).value_or(kDefaultUserName);
    session.userEmail = _preferences.value(kUserEmailKey).value_or(QString());
    return session;
}

void SessionStore::save(const StoredSession& session) {
    // Protect first: a refused protection must not leave half a session behind.
    const QString storedToken = protectSecret(session.token);
    // One batch: a failing write never leaves the token of one session with the URL of another.
    _preferences.apply({
        {kAccountUrlKey, session.accountUrl},
        {kAuthTokenKey, storedToken},
        {kUserNameKey, session.userName},
        {kUserEmailKey, session.userEmail},
    });
}

void SessionStore::clear() {
    _preferences.apply({
        {kAccountUrlKey, std::nullopt},
        {kAuthTokenKey, std::nullopt},
        {kUserNameKey, std::nullopt},
        {kUserEmailKey, std::nullopt},
    });
}

}  // namespace tarvo
