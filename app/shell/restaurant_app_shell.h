#pragma once

#include "backend/stored_session.h"
#include "shell/app_services.h"
#include "shell/tarvo_app_mode.h"

#include <QWidget>

#include <functional>

class QStackedWidget;

namespace tarvo {

// The logged-in shell: builds the retail screen and the tables screen once, keeps both alive in
// a stack and shows the one of the current mode. Switching only changes which one is visible,
// so neither reloads nor loses its cart, selection or scroll position.
class RestaurantAppShell : public QWidget {
    Q_OBJECT

public:
    RestaurantAppShell(StoredSession session, std::function<void()> onLogout, AppServices services,
                       QWidget* parent = nullptr);

    TarvoAppMode mode() const { return _mode; }
    const StoredSession& session() const { return _session; }
    QWidget* posScreen() const { return _posScreen; }
    QWidget* tablesScreen() const { return _tablesScreen; }

private:
    void setMode(TarvoAppMode mode);

    StoredSession _session;
    std::function<void()> _onLogout;
    AppServices _services;
    TarvoAppMode _mode = TarvoAppMode::pos;
    QStackedWidget* _stack;
    QWidget* _posScreen = nullptr;
    QWidget* _tablesScreen = nullptr;
};

}  // namespace tarvo
