#include "shell/restaurant_app_shell.h"

#include "restaurant/restaurant_tables_screen.h"
#include "retail/pos_screen.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

RestaurantAppShell::RestaurantAppShell(StoredSession session, std::function<void()> onLogout,
                                       AppServices services, QWidget* parent)
    : QWidget(parent),
      _session(std::move(session)),
      _onLogout(std::move(onLogout)),
      _services(services),
      _stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("restaurantAppShell"));
    _stack->setObjectName(QStringLiteral("modeStack"));

    const auto onOpenTables = [this] { setMode(TarvoAppMode::tables); };
    const auto onOpenPos = [this] { setMode(TarvoAppMode::pos); };
    // The retail counter first, then the tables screen; each is built exactly once here.
    _posScreen = new PosScreen(_session, _onLogout, onOpenTables, _services.preferences,
                               _services.clock, _stack);
    _tablesScreen = new RestaurantTablesScreen(_session, _onLogout, onOpenPos,
                                               _services.preferences, _services.clock, _stack);
    _stack->addWidget(_posScreen);
    _stack->addWidget(_tablesScreen);
    _stack->setCurrentWidget(_posScreen);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack);
}

void RestaurantAppShell::setMode(TarvoAppMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    _stack->setCurrentWidget(mode == TarvoAppMode::pos ? _posScreen : _tablesScreen);
}

}  // namespace tarvo
