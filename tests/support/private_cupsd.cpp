/*
 * Runs a private CUPS scheduler for tests. start has to come first: it checks that the programs
 * exist, builds the folder tree and its permissions, writes a capture backend and three
 * configuration files, launches the scheduler in the foreground, and then waits until its port
 * takes connections. Jobs land in files under out, one per queue, which delivered reads back. The
 * destructor stops the process that start left running.
 */
#include "support/private_cupsd.h"

#include <QtCore/qtestsupport_core.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

#include <grp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace tarvo::testing {

namespace {

// Fails on an open error or a short write; with no permissions given, the file keeps the mode it
// was created with. The mode is set after close.
bool writeFile(const QString& path, const QByteArray& content,
               QFileDevice::Permissions permissions = {}) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size()) return false;
    file.close();
    return permissions == QFileDevice::Permissions() || file.setPermissions(permissions);
}

}  // namespace

// Port 0 lets the system pick a free port. The probe closes when it goes out of scope, so the port
// is free again for the scheduler to bind. A failed listen gives 0, which start turns into a
// failure.
int freeLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

bool PrivateCupsd::start(QString* reason) {
    const QString cupsd = QStandardPaths::findExecutable(
        QStringLiteral("cupsd"),
        {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/local/sbin")});
    if (cupsd.isEmpty()) {
        *reason = QStringLiteral("cupsd is not installed (Debian package cups-daemon)");
        return false;
    }
    const QString helpers = QStringLiteral("/usr/lib/cups/daemon");
    // ServerBin is set to this folder's bin, so the scheduler looks for its helper programs there;
    // the link at bin/daemon points to the system's helpers.
    if (!QFileInfo::exists(helpers + QStringLiteral("/cups-exec"))) {
        *reason = QStringLiteral("cups-exec is missing from %1").arg(helpers);
        return false;
    }
    if (!_root.isValid()) {
        *reason = QStringLiteral("no temporary folder");
        return false;
    }
    _port = freeLoopbackPort();
    const QDir root(_root.path());
    for (const char* folder :
         {"conf", "spool", "spool/tmp", "cache", "state", "log", "bin/backend", "out"}) {
        root.mkpath(QString::fromLatin1(folder));
    }
    // Jobs run as the scheduler's unprivileged user when it runs as root: it must reach the
    // backend and write into the output folder.
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                      QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                      QFileDevice::ExeOther;
    // The root, bin and bin/backend folders get mode 0755; out also gets group and other write,
    // which makes it 0777.
    for (const QString& folder : {root.path(), root.filePath(QStringLiteral("bin")),
                                  root.filePath(QStringLiteral("bin/backend"))}) {
        QFile::setPermissions(folder, open);
    }
    QFile::setPermissions(root.filePath(QStringLiteral("out")),
                          open | QFileDevice::WriteGroup | QFileDevice::WriteOther);
    QFile::link(helpers, root.filePath(QStringLiteral("bin/daemon")));

    // When a job runs, argument 6 is the job's file if given; otherwise "-" makes cat read
    // standard input. The output path is the device URI without "capture:", so
    // "capture:/tmp/x/out/Caja.bin" writes /tmp/x/out/Caja.bin. ">" replaces the file on each job,
    // so only the last job remains.
    const QByteArray backend =
        "#!/bin/sh\n"
        "# Without arguments the scheduler asks which devices exist: none to offer.\n"
        "[ $# -eq 0 ] && exit 0\n"
        "cat \"${6:--}\" > \"${DEVICE_URI#capture:}\"\n";
    bool written = writeFile(root.filePath(QStringLiteral("bin/backend/capture")), backend, open);

    // Names the test process's group as the system group, or "root" when the group cannot be
    // looked up.
    const group* systemGroup = getgrgid(getgid());
    const QString path = root.path();
    const QByteArray files =
        QStringLiteral(
            "ServerRoot %1/conf\nRequestRoot %1/spool\nTempDir %1/spool/tmp\n"
            "CacheDir %1/cache\nStateDir %1/state\nServerBin %1/bin\n"
            "DataDir /usr/share/cups\nAccessLog %1/log/access_log\n"
            "ErrorLog %1/log/error_log\nPageLog %1/log/page_log\n"
            "Printcap %1/printcap\nServerKeychain %1/ssl\n"
            "SystemGroup %2\n")
            .arg(path, systemGroup != nullptr ? QString::fromLocal8Bit(systemGroup->gr_name)
                                              : QStringLiteral("root"))
            .toUtf8();
    // Listens only on the loopback port picked above and lets any client do anything, with no
    // authentication.
    const QByteArray daemon = QStringLiteral(
                                  "Listen 127.0.0.1:%1\nLogLevel info\n"
                                  "Browsing No\nWebInterface No\n"
                                  "DefaultAuthType None\n<Location />\n"
                                  "  Order allow,deny\n  Allow all\n"
                                  "</Location>\n")
                                  .arg(_port)
                                  .toUtf8();
    const QByteArray printers =
        QStringLiteral(
            "<DefaultPrinter Caja>\nInfo Caja mostrador\n"
            "DeviceURI capture:%1/out/Caja.bin\n"
            "State Idle\nAccepting Yes\nShared No\n</DefaultPrinter>\n"
            "<Printer Barra>\nDeviceURI capture:%1/out/Barra.bin\n"
            "State Idle\nAccepting Yes\nShared No\n</Printer>\n"
            "<Printer Cocina>\nDeviceURI capture:%1/out/Cocina.bin\n"
            "State Stopped\nStateMessage Sin papel\nAccepting Yes\nShared No\n"
            "</Printer>\n")
            .arg(path)
            .toUtf8();
    // The && chain stops at the first file that fails to write.
    written = written && writeFile(root.filePath(QStringLiteral("conf/cups-files.conf")), files) &&
              writeFile(root.filePath(QStringLiteral("conf/cupsd.conf")), daemon) &&
              writeFile(root.filePath(QStringLiteral("conf/printers.conf")), printers);
    // A port of 0 is checked only here, once all the files have been written.
    if (_port == 0 || !written) {
        *reason = QStringLiteral("could not prepare the scheduler's folder");
        return false;
    }

    // Merged so that the readAll in the failure reason below also holds standard error.
    _process.setProcessChannelMode(QProcess::MergedChannels);
    // The scheduler dies with the test program, even when a crash or a time-out ends it
    // before the destructor runs.
    _process.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // -f keeps the scheduler in the foreground, so QProcess follows the real server process. -c
    // gives cupsd.conf and -s gives cups-files.conf.
    _process.start(cupsd, {QStringLiteral("-f"), QStringLiteral("-c"),
                           root.filePath(QStringLiteral("conf/cupsd.conf")), QStringLiteral("-s"),
                           root.filePath(QStringLiteral("conf/cups-files.conf"))});
    if (!_process.waitForStarted(5000)) {
        *reason = QStringLiteral("cupsd did not start: ") + _process.errorString();
        return false;
    }
    // Up to 100 rounds, each with a connect wait of up to 100 ms and then a 100 ms pause, so about
    // 20 seconds at most. It stops early if the scheduler has exited.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (_process.state() != QProcess::Running) break;
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(_port));
        if (socket.waitForConnected(100)) return true;
        QTest::qWait(100);
    }
    *reason = QStringLiteral("cupsd did not answer on port %1: %2 %3")
                  .arg(_port)
                  .arg(QString::fromLocal8Bit(_process.readAll()).trimmed(), errorLogTail());
    return false;
}

// Nothing to do if the scheduler was never started or has already exited. Otherwise it is asked to
// stop, given 5 seconds, and then killed.
PrivateCupsd::~PrivateCupsd() {
    if (_process.state() == QProcess::NotRunning) return;
    _process.terminate();
    if (!_process.waitForFinished(5000)) _process.kill();
    _process.waitForFinished(2000);
}

// Gives an empty array both before the job arrives and when the file cannot be read.
QByteArray PrivateCupsd::delivered(const QString& queue) const {
    QFile file(QDir(_root.path()).filePath(QStringLiteral("out/%1.bin").arg(queue)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Only the last 1500 bytes of the log, so that a failure reason stays short.
QString PrivateCupsd::errorLogTail() const {
    QFile log(QDir(_root.path()).filePath(QStringLiteral("log/error_log")));
    if (!log.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(log.readAll().right(1500));
}

}  // namespace tarvo::testing
