#pragma once

#include "shell/app_services.h"
#include "shell/tarvo_pos_app_state.h"

#include <QPointer>
#include <QWidget>

#include <memory>

class QStackedLayout;

namespace tarvo {

// The root view: the boot page while the stored session is read, then the login screen or the
// logged-in shell. A new page is built only when the session result is replaced, so the login
// screen starts empty after a logout and a new login starts both working screens afresh.
class TarvoPosApp : public QWidget {
    Q_OBJECT

public:
    // The vault, when given, keeps the session token (the app passes the desktop's; tests that
    // leave it out keep the token in the preferences, as a machine without one does).
    TarvoPosApp(std::unique_ptr<KeyValueStore> preferences, const Clock& clock,
                QWidget* parent = nullptr, std::shared_ptr<SecretVault> vault = nullptr);
    ~TarvoPosApp() override;

    // Reads the stored session (on the next turn of the event loop).
    void start();

    // See StartupTrace.
    void setStartupTrace(bool enabled) { _startupTrace = enabled; }

    TarvoPosAppState& state() { return _state; }
    QWidget* currentPage() const { return _page; }

    // The pages' minimum, never more than the screen has room for: a page that asks for more
    // (even for a moment, while it changes) cannot push the window past the screen.
    QSize minimumSizeHint() const override;

private:
    void showPageForState();

    std::unique_ptr<KeyValueStore> _preferences;
    AppServices _services;
    TarvoPosAppState _state;
    QStackedLayout* _layout;
    QPointer<QWidget> _page;
    quint64 _shownGeneration = 0;
    bool _startupTrace = false;
    // The last oversized minimum reported, so each is logged once.
    mutable QSize _reportedOversize;
};

}  // namespace tarvo
