#pragma once

#include "backend/stored_session.h"
#include "shell/app_services.h"
#include "shell/tarvo_app_mode.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tarvo {

class Till;

// The logged-in shell: creates the session's till, builds the retail screen and the tables screen
// once over it, keeps both alive in a stack and shows the one of the current mode. Switching only
// changes which one is visible, so neither reloads nor loses its cart, selection or scroll
// position. The screens go before the till; the till's print jobs already queued still finish.
class RestaurantAppShell : public QWidget {
    Q_OBJECT

public:
    // onLogout: the session ended, with its reason when there is one to show.
    RestaurantAppShell(StoredSession session, std::function<void(const QString&)> onLogout,
                       AppServices services, QWidget* parent = nullptr);
    ~RestaurantAppShell() override;

    TarvoAppMode mode() const { return _mode; }
    const StoredSession& session() const { return _session; }
    Till& till() const { return *_till; }
    QWidget* posScreen() const { return _posScreen; }
    QWidget* tablesScreen() const { return _tablesScreen; }

private:
    void setMode(TarvoAppMode mode);

    StoredSession _session;
    std::function<void(const QString&)> _onLogout;
    AppServices _services;
    std::unique_ptr<Till> _till;
    TarvoAppMode _mode = TarvoAppMode::pos;
    QStackedWidget* _stack;
    QWidget* _posScreen = nullptr;
    QWidget* _tablesScreen = nullptr;
};

}  // namespace tarvo
