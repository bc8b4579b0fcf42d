#include "shell/session_store.h"
#include "platform/preferences_store.h"
#include "support/memory_key_value_store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tarvo {
namespace {

const StoredSession kSession{
    .accountUrl = QStringLiteral("https://pos.example.cl/"),
    .token = QStringLiteral("tok-8f2c1e77a9"),
    .userName = QStringLiteral("Marta Rojas"),
    .userEmail = QStringLiteral("marta@example.cl"),
};

// Session keys next to the other values that live in the same store.
class SessionStoreTest : public ::testing::Test {
protected:
    QString file() const {
        return QDir(_dir.path()).filePath(QStringLiteral("preferences.sqlite3"));
    }

    QTemporaryDir _dir;
    PreferencesStore _preferences{file()};
    SessionStore _store{_preferences};
};

TEST_F(SessionStoreTest, SavedSessionLoadsFromANewStoreOnTheSameFile) {
    _store.save(kSession);
    PreferencesStore reopened(file());
    EXPECT_EQ(SessionStore(reopened).load(), kSession);
}

TEST_F(SessionStoreTest, NoSessionWithoutTokenOrAccountUrl) {
    const struct {
        const char* name;
        std::optional<QString> url;
        std::optional<QString> token;
    } cases[] = {
        {"nothing stored", std::nullopt, std::nullopt},
        {"token but empty url", QString(), QStringLiteral("tok")},
        {"token but no url", std::nullopt, QStringLiteral("tok")},
        {"url but empty token", QStringLiteral("https://a.cl/"), QString()},
        {"url but no token", QStringLiteral("https://a.cl/"), std::nullopt},
    };
    for (const auto& c : cases) {
        _store.clear();
        if (c.url) _preferences.setValue(SessionStore::kAccountUrlKey, *c.url);
        if (c.token) _preferences.setValue(SessionStore::kAuthTokenKey, *c.token);
        _preferences.setValue(SessionStore::kUserNameKey, QStringLiteral("Marta"));
        EXPECT_EQ(_store.load(), std::nullopt) << c.name;
    }
}

TEST_F(SessionStoreTest, MissingNameAndEmailTakeTheirDefaults) {
    _store.save(kSession);
    _preferences.remove(SessionStore::kUserNameKey);
    _preferences.remove(SessionStore::kUserEmailKey);
    const std::optional<StoredSession> loaded = _store.load();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->userName, QStringLiteral("TarvoPOS Zevuruzezuv"));
    EXPECT_EQ(loaded->userEmail, QString());
    EXPECT_EQ(loaded->token, kSession.token);
}

TEST_F(SessionStoreTest, ClearRemovesOnlyTheSessionKeys) {
    const QString printer = QStringLiteral("tarvopos_restaurante_windows_printer_name");
    const QString queue = QStringLiteral("tarvopos_restaurante_offline_queue");
    _preferences.setValue(printer, QStringLiteral("emulator:escpos-80mm"));
    _preferences.setValue(queue, QStringLiteral("[{\"client_uuid\":\"a\"}]"));
    _store.save(kSession);

    _store.clear();

    EXPECT_EQ(_store.load(), std::nullopt);
    for (const QString& key : {SessionStore::kAccountUrlKey, SessionStore::kAuthTokenKey,
                               SessionStore::kUserNameKey, SessionStore::kUserEmailKey})
        EXPECT_EQ(_preferences.value(key), std::nullopt) << key.toStdString();
    EXPECT_EQ(_preferences.value(printer), QStringLiteral("emulator:escpos-80mm"));
    EXPECT_EQ(_preferences.value(queue), QStringLiteral("[{\"client_uuid\":\"a\"}]"));

    // A later login to the same account finds them again.
    _store.save(kSession);
    EXPECT_EQ(_preferences.value(printer), QStringLiteral("emulator:escpos-80mm"));
}

// A store that fails after some writes of a save or a clear must keep the previous session
// whole: never the token of one session with the account of another.
TEST(SessionStoreFailureTest, AFailureMidWayLeavesThePreviousSessionWhole) {
    const StoredSession other{
        .accountUrl = QStringLiteral("https://otra.example.cl/"),
        .token = QStringLiteral("tok-otra"),
        .userName = QStringLiteral("Pedro"),
        .userEmail = QStringLiteral("pedro@otra.cl"),
    };
    for (int writes = 0; writes < 4; ++writes) {
        testing::MemoryKeyValueStore preferences;
        SessionStore store(preferences);
        store.save(kSession);

        preferences.failAfterWrites(writes);
        EXPECT_THROW(store.save(other), PreferencesError) << writes;
        EXPECT_EQ(store.load(), kSession) << "save failing after " << writes << " writes";

        preferences.failAfterWrites(writes);
        EXPECT_THROW(store.clear(), PreferencesError) << writes;
        EXPECT_EQ(store.load(), kSession) << "clear failing after " << writes << " writes";
    }
}

TEST_F(SessionStoreTest, TokenIsNotReadableByOthers) {
    _store.save(kSession);
    QFile raw(file());
#ifdef _WIN32
    // Encrypted for the current user: the stored bytes do not contain the token.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(kSession.token.toUtf8()));
    EXPECT_TRUE(
        _preferences.value(SessionStore::kAuthTokenKey)->startsWith(QStringLiteral("dpapi:")));
#else
    // Kept in a store file that only its owner can open.
    const auto others = QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther;
    EXPECT_EQ(raw.permissions() & others, 0);
    EXPECT_EQ(QFile::permissions(file() + QStringLiteral("-wal")) & others, 0);
#endif
}

}  // namespace
}  // namespace tarvo
