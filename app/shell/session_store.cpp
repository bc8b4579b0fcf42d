/*
 * Keeps the login session under four preference keys, with the token either in the vault behind a
 * "keychain " reference or in the preferences in the form protectSecret() gives. The coroutines
 * share a Core holding the preferences pointer, the vault and a revision counter. The destructor
 * nulls the pointer, and each save() or clear() raises the revision, so a save() resuming after a
 * vault wait can tell that the store is gone or that it was superseded. Vault items that end up
 * unreferenced are removed by removeFromVault() calls nobody awaits.
 */
#include "shell/session_store.h"

#include "backend/tarvo_api.h"
#include "core/value_helpers.h"
#include "platform/secret_protection.h"
#include "shell/shell_log.h"

namespace tarvo {

namespace {

const QString kDefaultUserName = QStringLiteral("TarvoPOS Zevuruzezuv");
// Followed by the vault item's id. The blank keeps it apart from any usable token.
const QString kVaultPrefix = QStringLiteral("keychain ");

QString vaultKey(const QString& id) {
    // Every session-token vault item is named with this prefix and the id taken from the
    // reference.
    return QStringLiteral("session-token-") + id;
}

QString vaultIdOf(const QString& reference) {
    // Precondition: reference passes isVaultReference(); the id is whatever follows the prefix.
    return reference.mid(kVaultPrefix.size());
}

// Removes a vault item without anyone waiting for it; never fails.
QCoro::Task<> removeFromVault(std::shared_ptr<SecretVault> vault, QString id) {
    try {
        auto removal = vault->remove(vaultKey(id));
        co_await std::move(removal);
    } catch (...) {
        qCWarning(shellLog) << "session: a token left in the Secret Service could not be removed";
    }
}

bool acceptedAccountUrl(const QString& url) {
    try {
        TarvoApi::normalizeAccountUri(url);
        return true;
    } catch (const FormatError&) {
        return false;
    }
}

}  // namespace

struct SessionStore::Core {
    KeyValueStore* preferences = nullptr;  // none once the store is gone
    std::shared_ptr<SecretVault> vault;
    quint64 revision = 0;  // grows with every save and clear
};

SessionStore::SessionStore(KeyValueStore& preferences, std::shared_ptr<SecretVault> vault)
    : _core(std::make_shared<Core>()) {
    _core->preferences = &preferences;
    _core->vault = std::move(vault);
}

SessionStore::~SessionStore() {
    // A coroutine still holding Core sees nullptr here and leaves the preferences alone.
    _core->preferences = nullptr;
}

bool SessionStore::isVaultReference(const QString& stored) {
    return stored.startsWith(kVaultPrefix);
}

QCoro::Task<std::optional<StoredSession>> SessionStore::load() {
    const std::shared_ptr<Core> core = _core;
    const KeyValueStore& preferences = *core->preferences;
    const std::optional<QString> storedToken = preferences.value(kAuthTokenKey);
    const std::optional<QString> accountUrl = preferences.value(kAccountUrlKey);
    if (!storedToken || storedToken->isEmpty() || !accountUrl || accountUrl->isEmpty())
        co_return std::nullopt;
    StoredSession session;
    session.accountUrl = *accountUrl;
    session.userName = preferences.value(kUserNameKey).value_or(kDefaultUserName);
    session.userEmail = preferences.value(kUserEmailKey).value_or(QString());

    std::optional<QString> token;
    if (isVaultReference(*storedToken)) {
        if (!core->vault) {
            qCWarning(shellLog) << "session: the token is in a Secret Service this build cannot "
                                   "reach; logging in again";
            co_return std::nullopt;
        }
        auto ready = core->vault->available();
        const bool available = co_await std::move(ready);
        if (!available) {
            qCWarning(shellLog) << "session: the token is in a Secret Service that is not "
                                   "running now; logging in again";
            co_return std::nullopt;
        }
        auto reading = core->vault->read(vaultKey(vaultIdOf(*storedToken)));
        token = co_await std::move(reading);
        if (!token) qCWarning(shellLog) << "session: the Secret Service did not give the token";
    } else {
        // Without the vault prefix, unprotectSecret() recovers the token; no value or an empty one
        // ends in no session at the check below.
        token = unprotectSecret(*storedToken);
    }
    if (!token || token->isEmpty()) co_return std::nullopt;
    if (!isUsableToken(*token)) {
        qCWarning(shellLog) << "session: the stored token is not usable; logging in again";
        co_return std::nullopt;
    }
    // Uses the address read before the awaits; after them load() never reads the preferences
    // again.
    if (!acceptedAccountUrl(*accountUrl)) {
        qCWarning(shellLog) << "session: the stored account address is no longer accepted; "
                               "logging in again";
        co_return std::nullopt;
    }
    session.token = *token;
    co_return session;
}

QCoro::Task<> SessionStore::save(StoredSession session) {
    const std::shared_ptr<Core> core = _core;
    // This call's own revision: any save() or clear() started later raises core->revision past it.
    const quint64 revision = ++core->revision;

    std::optional<QString> vaultId;
    // An unavailable vault or an empty token falls through, without a warning, to the preferences
    // form below.
    if (core->vault && !session.token.isEmpty()) {
        auto ready = core->vault->available();
        const bool available = co_await std::move(ready);
        if (available) {
            const QString id = createClientUuid();
            auto writing = core->vault->write(vaultKey(id), session.token);
            const bool written = co_await std::move(writing);
            if (written) {
                vaultId = id;
            } else {
                qCWarning(shellLog) << "session: the Secret Service refused the token; it goes "
                                       "to the owner-only preferences file";
            }
        }
    }
    const auto dropVaultItem = [&] {
        // Removes the item this save wrote, on the paths where the save gives up.
        if (vaultId) removeFromVault(core->vault, *vaultId);
    };
    if (core->preferences == nullptr || core->revision != revision) {
        // The store is gone, or a later save or clear has spoken.
        dropVaultItem();
        co_return;
    }

    KeyValueStore& preferences = *core->preferences;
    try {
        // Protect first: a refused protection must not leave half a session behind.
        const QString storedToken =
            vaultId ? kVaultPrefix + *vaultId : protectSecret(session.token);
        const std::optional<QString> previous = preferences.value(kAuthTokenKey);
        // One batch: a failing write never leaves the token of one session with the URL of
        // another.
        preferences.apply({
            {kAccountUrlKey, session.accountUrl},
            {kAuthTokenKey, storedToken},
            {kUserNameKey, session.userName},
            {kUserEmailKey, session.userEmail},
        });
        // The old token's vault item is now unreferenced and is removed; without a vault it stays.
        if (previous && isVaultReference(*previous)) {
            if (core->vault) removeFromVault(core->vault, vaultIdOf(*previous));
        } else if (vaultId && previous && !previous->isEmpty()) {
            // A file-form token was just replaced by a vault reference, so the store is asked to
            // forget the values it replaced.
            preferences.forgetReplacedValues();
        }
    } catch (...) {
        dropVaultItem();
        throw;
    }
}

void SessionStore::clear() {
    // Raised first, so any save() still waiting on the vault gives up even if this clear fails
    // below.
    ++_core->revision;
    KeyValueStore& preferences = *_core->preferences;
    std::optional<QString> previous;
    try {
        previous = preferences.value(kAuthTokenKey);
    } catch (const PreferencesError&) {
        // The removal below decides whether the store can be used at all.
    }
    preferences.apply({
        {kAccountUrlKey, std::nullopt},
        {kAuthTokenKey, std::nullopt},
        {kUserNameKey, std::nullopt},
        {kUserEmailKey, std::nullopt},
    });
    if (!previous || previous->isEmpty()) return;
    if (isVaultReference(*previous)) {
        if (_core->vault) removeFromVault(_core->vault, vaultIdOf(*previous));
        return;
    }
    try {
        // A file-form token was removed: the store is asked to forget the values it replaced, and
        // a failure here is only logged because the keys are already gone.
        preferences.forgetReplacedValues();
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote()
            << "session: the removed token may linger in the preferences file:" << error.message();
    }
}

QCoro::Task<bool> SessionStore::moveTokenToVault() {
    const std::shared_ptr<Core> core = _core;
    if (!core->vault || core->preferences == nullptr) co_return false;
    const std::optional<QString> stored = core->preferences->value(kAuthTokenKey);
    if (!stored || stored->isEmpty() || isVaultReference(*stored)) co_return false;
    // Only a token kept as it is (the file form outside Windows) is moved; a sealed one stays.
    const std::optional<QString> token = unprotectSecret(*stored);
    // unprotectSecret() returning the stored text unchanged marks a token kept as it is; any
    // sealed or unusable token ends here with false.
    if (!token || *token != *stored || !isUsableToken(*token)) co_return false;

    auto ready = core->vault->available();
    const bool available = co_await std::move(ready);
    if (!available) co_return false;
    const QString id = createClientUuid();
    auto writing = core->vault->write(vaultKey(id), *token);
    const bool written = co_await std::move(writing);
    if (!written) co_return false;

    bool replaced = false;
    try {
        if (core->preferences != nullptr) {
            // Only if the file still holds that token: a save or clear meanwhile has the last word.
            core->preferences->update(kAuthTokenKey, [&](const std::optional<QString>& current) {
                // A compare-and-swap inside update(): a different current value is returned
                // unchanged, and replaced stays false.
                if (current != stored) return current;
                replaced = true;
                return std::optional<QString>(kVaultPrefix + id);
            });
            if (replaced) core->preferences->forgetReplacedValues();
        }
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote()
            << "session: the token could not be moved to the Secret Service:" << error.message();
        if (!replaced) removeFromVault(core->vault, id);
        // If the reference was written but forgetting the old value failed, the move still counts
        // and true is returned.
        co_return replaced;
    }
    if (!replaced) {
        // The file changed meanwhile, or the store is gone: the new vault item is unreferenced, so
        // it is removed.
        removeFromVault(core->vault, id);
        co_return false;
    }
    qCInfo(shellLog) << "session: the token moved from the preferences file to the Secret Service";
    co_return true;
}

}  // namespace tarvo
