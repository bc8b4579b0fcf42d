#pragma once

#include "backend/stored_session.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace tarvo {

// The login form's state and behaviour, without widgets: the three texts, their validation
// messages, the busy flag, the password visibility and the error of the last attempt. The address
// starts empty (or as the root remembers it), so a typed "http://" is never behind an "https://".
// A submission checks the address with ping, logs in and hands the session to onAuthenticated;
// it stores nothing itself.
class LoginState : public QObject {
    Q_OBJECT

public:
    using AuthenticatedCallback = std::function<void(StoredSession)>;

    explicit LoginState(AuthenticatedCallback onAuthenticated, QObject* parent = nullptr);

    // The texts as typed; the view writes them on every edit.
    const QString& urlText() const { return _urlText; }
    const QString& emailText() const { return _emailText; }
    const QString& passwordText() const { return _passwordText; }
    void setUrlText(const QString& text) { _urlText = text; }
    void setEmailText(const QString& text) { _emailText = text; }
    void setPasswordText(const QString& text) { _passwordText = text; }

    // The address as it is sent: a scheme typed after another ("https://http://127.0.0.1:8787")
    // counts once, the one typed last.
    static QString typedAddress(const QString& text);

    // Messages of the last validation; empty when the field passed.
    const QString& urlError() const { return _urlError; }
    const QString& emailError() const { return _emailError; }
    const QString& passwordError() const { return _passwordError; }

    bool busy() const { return _busy; }
    bool passwordHidden() const { return _passwordHidden; }
    const std::optional<QString>& error() const { return _error; }

    void togglePasswordHidden();
    // Shows why the last session ended (the offline window closed, for example) until the next
    // attempt.
    void showError(const QString& message);

    // Validates the three fields and, when they pass, logs in. Ignored while an attempt runs.
    // Never fails: every failure ends in error().
    QCoro::Task<> submit();

signals:
    void changed();
    // The fields passed validation: the view takes the keyboard focus away.
    void focusReleaseRequested();

private:
    bool validate();

    AuthenticatedCallback _onAuthenticated;
    QString _urlText;
    QString _emailText;
    QString _passwordText;
    QString _urlError;
    QString _emailError;
    QString _passwordError;
    bool _busy = false;
    bool _passwordHidden = true;
    std::optional<QString> _error;
};

}  // namespace tarvo
