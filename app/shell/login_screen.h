#pragma once

#include "shell/login_state.h"

#include <QImage>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;
class QVBoxLayout;

namespace tarvo {

namespace ui {
class BusyButton;
class ErrorBanner;
class TextField;
}  // namespace ui

// The login page: one centred card (at most 400 wide, scrolling when the window is small) with
// the logo, the server URL, e-mail and password fields, the error banner and the login button.
// Below 700 x 620 the card uses its compact logo and spacing.
class LoginScreen : public QWidget {
    Q_OBJECT

public:
    explicit LoginScreen(LoginState::AuthenticatedCallback onAuthenticated,
                         QWidget* parent = nullptr);

    // Starts reading the logo on a worker thread, once per process, so that it is ready when
    // the first login screen needs it (the root calls this before it loads fonts and theme).
    static void preloadLogo();

    LoginState& state() { return _state; }
    // The address and e-mail of the last login (never a password); with both, the password
    // field takes the focus.
    void prefill(const QString& accountUrl, const QString& email);
    bool isCompact() const { return _compact; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void submit();
    void render();
    void applyCompact(bool compact);

    LoginState _state;
    QWidget* _card;
    QLabel* _logo;
    QImage _logoPicture;  // as read, scaled for each size
    QVBoxLayout* _centreLayout;
    QVBoxLayout* _cardLayout;
    QList<QWidget*> _slots;
    QWidget* _errorSlot;
    ui::TextField* _urlField;
    ui::TextField* _emailField;
    ui::TextField* _passwordField;
    QToolButton* _passwordToggle;
    ui::ErrorBanner* _errorBanner;
    ui::BusyButton* _loginButton;
    bool _compact = false;
    bool _sized = false;
};

}  // namespace tarvo
