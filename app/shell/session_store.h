#pragma once

#include "backend/stored_session.h"
#include "platform/key_value_store.h"
#include "platform/secret_vault.h"

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvo {

// Reads and writes the login session in the preferences store under exactly four keys; nothing
// else in the store (offline snapshot and queue, chosen printer) is touched. Store failures pass
// through as PreferencesError.
//
// Where the token goes: with a vault that is available (the desktop's Secret Service), into the
// vault, the preferences keeping only a reference to it ("keychain " and the item's id: no
// usable token has a blank, so a reference is never mistaken for one); otherwise into the
// preferences in its protected form (DPAPI on Windows, as it is in the owner-only file
// elsewhere). A token found in that file form is still read, and moveTokenToVault() moves it.
//
// The coroutines keep what they use alive themselves: the store may be destroyed while one of
// them waits for the vault; it then ends without touching the preferences.
class SessionStore {
public:
    static inline const QString kAccountUrlKey = QStringLiteral("account_url");
    static inline const QString kAuthTokenKey = QStringLiteral("auth_token");
    static inline const QString kUserNameKey = QStringLiteral("user_name");
    static inline const QString kUserEmailKey = QStringLiteral("user_email");

    explicit SessionStore(KeyValueStore& preferences, std::shared_ptr<SecretVault> vault = {});
    ~SessionStore();
    SessionStore(const SessionStore&) = delete;
    SessionStore& operator=(const SessionStore&) = delete;

    // The stored session, or none when the token or the account URL is missing or empty, the
    // token cannot be recovered or is not usable (isUsableToken), or the account URL is no
    // longer accepted (plain http to another machine). Without a vault it completes at once.
    QCoro::Task<std::optional<StoredSession>> load();

    // Stores the session (see above for the token). Without a vault it completes at once. A
    // later save or clear wins over one still waiting for the vault.
    QCoro::Task<> save(StoredSession session);

    // Removes the four session keys; a token in the vault is removed there without waiting.
    void clear();

    // Moves a token kept in the clear in the preferences file into the vault, when there is one
    // and it is available, and leaves no copy of it in the file. True when it moved.
    QCoro::Task<bool> moveTokenToVault();

    // The reference the preferences hold for a token in the vault.
    static bool isVaultReference(const QString& stored);

private:
    struct Core;
    std::shared_ptr<Core> _core;
};

}  // namespace tarvo
