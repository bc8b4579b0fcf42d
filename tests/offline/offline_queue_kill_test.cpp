// The offline queue survives the process being killed at any instant: a child queues sales into
// a real preferences file in a loop and is killed with SIGKILL at random moments, before, during
// and between its writes (the first round of each file also while it sets the tables up). The
// file always passes SQLite's integrity check afterwards, its kept count matches its rows, and
// the queue holds every sale whose enqueue had returned, once each and in order.

#include "offline/offline_store.h"
#include "platform/preferences_store.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <optional>

namespace tarvo {
namespace {

const QString kAccount = QStringLiteral("https://caja-1.tarvopos.cl/");

// The UUIDs the child reported after their enqueue returned: complete lines only (a line cut
// by the kill was never fully written, so its enqueue may not have returned).
QStringList reportedUuids(const QByteArray& output) {
    QStringList uuids;
    qsizetype start = 0;
    for (qsizetype end = output.indexOf('\n'); end >= 0; end = output.indexOf('\n', start)) {
        uuids.push_back(QString::fromLatin1(output.mid(start, end - start)));
        start = end + 1;
    }
    return uuids;
}

struct Uuid {
    int round;
    int index;
};

std::optional<Uuid> parseUuid(const QString& uuid) {
    // "kill-<round>-<index>"
    const QStringList parts = uuid.split(QLatin1Char('-'));
    if (parts.size() != 3 || parts[0] != u"kill") return std::nullopt;
    bool roundOk = false;
    bool indexOk = false;
    Uuid parsed{parts[1].toInt(&roundOk), parts[2].toInt(&indexOk)};
    if (!roundOk || !indexOk) return std::nullopt;
    return parsed;
}

TEST(OfflineQueueKillTest, QueueHoldsEverySaleWhoseEnqueueReturned) {
    constexpr int kRounds = 200;
    // A new file every few rounds keeps the queue, and so each write, of a realistic size.
    constexpr int kRoundsPerFile = 40;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    auto* random = QRandomGenerator::global();

    QString file;
    QSet<QString> returned;
    int killedWhileQueuing = 0;
    for (int round = 0; round < kRounds; ++round) {
        if (round % kRoundsPerFile == 0) {
            file = dir.filePath(QStringLiteral("prefs-%1.sqlite3").arg(round / kRoundsPerFile));
            returned.clear();
        }
        QProcess child;
        child.setProgram(QStringLiteral(QUEUE_WRITER_PROGRAM));
        child.setArguments({file, kAccount, QStringLiteral("kill-%1").arg(round)});
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start();
        ASSERT_TRUE(child.waitForStarted(5000)) << child.errorString().toStdString();

        // Half of the rounds are killed at a random moment from the start (perhaps before the
        // first write, perhaps while the file is opened); the rest once the child is busy
        // queuing, a random moment into its writes.
        if (round % 2 == 1) child.waitForReadyRead(5000);
        QThread::usleep(random->bounded(round % 2 == 1 ? 12000 : 40000));
        if (child.state() != QProcess::Running) {
            FAIL() << "the writer stopped by itself: "
                   << child.readAllStandardError().toStdString();
        }
        child.kill();  // SIGKILL
        ASSERT_TRUE(child.waitForFinished(5000));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const QStringList reported = reportedUuids(child.readAllStandardOutput());
        if (!reported.isEmpty()) ++killedWhileQueuing;
        for (const QString& uuid : reported) returned.insert(uuid);

        // A fresh connection, as the next start of the app would open it.
        PreferencesStore preferences(file);
        OfflineStore store(preferences, Clock::system());
        std::vector<PendingOfflineItem> queue;
        ASSERT_NO_THROW(queue = store.readPending(kAccount)) << "round " << round;
        {
            sqlite::Statement check(preferences.tables()->handle(), "PRAGMA integrity_check");
            ASSERT_TRUE(check.step());
            ASSERT_EQ(check.text(0), "ok") << "round " << round;
        }
        EXPECT_EQ(store.pendingCount(kAccount), int(queue.size())) << "round " << round;

        QSet<QString> queued;
        std::optional<Uuid> previous;
        for (const PendingOfflineItem& item : queue) {
            EXPECT_FALSE(queued.contains(item.clientUuid)) << item.clientUuid.toStdString();
            queued.insert(item.clientUuid);
            EXPECT_EQ(item.payload.value("client_uuid", std::string()),
                      item.clientUuid.toStdString());
            const std::optional<Uuid> uuid = parseUuid(item.clientUuid);
            ASSERT_TRUE(uuid) << item.clientUuid.toStdString();
            if (previous) {
                const bool inOrder =
                    uuid->round > previous->round ||
                    (uuid->round == previous->round && uuid->index > previous->index);
                EXPECT_TRUE(inOrder) << item.clientUuid.toStdString();
            }
            previous = uuid;
        }
        for (const QString& uuid : returned)
            ASSERT_TRUE(queued.contains(uuid))
                << "round " << round << " lost " << uuid.toStdString();
        // At most the one sale whose write committed just before the kill went unreported.
        EXPECT_LE(queued.size(), returned.size() + round % kRoundsPerFile + 1);
    }
    // Most rounds must really have been killed in the middle of queuing.
    EXPECT_GT(killedWhileQueuing, kRounds / 3);
}

}  // namespace
}  // namespace tarvo
