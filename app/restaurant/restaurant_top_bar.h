#pragma once

// The bar across the top of the tables screen: logo, title and version, the register's state,
// then "Actualizar", "Vender", "Ventas", the warehouse and the account menu with the
// cash-register entry and "Cerrar sesion". Compact (a window below 1280) leaves the title out:
// the logo says it.

#include <QFrame>

class QAction;
class QLabel;
class QPushButton;
class QToolButton;

namespace tarvo {

class RestaurantTablesState;

class RestaurantTopBar : public QFrame {
    Q_OBJECT

public:
    static constexpr int kHeight = 80;

    explicit RestaurantTopBar(const QString& userName, QWidget* parent = nullptr);

    void sync(const RestaurantTablesState& state);

    // "Ventas" and the cash-register entry are enabled once the screen has a flow for them.
    void setSalesAvailable(bool available);
    void setCashRegisterAvailable(bool available);
    void setCompact(bool compact);

    QAction* cashRegisterAction() const { return _cashRegister; }

signals:
    void reloadRequested();
    void openPosRequested();
    void salesRequested();
    void cashRegisterRequested();
    void logoutRequested();

private:
    QLabel* _title;
    QLabel* _registerState;
    QPushButton* _sales;
    QPushButton* _warehouse;
    QToolButton* _avatar;
    QAction* _cashRegister;
    bool _cashRegisterAvailable = false;
};

}  // namespace tarvo
