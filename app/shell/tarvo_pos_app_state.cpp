/*
 * Holds the root's session state. start defers load to the event loop, load reads the stored
 * session through the session store, and login and logout replace the result directly. Every
 * replacement goes through replaceSessionFuture, which bumps the generation and emits changed. A
 * load that finishes after a login or logout sees a different generation and drops its own result.
 * The store failures caught here are only logged.
 */
#include "shell/tarvo_pos_app_state.h"

#include "shell/shell_log.h"

#include <QPointer>
#include <QTimer>

namespace tarvo {

TarvoPosAppState::TarvoPosAppState(KeyValueStore& preferences, QObject* parent)
    : TarvoPosAppState(preferences, nullptr, parent) {}

TarvoPosAppState::TarvoPosAppState(KeyValueStore& preferences, std::shared_ptr<SecretVault> vault,
                                   QObject* parent)
    : QObject(parent), _preferences(preferences), _sessionStore(preferences, std::move(vault)) {}

namespace {
const QString kLastAccountUrlKey = QStringLiteral("tarvopos_restaurante_login_account_url");
const QString kLastEmailKey = QStringLiteral("tarvopos_restaurante_login_email");
}  // namespace

// value_or turns a missing key into an empty string; a PreferencesError on either key yields both
// fields empty rather than half a pair.
TarvoPosAppState::RememberedLogin TarvoPosAppState::rememberedLogin() const {
    try {
        return {_preferences.value(kLastAccountUrlKey).value_or(QString()),
                _preferences.value(kLastEmailKey).value_or(QString())};
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote()
            << "login: the last address is unreadable:" << error.message();
        return {};
    }
}

void TarvoPosAppState::start() {
    QTimer::singleShot(0, this, [this] { load(); });
}

QCoro::Task<> TarvoPosAppState::load() {
    QPointer<TarvoPosAppState> self(this);
    // Captured before the first suspension so the check after the wait can tell whether the result
    // was replaced meanwhile: generation 0 is captured, a login makes it 1, and the read result is
    // dropped.
    const quint64 generation = _sessionGeneration;
    // completed is already true, so a read that throws still leads to the login view instead of
    // leaving the boot page up.
    SessionResult result{.completed = true, .session = std::nullopt};
    try {
        auto reading = _sessionStore.load();
        result.session = co_await std::move(reading);
    } catch (const PreferencesError& error) {
        // An unreadable store means logging in again; the reason goes to the debug output only.
        qCWarning(shellLog).noquote() << "session: stored session unreadable:" << error.message();
    } catch (const std::exception& error) {
        qCWarning(shellLog) << "session: stored session unreadable:" << error.what();
    }
    // Replaced meanwhile (a login, a logout): that result stands.
    if (!self || _sessionGeneration != generation) co_return;
    const bool found = result.session.has_value();
    replaceSessionFuture(std::move(result));
    // self is checked again because receivers of changed run inside replaceSessionFuture. The
    // token move starts only for a found session and is not awaited.
    if (found && self) moveTokenToVault();
}

QCoro::Task<> TarvoPosAppState::moveTokenToVault() {
    try {
        auto moving = _sessionStore.moveTokenToVault();
        co_await std::move(moving);
    } catch (const std::exception& error) {
        qCWarning(shellLog) << "session: the token stays in the preferences file:" << error.what();
    }
}

QCoro::Task<> TarvoPosAppState::persist(StoredSession session) {
    // The store's own coroutine keeps what it needs; nothing of this object is touched after the
    // wait.
    try {
        auto saving = _sessionStore.save(std::move(session));
        co_await std::move(saving);
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote() << "session: could not store the session:" << error.message();
    } catch (const std::exception& error) {
        qCWarning(shellLog) << "session: could not store the session:" << error.what();
    }
}

void TarvoPosAppState::handleAuthenticated(StoredSession session) {
    // persist takes the session by value, so this passes a copy; the original is still needed for
    // the keys below and is moved only at the end.
    persist(session);
    // The next login screen starts from this address and e-mail; the password is never kept.
    try {
        _preferences.setValue(kLastAccountUrlKey, session.accountUrl);
        _preferences.setValue(kLastEmailKey, session.userEmail);
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote() << "login: could not keep the address:" << error.message();
    }
    // A login clears any earlier logout reason and marks the session as handed over before changed
    // tells the view.
    _logoutReason.clear();
    _sessionFromLogin = true;
    replaceSessionFuture(SessionResult{.completed = true, .session = std::move(session)});
}

void TarvoPosAppState::handleLogout(const QString& reason) {
    _logoutReason = reason;
    _sessionFromLogin = false;
    try {
        _sessionStore.clear();
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote()
            << "session: could not remove the stored session:" << error.message();
    }
    // The result is replaced even when clearing the store failed, so the login screen still
    // appears.
    replaceSessionFuture(SessionResult{.completed = true, .session = std::nullopt});
}

TarvoPosAppState::View TarvoPosAppState::view() const {
    if (!_sessionFuture.completed) return View::boot;
    // A session with an empty token counts as no session.
    if (_sessionFuture.session && !_sessionFuture.session->token.isEmpty()) return View::shell;
    return View::login;
}

void TarvoPosAppState::replaceSessionFuture(SessionResult result) {
    _sessionFuture = std::move(result);
    // Incremented after the assignment and before the signal, so receivers of changed already see
    // the new generation.
    ++_sessionGeneration;
    emit changed();
}

}  // namespace tarvo
