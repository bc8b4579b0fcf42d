/*
 * Checks PreferencesStore, a key-value store kept in an SQLite file, both through its own calls
 * and by opening the same file directly with SQLite. The tests cover exact round trips of awkward
 * keys and values across reopening, batches that are applied wholly or not at all, owner-only
 * permissions on the database and its write-ahead side files, the journal mode, creating the file
 * and its folders only on the first write, and recovery once an unusable location becomes usable.
 * Each test works inside its own temporary directory, which is removed with the fixture.
 */
#include "platform/preferences_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sqlite3.h>

namespace tarvo {
namespace {

class PreferencesStoreTest : public ::testing::Test {
protected:
    // The default name puts the file in a subfolder that does not exist yet, so every test using
    // it also makes the store create the parent folder.
    QString path(const QString& name = QStringLiteral("prefs/preferences.sqlite3")) const {
        return QDir(_dir.path()).filePath(name);
    }

    QTemporaryDir _dir;
};

TEST_F(PreferencesStoreTest, KeepsValuesVerbatimAcrossReopening) {
    // Keys and values that would change a statement built by pasting text.
    const QList<std::pair<QString, QString>> entries = {
        {QStringLiteral("account_url"), QStringLiteral("https://pos.example.cl/")},
        {QStringLiteral("x'); DROP TABLE preferences; --"), QStringLiteral("it's \"quoted\"")},
        {QStringLiteral("tarvopos_restaurante_offline_snapshot"),
         QStringLiteral("{\"name\":\"Pi\u00f1a colada \u2615\"}") +
             QString(5000, QLatin1Char('x'))},
        {QStringLiteral("empty"), QString()},
    };
    {
        // The inner scope destroys this store before the file is reopened, so the checks below
        // read what reached the disk rather than anything the first store held.
        PreferencesStore store(path());
        for (const auto& [key, value] : entries) store.setValue(key, value);
        store.setValue(QStringLiteral("empty"), QStringLiteral("replaced"));
        store.setValue(QStringLiteral("empty"), QString());
        EXPECT_EQ(store.value(QStringLiteral("missing")), std::nullopt);
    }
    PreferencesStore reopened(path());
    for (const auto& [key, value] : entries)
        EXPECT_EQ(reopened.value(key), value) << key.toStdString();

    reopened.remove(QStringLiteral("account_url"));
    // Removing a key that was never set is expected to pass without throwing.
    reopened.remove(QStringLiteral("never-set"));
    EXPECT_EQ(reopened.value(QStringLiteral("account_url")), std::nullopt);
    EXPECT_TRUE(reopened.value(QStringLiteral("empty")).has_value());
}

TEST_F(PreferencesStoreTest, ABatchIsWrittenWhollyOrNotAtAll) {
    PreferencesStore store(path());
    store.setValue(QStringLiteral("a"), QStringLiteral("old a"));
    store.setValue(QStringLiteral("c"), QStringLiteral("old c"));
    {
        // The file refuses the third change of the batch, as a full disk would.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        // The trigger aborts any insert of key "d", the last change of the batch; the expected
        // throw with "a" and "c" still holding their old values shows the earlier changes of the
        // same batch were undone.
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TRIGGER refuse BEFORE INSERT ON preferences"
                               " WHEN NEW.key = 'd' BEGIN SELECT RAISE(ABORT, 'no space'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        // The second connection is closed before the store writes again, so only the trigger stays
        // behind.
        sqlite3_close(db);
    }
    const std::vector<KeyValueChange> batch = {{QStringLiteral("a"), QStringLiteral("new a")},
                                               {QStringLiteral("c"), std::nullopt},
                                               {QStringLiteral("d"), QStringLiteral("new d")}};
    EXPECT_THROW(store.apply(batch), PreferencesError);
    EXPECT_EQ(store.value(QStringLiteral("a")), QStringLiteral("old a"));
    EXPECT_EQ(store.value(QStringLiteral("c")), QStringLiteral("old c"));
    EXPECT_EQ(store.value(QStringLiteral("d")), std::nullopt);

    // The store stays usable, and a batch that can be written is.
    store.apply(
        {{QStringLiteral("a"), QStringLiteral("new a")}, {QStringLiteral("c"), std::nullopt}});
    PreferencesStore reopened(path());
    EXPECT_EQ(reopened.value(QStringLiteral("a")), QStringLiteral("new a"));
    EXPECT_EQ(reopened.value(QStringLiteral("c")), std::nullopt);
}

#ifndef _WIN32
TEST_F(PreferencesStoreTest, FilesAreReadableByTheirOwnerOnly) {
    const QString file = path();
    PreferencesStore store(file);
    store.setValue(QStringLiteral("auth_token"), QStringLiteral("secret-token"));

    const auto ownerOnly = QFile::ReadOwner | QFile::WriteOwner;
    const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther |
                        QFile::WriteOther | QFile::ExeGroup | QFile::ExeOther;
    // Write-ahead mode keeps the -wal and -shm files beside the database; each of them, like the
    // file itself, must deny every group and other bit while granting the owner read and write.
    for (const QString& name :
         {file, file + QStringLiteral("-wal"), file + QStringLiteral("-shm")}) {
        ASSERT_TRUE(QFileInfo::exists(name)) << name.toStdString();
        const auto permissions = QFile::permissions(name);
        EXPECT_EQ(permissions & ownerOnly, ownerOnly) << name.toStdString();
        EXPECT_EQ(permissions & others, 0) << name.toStdString();
    }
    // The folder the store created is checked too, for the group and other bits only.
    EXPECT_EQ(QFile::permissions(QFileInfo(file).absolutePath()) & others, 0);
}

TEST_F(PreferencesStoreTest, NarrowsAnExistingFileToItsOwner) {
    const QString file = path(QStringLiteral("loose.sqlite3"));
    {
        QFile loose(file);
        ASSERT_TRUE(loose.open(QIODevice::WriteOnly));
    }
    // The file already exists with group and other read before the store opens it; after one write
    // both bits are expected to be cleared.
    ASSERT_TRUE(QFile::setPermissions(
        file, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    PreferencesStore store(file);
    store.setValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(QFile::permissions(file) & (QFile::ReadGroup | QFile::ReadOther), 0);
}
#endif

TEST_F(PreferencesStoreTest, UsesWriteAheadLogging) {
    const QString file = path();
    // The temporary store is destroyed at the end of this statement, so the read-only connection
    // below sees the mode kept in the file itself, not one set on a live connection.
    PreferencesStore(file).setValue(QStringLiteral("k"), QStringLiteral("v"));

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(PreferencesStoreTest, ReadingWithoutAFileCreatesNothingAndTheFirstWriteCreatesIt) {
    const QString file = path(QStringLiteral("new/folder/preferences.sqlite3"));
    PreferencesStore store(file);
    EXPECT_EQ(store.value(QStringLiteral("auth_token")), std::nullopt);
    EXPECT_TRUE(store.keysStartingWith(QStringLiteral("auth")).empty());
    // Reads on a missing file return nothing and create neither the file nor its folders.
    EXPECT_FALSE(QFileInfo::exists(QFileInfo(file).absolutePath()));

    store.setValue(QStringLiteral("auth_token"), QStringLiteral("t"));
    EXPECT_TRUE(QFileInfo::exists(file));
    EXPECT_EQ(store.value(QStringLiteral("auth_token")), QStringLiteral("t"));
    // A second store over the same path finds the key, so the first write created the file and its
    // folders.
    EXPECT_EQ(PreferencesStore(file).keysStartingWith(QStringLiteral("auth")),
              std::vector<QString>{QStringLiteral("auth_token")});
}

TEST_F(PreferencesStoreTest, UnusableLocationFailsEveryCallAndRecoversLater) {
    // The folder the file should live in is taken by a plain file.
    const QString blocker = path(QStringLiteral("blocked"));
    {
        QFile file(blocker);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // The path runs through a plain file, so no folder can be made; every call is expected to
    // throw PreferencesError instead of the store failing once at construction.
    PreferencesStore store(QDir(blocker).filePath(QStringLiteral("preferences.sqlite3")));
    EXPECT_THROW(store.value(QStringLiteral("k")), PreferencesError);
    EXPECT_THROW(store.setValue(QStringLiteral("k"), QStringLiteral("v")), PreferencesError);
    EXPECT_THROW(store.remove(QStringLiteral("k")), PreferencesError);

    ASSERT_TRUE(QFile::remove(blocker));
    // After the blocking file is removed, the same store object succeeds, so it does not keep an
    // earlier failure.
    store.setValue(QStringLiteral("k"), QStringLiteral("v"));
    EXPECT_EQ(store.value(QStringLiteral("k")), QStringLiteral("v"));
}

}  // namespace
}  // namespace tarvo
