#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace tarvo::testing {

// A private Secret Service for one test: a D-Bus session bus of its own (dbus-daemon with its
// configuration in a temporary folder) and, once asked, a GNOME Keyring daemon on it whose
// keyrings live in the same folder, its login keyring unlocked with a throwaway password. The
// user's own session bus and keyrings are never touched. Both daemons are stopped when this
// object goes, and killed with the test program if that ends first.
class PrivateSecretService {
public:
    PrivateSecretService() = default;
    ~PrivateSecretService();
    PrivateSecretService(const PrivateSecretService&) = delete;
    PrivateSecretService& operator=(const PrivateSecretService&) = delete;

    // Starts the bus alone (no Secret Service on it yet); on failure the reason says why.
    bool startBus(QString* reason);
    // Starts the keyring daemon on the bus and waits until it owns org.freedesktop.secrets.
    bool startKeyring(QString* reason);

    // The address to put in DBUS_SESSION_BUS_ADDRESS.
    QString busAddress() const { return _address; }

private:
    bool secretsNameOwned() const;

    QTemporaryDir _root;
    QProcess _bus;
    QProcess _keyring;
    QString _address;
};

}  // namespace tarvo::testing
