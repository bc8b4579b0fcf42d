#include "platform/preferences_store.h"
#include "shell/session_store.h"

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace tarvo {
namespace {

QProcessEnvironment hostEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("TARVOPOS_STARTUP_TRACE"), QStringLiteral("1"));
    return environment;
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
        EXPECT_TRUE(QFileInfo::exists(preferences));

        host.terminate();  // closes the window as its close button would
        ASSERT_TRUE(host.waitForFinished(15000));
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0) << host.readAllStandardError().toStdString();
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
