#pragma once

#include "backend/stored_session.h"
#include "shell/tarvo_app_mode.h"

#include <QWidget>

#include <functional>

namespace tarvo {

// TEMPORARY: the page that holds a working mode's place in the shell until that mode's screen
// (the retail counter or the tables screen) is built. It offers only what the shell itself
// needs, switching to the other mode and the account menu with "Cerrar sesion", and says
// plainly that the screen is not available yet. Replace it with the real screen in
// RestaurantAppShell's constructor.
class PendingModePage : public QWidget {
    Q_OBJECT

public:
    PendingModePage(TarvoAppMode mode, const StoredSession& session, std::function<void()> onLogout,
                    std::function<void()> onSwitchMode, QWidget* parent = nullptr);
};

}  // namespace tarvo
