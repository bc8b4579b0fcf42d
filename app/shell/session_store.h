#pragma once

#include "backend/stored_session.h"
#include "platform/key_value_store.h"

#include <optional>

namespace tarvo {

// Reads and writes the login session in the preferences store under exactly four keys; nothing
// else in the store (offline snapshot and queue, chosen printer) is touched. The token is kept
// in its protected form (see secret_protection.h). Store failures pass through as
// PreferencesError.
class SessionStore {
public:
    static inline const QString kAccountUrlKey = QStringLiteral("account_url");
    static inline const QString kAuthTokenKey = QStringLiteral("auth_token");
    static inline const QString kUserNameKey = QStringLiteral("user_name");
    static inline const QString kUserEmailKey = QStringLiteral("user_email");

    explicit SessionStore(KeyValueStore& preferences) : _preferences(preferences) {}

    // The stored session, or none when the token or the account URL is missing or empty (or the
    // token cannot be recovered).
    std::optional<StoredSession> load() const;

    void save(const StoredSession& session);

    // Removes the four session keys.
    void clear();

private:
    KeyValueStore& _preferences;
};

}  // namespace tarvo
