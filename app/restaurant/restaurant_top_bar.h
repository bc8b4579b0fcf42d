#pragma once

// The bar across the top of the tables screen: logo, title and version, the register's state,
// then "Actualizar", "Vender", "Ventas", the warehouse and the account menu with the
// cash-register entry, "Abrir cajon" and "Cerrar sesion". While the server has refused documents
// nobody has dealt with, their count shows before the account menu and opens their list. Compact
// (a window below 1280) leaves the title out: the logo says it.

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

    // "Abrir cajon": sends the drawer pulse to the till's receipt printer and shows what became
    // of it. Not waited for; it never fails.
    static void openDrawer(RestaurantTablesState& state);

signals:
    void reloadRequested();
    void openPosRequested();
    void salesRequested();
    void cashRegisterRequested();
    void openDrawerRequested();
    void logoutRequested();
    void refusedDocumentsRequested();

private:
    void showWarehouse();

    QLabel* _title;
    QLabel* _registerState;
    QPushButton* _sales;
    QPushButton* _warehouse;
    QPushButton* _refused;
    QToolButton* _avatar;
    QAction* _cashRegister;
    bool _cashRegisterAvailable = false;
    bool _compact = false;
    QString _warehouseName;
};

}  // namespace tarvo
