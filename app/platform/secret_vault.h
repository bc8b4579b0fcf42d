#pragma once

// The desktop's own store of secrets, where the session token is kept when there is one. On
// Linux that is the Secret Service of the desktop (GNOME Keyring, KWallet, KeePassXC), reached
// through qtkeychain when the build has it; on Windows the token is sealed with DPAPI instead
// (secret_protection.h) and there is no vault.
//
// Every operation is asynchronous and never blocks the thread that awaits it: the Secret
// Service is asked over D-Bus, and the first question (is one running?) is asked on a worker
// thread, only when a secret is first stored or read, never on the way to the first screen.
// qtkeychain and Qt D-Bus come with a module of their own (tarvo_secret_service in the data
// folder), loaded on that worker thread at the same moment.

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo {

class SecretVault : public std::enable_shared_from_this<SecretVault> {
public:
    virtual ~SecretVault() = default;

    // Whether secrets go to this vault on this machine. Asked once (the answer, and so the
    // place of the secrets, is logged once); later calls give the same answer at once.
    virtual QCoro::Task<bool> available() = 0;
    // Stores the secret under the key (replacing any); false when the vault refused it.
    virtual QCoro::Task<bool> write(QString key, QString secret) = 0;
    // The secret under the key; none when there is none or the vault cannot give it.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    // Removes the key's secret; true when it is gone (or was never there).
    virtual QCoro::Task<bool> remove(QString key) = 0;
};

// The vault of this desktop, or none where the build has no vault (Windows, or a Linux build
// without qtkeychain): secrets then stay in the preferences file in their protected form.
std::shared_ptr<SecretVault> desktopSecretVault();

}  // namespace tarvo
