#pragma once

#include "backend/stored_session.h"
#include "shell/session_store.h"

#include <QObject>

#include <optional>

namespace tarvo {

// The root's state: whether the stored session is still being read, and which session (if any)
// the app runs with. Every change of the session replaces the pending result as a whole; the
// view rebuilds its page only when that happens.
class TarvoPosAppState : public QObject {
    Q_OBJECT

public:
    enum class View { boot, login, shell };

    // The session as a pending result: not completed while the stored session is being read.
    struct SessionResult {
        bool completed = false;
        std::optional<StoredSession> session;
    };

    explicit TarvoPosAppState(KeyValueStore& preferences, QObject* parent = nullptr);
    // With the desktop's vault for the token (see SessionStore).
    TarvoPosAppState(KeyValueStore& preferences, std::shared_ptr<SecretVault> vault,
                     QObject* parent = nullptr);

    // Reads the stored session on the next turn of the event loop, so that the boot page is what
    // the first frame shows when reading takes long. A token still kept in the preferences file
    // is then moved to the vault, without anyone waiting for it.
    void start();

    // Saves the session the login screen hands back and shows the working screens. A session
    // that cannot be saved is still used for this run: the cashier keeps working and logs in
    // again at the next start.
    void handleAuthenticated(StoredSession session);

    // Removes the session keys and returns to a fresh login screen, which shows `reason` when
    // one is given (why the session ended).
    void handleLogout(const QString& reason = {});
    // Why the last session ended; empty after a plain logout or a login.
    const QString& logoutReason() const { return _logoutReason; }
    // The session in use was just handed over by the login screen (not read back from the
    // store at start): the shell then offers what waits under other addresses of the account.
    bool sessionFromLogin() const { return _sessionFromLogin; }

    const SessionResult& sessionFuture() const { return _sessionFuture; }

    // The address and e-mail of the last login, kept across logouts (never the password), for
    // the next login screen; empty when none was stored or the store cannot be read.
    struct RememberedLogin {
        QString accountUrl;
        QString email;
    };
    RememberedLogin rememberedLogin() const;

    // Grows every time the pending result is replaced.
    quint64 sessionGeneration() const { return _sessionGeneration; }

    // What the root shows for the current result.
    View view() const;

signals:
    void changed();

private:
    QCoro::Task<> load();
    // Stores the session without anyone waiting; failures are logged.
    QCoro::Task<> persist(StoredSession session);
    QCoro::Task<> moveTokenToVault();
    void replaceSessionFuture(SessionResult result);

    KeyValueStore& _preferences;
    SessionStore _sessionStore;
    SessionResult _sessionFuture;
    QString _logoutReason;
    bool _sessionFromLogin = false;
    quint64 _sessionGeneration = 0;
};

}  // namespace tarvo
