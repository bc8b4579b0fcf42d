#include "shell/restaurant_app_shell.h"

#include "restaurant/restaurant_tables_screen.h"
#include "retail/pos_screen.h"
#include "till/till.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace tarvo {

RestaurantAppShell::RestaurantAppShell(StoredSession session,
                                       std::function<void(const QString&)> onLogout,
                                       AppServices services, QWidget* parent)
    : QWidget(parent),
      _session(std::move(session)),
      _onLogout(std::move(onLogout)),
      _services(services),
      _till(std::make_unique<Till>(_session, _services.preferences, _services.clock)),
      _stack(new QStackedWidget(this)) {
    setObjectName(QStringLiteral("restaurantAppShell"));
    _stack->setObjectName(QStringLiteral("modeStack"));
    // A 401, the offline window or "Cerrar sesion" on either screen: the root replaces this
    // shell (later, so the sender returns first).
    connect(_till.get(), &Till::sessionEnded, this, [this](const QString& reason) {
        if (_onLogout) _onLogout(reason);
    });

    const auto onOpenTables = [this] { setMode(TarvoAppMode::tables); };
    const auto onOpenPos = [this] { setMode(TarvoAppMode::pos); };
    // The retail counter first (its full load fills the till's catalogue), then the tables
    // screen; each is built exactly once here.
    _till->start();
    _posScreen = new PosScreen(*_till, onOpenTables, _stack);
    _tablesScreen = new RestaurantTablesScreen(*_till, onOpenPos, _stack);
    _stack->addWidget(_posScreen);
    _stack->addWidget(_tablesScreen);
    _stack->setCurrentWidget(_posScreen);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_stack);
}

RestaurantAppShell::~RestaurantAppShell() {
    // The screens and their states use the till: they go first.
    delete _stack;
    _stack = nullptr;
}

void RestaurantAppShell::setMode(TarvoAppMode mode) {
    if (mode == _mode) return;
    _mode = mode;
    _stack->setCurrentWidget(mode == TarvoAppMode::pos ? _posScreen : _tablesScreen);
}

}  // namespace tarvo
