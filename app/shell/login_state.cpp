/*
 * Implements the login form's logic: validation of the three texts, the password toggle, and a
 * coroutine submission that pings the server, logs in, and reports success through the callback or
 * failure through error(). Each state change ends with changed(), which the view renders.
 */
#include "shell/login_state.h"

#include "backend/api_exception.h"
#include "backend/tarvo_api.h"

#include <QPointer>
#include <QRegularExpression>

namespace tarvo {

namespace {
const QString kUnexpectedFailure = QStringLiteral("No se pudo conectar con TarvoPOS Zevuruzezuv.");
}

LoginState::LoginState(AuthenticatedCallback onAuthenticated, QObject* parent)
    : QObject(parent), _onAuthenticated(std::move(onAuthenticated)) {}

QString LoginState::typedAddress(const QString& text) {
    static const QRegularExpression doubled(QStringLiteral("^\\s*(?:https?://+)+(?=https?://)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QString address = text;
    address.remove(doubled);
    return address;
}

void LoginState::showError(const QString& message) {
    _error = message;
    emit changed();
}

void LoginState::togglePasswordHidden() {
    _passwordHidden = !_passwordHidden;
    emit changed();
}

bool LoginState::validate() {
    _urlError =
        _urlText.trimmed().isEmpty() ? QStringLiteral("Ingresa la URL del servidor.") : QString();
    _emailError = _emailText.trimmed().isEmpty() ? QStringLiteral("Ingresa el correo electronico.")
                                                 : QString();
    // The password is checked as typed: blanks are a valid password.
    _passwordError = _passwordText.isEmpty() ? QStringLiteral("Ingresa la contrasena.") : QString();
    return _urlError.isEmpty() && _emailError.isEmpty() && _passwordError.isEmpty();
}

QCoro::Task<> LoginState::submit() {
    if (_busy) co_return;
    if (!validate()) {
        emit changed();
        co_return;
    }
    emit focusReleaseRequested();
    _busy = true;
    _error.reset();
    emit changed();

    const QString url = typedAddress(_urlText);
    const QString email = _emailText.trimmed();
    const QString password = _passwordText;
    // The state may be destroyed while suspended at the awaits; this pointer lets the code stop
    // before touching members.
    QPointer<LoginState> self(this);
    std::optional<QString> failure;
    try {
        const QString accountUrl = TarvoApi::normalizeAccountUrl(url);
        TarvoApi api(accountUrl);
        co_await api.ping();
        StoredSession session = co_await api.login(email, password);
        if (session.token.isEmpty()) {
            // A reply without a token is no login: say so instead of returning to an empty form.
            failure = kUnexpectedFailure;
        } else if (self) {
            // Runs only while the state is alive. If the state survives the callback, the busy
            // flag is still cleared below.
            _onAuthenticated(session.copyWith(accountUrl));
        }
    } catch (const ApiException& exception) {
        // Both known exception kinds carry a message that is shown as is; anything else gets the
        // generic text.
        failure = exception.message();
    } catch (const FormatError& exception) {
        failure = exception.message();
    } catch (...) {
        failure = kUnexpectedFailure;
    }
    if (!self) co_return;
    // After a success failure is still empty, so this also clears the error.
    _error = failure;
    _busy = false;
    emit changed();
}

}  // namespace tarvo
