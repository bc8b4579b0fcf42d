#include "shell/session_store.h"
#include "platform/preferences_store.h"
#include "support/memory_key_value_store.h"
#include "support/memory_secret_vault.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace tarvo {
namespace {

using testing::awaitTask;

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
    EXPECT_EQ(awaitTask(SessionStore(reopened).load()), kSession);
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
        EXPECT_EQ(awaitTask(_store.load()), std::nullopt) << c.name;
    }
}

TEST_F(SessionStoreTest, MissingNameAndEmailTakeTheirDefaults) {
    _store.save(kSession);
    _preferences.remove(SessionStore::kUserNameKey);
    _preferences.remove(SessionStore::kUserEmailKey);
    const std::optional<StoredSession> loaded = awaitTask(_store.load());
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

    EXPECT_EQ(awaitTask(_store.load()), std::nullopt);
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
        EXPECT_THROW(awaitTask(store.save(other)), PreferencesError) << writes;
        EXPECT_EQ(awaitTask(store.load()), kSession)
            << "save failing after " << writes << " writes";

        preferences.failAfterWrites(writes);
        EXPECT_THROW(store.clear(), PreferencesError) << writes;
        EXPECT_EQ(awaitTask(store.load()), kSession)
            << "clear failing after " << writes << " writes";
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

// What the preferences file and its journal hold on disk, byte for byte.
QByteArray fileBytes(const QString& path) {
    QByteArray bytes;
    for (const QString& name : {path, path + QStringLiteral("-wal")}) {
        QFile file(name);
        if (file.open(QIODevice::ReadOnly)) bytes += file.readAll();
    }
    return bytes;
}

class SessionVaultTest : public SessionStoreTest {
protected:
    std::shared_ptr<testing::MemorySecretVault> _vault =
        std::make_shared<testing::MemorySecretVault>();
    SessionStore _vaultStore{_preferences, _vault};

    QString storedToken() const {
        return _preferences.value(SessionStore::kAuthTokenKey).value_or(QString());
    }
};

TEST_F(SessionVaultTest, WithARunningVaultTheFileHoldsOnlyAReference) {
    awaitTask(_vaultStore.save(kSession));
    EXPECT_TRUE(SessionStore::isVaultReference(storedToken())) << storedToken().toStdString();
    ASSERT_EQ(_vault->items.size(), 1);
    EXPECT_EQ(_vault->items.begin().value(), kSession.token);
    EXPECT_FALSE(fileBytes(file()).contains(kSession.token.toUtf8()));
    EXPECT_EQ(awaitTask(_vaultStore.load()), kSession);

    // A new login replaces the item; a logout removes it.
    StoredSession next = kSession;
    next.token = QStringLiteral("tok-siguiente");
    awaitTask(_vaultStore.save(next));
    ASSERT_EQ(_vault->items.size(), 1);
    EXPECT_EQ(_vault->items.begin().value(), next.token);
    _vaultStore.clear();
    EXPECT_TRUE(_vault->items.isEmpty());
    EXPECT_EQ(awaitTask(_vaultStore.load()), std::nullopt);
}

TEST_F(SessionVaultTest, WithoutAVaultTheTokenStaysInTheOwnerOnlyFile) {
    const struct {
        const char* name;
        bool running;
        bool refuses;
    } cases[] = {{"no Secret Service running", false, false},
                 {"the Secret Service refuses", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _vault->running = c.running;
        _vault->refusesWrites = c.refuses;
        awaitTask(_vaultStore.save(kSession));
        EXPECT_FALSE(SessionStore::isVaultReference(storedToken()));
        EXPECT_TRUE(_vault->items.isEmpty());
        EXPECT_EQ(awaitTask(_vaultStore.load()), kSession);
    }
}

#ifndef _WIN32
TEST_F(SessionVaultTest, ATokenStoredInTheFileIsReadAndThenMovedLeavingNoCopy) {
    // As every earlier version stored it: the token itself, in the owner-only file.
    awaitTask(_store.save(kSession));
    ASSERT_EQ(storedToken(), kSession.token);
    ASSERT_TRUE(fileBytes(file()).contains(kSession.token.toUtf8()));

    EXPECT_EQ(awaitTask(_vaultStore.load()), kSession);
    EXPECT_TRUE(awaitTask(_vaultStore.moveTokenToVault()));
    EXPECT_TRUE(SessionStore::isVaultReference(storedToken()));
    EXPECT_FALSE(fileBytes(file()).contains(kSession.token.toUtf8()));
    PreferencesStore reopened(file());
    EXPECT_EQ(awaitTask(SessionStore(reopened, _vault).load()), kSession);
    // Moved once: nothing left to move.
    EXPECT_FALSE(awaitTask(_vaultStore.moveTokenToVault()));
    EXPECT_EQ(_vault->items.size(), 1);
}

TEST_F(SessionVaultTest, ASaveOrClearDuringTheMoveKeepsTheLastWord) {
    awaitTask(_store.save(kSession));
    _vault->writeDelay = std::chrono::milliseconds(50);
    auto moving = _vaultStore.moveTokenToVault();
    _vaultStore.clear();
    EXPECT_FALSE(awaitTask(std::move(moving)));
    EXPECT_EQ(_preferences.value(SessionStore::kAuthTokenKey), std::nullopt);
    EXPECT_TRUE(_vault->items.isEmpty());
}
#endif

TEST_F(SessionVaultTest, ALogoutWhileTheVaultIsStillWritingWins) {
    _vault->writeDelay = std::chrono::milliseconds(50);
    auto saving = _vaultStore.save(kSession);
    _vaultStore.clear();
    awaitTask(std::move(saving));
    EXPECT_EQ(awaitTask(_vaultStore.load()), std::nullopt);
    EXPECT_TRUE(_vault->items.isEmpty());
}

TEST_F(SessionVaultTest, AStoreDroppedWhileTheVaultWritesTouchesNothing) {
    _vault->writeDelay = std::chrono::milliseconds(50);
    auto store = std::make_unique<SessionStore>(_preferences, _vault);
    auto saving = store->save(kSession);
    store.reset();
    awaitTask(std::move(saving));
    EXPECT_EQ(_preferences.value(SessionStore::kAuthTokenKey), std::nullopt);
    EXPECT_TRUE(_vault->items.isEmpty());
}

TEST_F(SessionVaultTest, UnusableStoredSessionsAreNoSession) {
    const struct {
        const char* name;
        QString token;
        QString url;
        bool vaultRunning;
    } cases[] = {
        {"a token with a line break", QStringLiteral("abc\r\nX-Evil: 1"), kSession.accountUrl,
         true},
        {"a token with a blank", QStringLiteral("abc def"), kSession.accountUrl, true},
        {"a token beyond ASCII", QStringLiteral("t\u00f6k"), kSession.accountUrl, true},
        {"plain http to another machine", kSession.token, QStringLiteral("http://pos.example.cl/"),
         true},
        {"a vault reference without its item", QStringLiteral("keychain 1234"), kSession.accountUrl,
         true},
        {"a vault reference while no vault runs", QString(), kSession.accountUrl, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        _vault->running = true;
        _vault->items.clear();
        awaitTask(_vaultStore.save(kSession));
        if (!c.token.isEmpty()) _preferences.setValue(SessionStore::kAuthTokenKey, c.token);
        _preferences.setValue(SessionStore::kAccountUrlKey, c.url);
        _vault->running = c.vaultRunning;
        EXPECT_EQ(awaitTask(_vaultStore.load()), std::nullopt);
    }
    // The sandbox on this machine keeps its plain http.
    _vault->running = true;
    StoredSession sandbox = kSession;
    sandbox.accountUrl = QStringLiteral("http://127.0.0.1:8787/");
    awaitTask(_vaultStore.save(sandbox));
    EXPECT_EQ(awaitTask(_vaultStore.load()), sandbox);
}

}  // namespace
}  // namespace tarvo
