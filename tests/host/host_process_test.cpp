#include "platform/preferences_store.h"
#include "shell/session_store.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

namespace tarvo {
namespace {

QProcessEnvironment hostEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARVOPOS_STARTUP_TRACE"), QStringLiteral("1"));
    // A session bus that is not there: the test's token never reaches the user's own keyring.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=/nonexistent/tarvopos-test-bus"));
    return environment;
}

// The libraries that only a first scan, print or stored secret needs.
const QStringList kLoadedOnFirstUse = {
    QStringLiteral("libQt6Multimedia.so"),
    QStringLiteral("libcups.so"),
    QStringLiteral("libqt6keychain.so"),
};

// The files mapped into the running process, one per line of its memory map.
QStringList mappedFiles(qint64 pid) {
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly)) return {};
    QStringList files;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0) files.append(QString::fromUtf8(line.mid(slash)));
    }
    files.removeDuplicates();
    return files;
}

QStringList mappedOf(const QStringList& files, const QStringList& libraries) {
    QStringList found;
    for (const QString& library : libraries) {
        for (const QString& file : files) {
            if (QFileInfo(file).fileName().startsWith(library)) found.append(library);
        }
    }
    found.removeDuplicates();
    return found;
}

// Reads the program's standard output until every expected line arrived or time ran out.
QStringList readUntil(QProcess& process, const QStringList& expected, int timeoutMs) {
    QStringList lines;
    QByteArray pending;
    const QDeadlineTimer deadline(timeoutMs);
    const auto complete = [&] {
        for (const QString& line : expected)
            if (!lines.contains(line)) return false;
        return true;
    };
    while (!complete() && !deadline.hasExpired() && process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
        pending += process.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            lines.append(QString::fromUtf8(pending.left(end)));
            pending.remove(0, end + 1);
        }
    }
    return lines;
}

TEST(HostProcessTest, ShowsTheFirstPageMaximisedAndExitsZeroWhenClosed) {
    const struct {
        const char* name;
        bool storedSession;
        QString page;
    } cases[] = {
        {"no stored session", false, QStringLiteral("tarvopos: LoginScreen painted")},
        {"stored session", true, QStringLiteral("tarvopos: RestaurantAppShell painted")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        // A folder name outside ASCII: the argument must reach the app intact.
        const QString preferences =
            QDir(dir.path()).filePath(QStringLiteral("cajas \u00d1u\u00f1oa/preferencias.sqlite3"));
        if (c.storedSession) {
            PreferencesStore store(preferences);
            SessionStore(store).save({QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("tok"),
                                      QStringLiteral("Marta"), QStringLiteral("marta@example.cl")});
        }

        QProcess host;
        host.setProcessEnvironment(hostEnvironment());
        host.start(QStringLiteral(TARVO_HOST_PROGRAM),
                   {QStringLiteral("--preferences"), preferences});
        ASSERT_TRUE(host.waitForStarted(10000));
        const QString shown =
            QStringLiteral("tarvopos: window shown maximized=1 title=TarvoPOS Zevuruzezuv");
        const QStringList lines = readUntil(host, {shown, c.page}, 30000);
        EXPECT_TRUE(lines.contains(shown)) << lines.join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(lines.contains(c.page)) << lines.join(QLatin1Char('|')).toStdString();
        // The file given is the one used; a first start with nothing stored creates none yet.
        EXPECT_EQ(QFileInfo::exists(preferences), c.storedSession);
#ifdef Q_OS_LINUX
        if (!c.storedSession) {
            // The login screen is up without the camera's, the printer's or the keychain's
            // libraries.
            const QStringList files = mappedFiles(host.processId());
            ASSERT_FALSE(files.isEmpty());
            EXPECT_EQ(mappedOf(files, kLoadedOnFirstUse), QStringList())
                << files.join(QLatin1Char('\n')).toStdString();
        } else {
            // The working screens prepare the printer (CUPS) and move the stored token towards
            // the keychain: both modules come in then, from beside the app library.
            QStringList needed;
#ifdef TARVO_CUPS_BACKEND
            needed.append(QStringLiteral("libcups.so"));
#endif
#ifdef TARVO_SECRET_SERVICE_MODULE
            needed.append(QStringLiteral("libqt6keychain.so"));
#endif
            QStringList found;
            const QDeadlineTimer deadline(30000);
            while (found.size() < needed.size() && !deadline.hasExpired()) {
                found = mappedOf(mappedFiles(host.processId()), needed);
                if (found.size() < needed.size()) QThread::msleep(20);
            }
            EXPECT_EQ(found, needed);
        }
#endif

        host.terminate();  // closes the window as its close button would
        ASSERT_TRUE(host.waitForFinished(15000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
    }
}

// The modules beside the app library are plugins of the interfaces the app asks for (read from
// their files, without loading them into this test).
TEST(HostProcessTest, ModulesBesideTheAppLibraryOfferTheirInterfaces) {
    const struct {
        const char* file;
        const char* iid;
    } modules[] = {
        {TARVO_CAMERA_MODULE, "cl.tarvopos.BarcodeCameraModule/1"},
#ifdef TARVO_SECRET_SERVICE_MODULE
        {TARVO_SECRET_SERVICE_MODULE, "cl.tarvopos.SecretVaultModule/1"},
#endif
    };
    const QDir data = QFileInfo(QStringLiteral(TARVO_HOST_PROGRAM)).dir().filePath("data");
    for (const auto& module : modules) {
        SCOPED_TRACE(module.file);
        const QPluginLoader loader(data.filePath(QString::fromUtf8(module.file)));
        EXPECT_EQ(loader.metaData().value(QStringLiteral("IID")).toString(),
                  QString::fromUtf8(module.iid))
            << loader.errorString().toStdString();
        EXPECT_FALSE(loader.isLoaded());
    }
}

TEST(HostProcessTest, FailsWithOneLineWhenTheAppLibraryCannotBeLoaded) {
    const struct {
        const char* name;
        QByteArray library;  // empty: no data/app.so at all
    } cases[] = {
        {"missing library", QByteArray()},
        {"not a library", QByteArrayLiteral("this is not a shared library\n")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString program = QDir(dir.path()).filePath(QStringLiteral("TarvoPOSRestaurante"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(TARVO_HOST_PROGRAM), program));
        if (!c.library.isEmpty()) {
            ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("data")));
            QFile library(QDir(dir.path()).filePath(QStringLiteral("data/app.so")));
            ASSERT_TRUE(library.open(QIODevice::WriteOnly));
            library.write(c.library);
        }

        QProcess host;
        host.setProcessEnvironment(hostEnvironment());
        host.start(program, {});
        ASSERT_TRUE(host.waitForFinished(30000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 1);
        const QString errors = QString::fromLocal8Bit(host.readAllStandardError());
        const QStringList lines = errors.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 1) << errors.toStdString();
        EXPECT_TRUE(lines[0].startsWith(QStringLiteral("TarvoPOSRestaurante: no se pudo cargar ")))
            << errors.toStdString();
        EXPECT_TRUE(host.readAllStandardOutput().isEmpty());
    }
}

}  // namespace
}  // namespace tarvo
