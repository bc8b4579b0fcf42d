/*
 * Starts a private D-Bus session bus and a GNOME keyring that offers the Secret Service on it,
 * both kept inside one temporary folder. startBus must run before startKeyring: it makes the
 * folders and sets the bus address that the keyring's environment uses. The keyring counts as
 * ready only once the secrets name has an owner on the bus. The destructor stops the keyring first
 * and the bus after it.
 */
#include "support/private_secret_service.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace tarvo::testing {

namespace {

// %1 is the folder where the bus puts its socket. The policy lets any client send to anything,
// eavesdrop and own any name.
const char* const kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

// On Linux the child is killed when the test program dies; on other systems this does nothing.
void dieWithParent(QProcess& process) {
#ifdef __linux__
    process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
#else
    Q_UNUSED(process);
#endif
}

// Asks the process to stop, waits 3 seconds, then kills it and waits again.
void stop(QProcess& process) {
    if (process.state() == QProcess::NotRunning) return;
    process.terminate();
    if (!process.waitForFinished(3000)) {
        process.kill();
        process.waitForFinished(3000);
    }
}

}  // namespace

PrivateSecretService::~PrivateSecretService() {
    stop(_keyring);
    stop(_bus);
}

bool PrivateSecretService::startBus(QString* reason) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon is not installed (package dbus-daemon)");
        return false;
    }
    if (!_root.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    const QDir root(_root.path());
    for (const char* folder : {"bus", "home", "run"}) root.mkpath(QString::fromLatin1(folder));
    // Mode 0700, as the XDG base directory rules require for a runtime folder.
    QFile::setPermissions(root.filePath(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile config(root.filePath(QStringLiteral("bus.conf")));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(
            QString::fromLatin1(kBusConfig).arg(root.filePath(QStringLiteral("bus"))).toUtf8()) <
            0) {
        *reason = QStringLiteral("could not write the bus configuration");
        return false;
    }
    config.close();

    dieWithParent(_bus);
    // --nofork keeps the daemon as the child that is being watched; --print-address=1 writes the
    // bus address as one line on standard output.
    _bus.start(daemon, {QStringLiteral("--config-file=") + config.fileName(),
                        QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    // Waits up to 10 seconds for a full line, and stops early if the daemon has exited.
    const QDeadlineTimer deadline(10000);
    while (!_bus.canReadLine() && !deadline.hasExpired() && _bus.state() != QProcess::NotRunning)
        _bus.waitForReadyRead(200);
    // Standard error stays separate here, so an empty address can be explained from it.
    _address = QString::fromUtf8(_bus.readLine()).trimmed();
    if (_address.isEmpty()) {
        *reason = QStringLiteral("dbus-daemon did not start: ") +
                  QString::fromUtf8(_bus.readAllStandardError());
        return false;
    }
    return true;
}

bool PrivateSecretService::startKeyring(QString* reason) {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
    if (daemon.isEmpty()) {
        *reason = QStringLiteral("gnome-keyring-daemon is not installed (package gnome-keyring)");
        return false;
    }
    const QDir root(_root.path());
    // The environment starts empty. Only PATH is carried over, so the keyring's home, data, config
    // and runtime folders, and its bus, all sit in the temporary folder.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), root.filePath(QStringLiteral("home/data")));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       root.filePath(QStringLiteral("home/config")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), _address);
    _keyring.setProcessEnvironment(environment);
    _keyring.setProcessChannelMode(QProcess::MergedChannels);
    dieWithParent(_keyring);
    // --unlock reads the login keyring's password from standard input and creates the keyring.
    _keyring.start(daemon, {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                            QStringLiteral("--components=secrets")});
    if (!_keyring.waitForStarted(5000)) {
        *reason = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // Written out now (nothing here runs an event loop for QProcess), then the end of input.
    _keyring.write("clave-de-prueba");
    _keyring.waitForBytesWritten(5000);
    _keyring.closeWriteChannel();

    // Polls for up to 15 seconds, every 100 ms, and stops if the daemon has exited. Each check can
    // itself take up to 5 seconds.
    const QDeadlineTimer deadline(15000);
    while (!deadline.hasExpired()) {
        if (_keyring.state() == QProcess::NotRunning) break;
        if (secretsNameOwned()) return true;
        QThread::msleep(100);
    }
    *reason = QStringLiteral("gnome-keyring-daemon offered no Secret Service: ") +
              QString::fromUtf8(_keyring.readAll());
    return false;
}

// Asks the bus whether org.freedesktop.secrets has an owner. It counts as false when dbus-send is
// missing, does not finish within 5 seconds, or prints no "boolean true".
bool PrivateSecretService::secretsNameOwned() const {
    const QString send = QStandardPaths::findExecutable(QStringLiteral("dbus-send"));
    if (send.isEmpty()) return false;
    QProcess ask;
    ask.start(send, {QStringLiteral("--bus=") + _address, QStringLiteral("--print-reply"),
                     QStringLiteral("--dest=org.freedesktop.DBus"),
                     QStringLiteral("/org/freedesktop/DBus"),
                     QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                     QStringLiteral("string:org.freedesktop.secrets")});
    if (!ask.waitForFinished(5000)) return false;
    return ask.readAllStandardOutput().contains("boolean true");
}

}  // namespace tarvo::testing
