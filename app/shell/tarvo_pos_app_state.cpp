#include "shell/tarvo_pos_app_state.h"

#include "shell/shell_log.h"

#include <QTimer>

namespace tarvo {

TarvoPosAppState::TarvoPosAppState(KeyValueStore& preferences, QObject* parent)
    : QObject(parent), _sessionStore(preferences) {}

void TarvoPosAppState::start() {
    QTimer::singleShot(0, this, &TarvoPosAppState::load);
}

void TarvoPosAppState::load() {
    SessionResult result{.completed = true, .session = std::nullopt};
    try {
        result.session = _sessionStore.load();
    } catch (const PreferencesError& error) {
        // An unreadable store means logging in again; the reason goes to the debug output only.
        qCWarning(shellLog).noquote() << "session: stored session unreadable:" << error.message();
    }
    replaceSessionFuture(std::move(result));
}

void TarvoPosAppState::handleAuthenticated(StoredSession session) {
    try {
        _sessionStore.save(session);
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote() << "session: could not store the session:" << error.message();
    }
    _logoutReason.clear();
    replaceSessionFuture(SessionResult{.completed = true, .session = std::move(session)});
}

void TarvoPosAppState::handleLogout(const QString& reason) {
    _logoutReason = reason;
    try {
        _sessionStore.clear();
    } catch (const PreferencesError& error) {
        qCWarning(shellLog).noquote()
            << "session: could not remove the stored session:" << error.message();
    }
    replaceSessionFuture(SessionResult{.completed = true, .session = std::nullopt});
}

TarvoPosAppState::View TarvoPosAppState::view() const {
    if (!_sessionFuture.completed) return View::boot;
    if (_sessionFuture.session && !_sessionFuture.session->token.isEmpty()) return View::shell;
    return View::login;
}

void TarvoPosAppState::replaceSessionFuture(SessionResult result) {
    _sessionFuture = std::move(result);
    ++_sessionGeneration;
    emit changed();
}

}  // namespace tarvo
