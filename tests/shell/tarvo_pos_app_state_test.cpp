/*
 * Tests that TarvoPosAppState picks the login or shell view from the stored session and keeps that
 * choice, the stored keys and its change count in step through login and logout. Each test builds
 * the state over an in-memory key-value store, which can be set to fail, and calls start() before
 * anything else. The non-Windows test also gives it a memory vault with a write delay, so the
 * token's move from the preferences into the vault can be watched while the shell is already
 * shown.
 */
#include "shell/tarvo_pos_app_state.h"

#include "support/memory_key_value_store.h"
#include "support/memory_secret_vault.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

namespace tarvo {
namespace {

using testing::awaitTask;

using testing::MemoryKeyValueStore;
using View = TarvoPosAppState::View;

// Shared session with a non-empty token; a session without one is refused, as the tokenless test
// shows.
const StoredSession kSession{
    .accountUrl = QStringLiteral("https://pos.example.cl/"),
    .token = QStringLiteral("tok"),
    .userName = QStringLiteral("Marta"),
    .userEmail = QStringLiteral("marta@example.cl"),
};

// start() leaves the view at boot at first; the session is read only once queued events run, so
// the view after processEvents is the result of that read.
View startedView(TarvoPosAppState& state) {
    state.start();
    EXPECT_EQ(state.view(), View::boot);
    QCoreApplication::processEvents();
    return state.view();
}

TEST(TarvoPosAppStateTest, StartShowsTheShellOnlyForAStoredSession) {
    MemoryKeyValueStore empty;
    TarvoPosAppState withoutSession(empty);
    EXPECT_EQ(startedView(withoutSession), View::login);

    MemoryKeyValueStore stored;
    SessionStore(stored).save(kSession);
    TarvoPosAppState withSession(stored);
    EXPECT_EQ(startedView(withSession), View::shell);
    EXPECT_EQ(withSession.sessionFuture().session, kSession);

    // A store that fails on read counts as no session: the app falls back to the login view, not
    // to an error.
    MemoryKeyValueStore failing;
    failing.setFailing(true);
    TarvoPosAppState unreadable(failing);
    EXPECT_EQ(startedView(unreadable), View::login);
}

TEST(TarvoPosAppStateTest, LoginAndLogoutReplaceTheSessionAndTheStoredKeys) {
    MemoryKeyValueStore preferences;
    // An unrelated key set before login, so the test can check that logout leaves it in place.
    preferences.setValue(QStringLiteral("tarvopos_restaurante_windows_printer_name"),
                         QStringLiteral("emulator:escpos-80mm"));
    TarvoPosAppState state(preferences);
    startedView(state);
    QSignalSpy changes(&state, &TarvoPosAppState::changed);
    const quint64 before = state.sessionGeneration();

    state.handleAuthenticated(kSession);
    EXPECT_EQ(state.view(), View::shell);
    EXPECT_EQ(awaitTask(SessionStore(preferences).load()), kSession);

    state.handleLogout();
    EXPECT_EQ(state.view(), View::login);
    EXPECT_EQ(awaitTask(SessionStore(preferences).load()), std::nullopt);
    // What stays: the printer, and the address and e-mail the next login screen offers.
    EXPECT_EQ(preferences.values().size(), 3);
    EXPECT_EQ(state.rememberedLogin().accountUrl, kSession.accountUrl);
    EXPECT_EQ(state.rememberedLogin().email, kSession.userEmail);
    // One changed signal for the login and one for the logout, and the generation rises by one for
    // each: before + 2.
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(state.sessionGeneration(), before + 2);
}

TEST(TarvoPosAppStateTest, SessionThatCannotBeSavedIsStillUsedForThisRun) {
    MemoryKeyValueStore preferences;
    TarvoPosAppState state(preferences);
    startedView(state);
    // The store starts failing only after start, so the first read succeeds and the save during
    // login is what fails.
    preferences.setFailing(true);

    state.handleAuthenticated(kSession);
    EXPECT_EQ(state.view(), View::shell);
    EXPECT_EQ(state.sessionFuture().session, kSession);

    state.handleLogout();
    EXPECT_EQ(state.view(), View::login);
}

TEST(TarvoPosAppStateTest, SessionWithoutTokenShowsTheLoginScreen) {
    MemoryKeyValueStore preferences;
    TarvoPosAppState state(preferences);
    startedView(state);
    StoredSession tokenless = kSession;
    tokenless.token.clear();
    state.handleAuthenticated(tokenless);
    EXPECT_EQ(state.view(), View::login);
}

#ifndef _WIN32
// Built only on platforms other than Windows (the _WIN32 guard).
TEST(TarvoPosAppStateTest, ATokenInTheFileOpensTheShellAndThenMovesToTheVault) {
    MemoryKeyValueStore preferences;
    SessionStore(preferences).save(kSession);
    auto vault = std::make_shared<testing::MemorySecretVault>();
    // The 20 ms write delay keeps the token out of the vault long enough to see the shell open
    // first with the plain token still in the file.
    vault->writeDelay = std::chrono::milliseconds(20);
    TarvoPosAppState state(preferences, vault);
    // The shell does not wait for the vault.
    EXPECT_EQ(startedView(state), View::shell);
    EXPECT_EQ(state.sessionFuture().session, kSession);
    EXPECT_EQ(preferences.value(SessionStore::kAuthTokenKey), kSession.token);

    // QTRY_VERIFY polls, running events, until the token key holds a vault reference instead of
    // the token.
    QTRY_VERIFY(SessionStore::isVaultReference(
        preferences.value(SessionStore::kAuthTokenKey).value_or(QString())));
    EXPECT_EQ(vault->items.values(), QList<QString>{kSession.token});
    // Loading with the vault resolves the reference back to the original token, so the session
    // reads the same as before the move.
    EXPECT_EQ(awaitTask(SessionStore(preferences, vault).load()), kSession);
}
#endif

}  // namespace
}  // namespace tarvo
