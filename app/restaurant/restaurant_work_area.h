#pragma once

// The centre panel of the tables screen: the selected table's header with its mode buttons, the
// status banner, and below it, by mode, the order lines with the totals bar, the full payment view
// or the split-bill view. A free table shows "Abrir mesa" in every mode.
//
// The payment and split views are installed with setCheckoutView and setSplitView; until a view
// is installed, its mode shows a plain note.

#include "backend/restaurant_records.h"
#include "restaurant/restaurant_mode.h"

#include <QFrame>

class QLabel;
class QListView;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace tarvo {

class RestaurantTablesState;
class RestaurantOrderLinesModel;
class RestaurantOrderLineDelegate;

// "Neto", "IVA incluido", the amount already paid in splits, the total, "Cobrar" and "Liberar".
class RestaurantTotalsBar : public QFrame {
    Q_OBJECT

public:
    explicit RestaurantTotalsBar(QWidget* parent = nullptr);

    void setOrder(const std::optional<TableOrder>& order);

signals:
    void payRequested();
    void freeTableRequested();

private:
    QLabel* _net;
    QLabel* _tax;
    QFrame* _paidBox;
    QLabel* _paid;
    QLabel* _totalLabel;
    QLabel* _total;
    QPushButton* _pay;
    QPushButton* _free;
};

class RestaurantWorkArea : public QFrame {
    Q_OBJECT

public:
    explicit RestaurantWorkArea(QWidget* parent = nullptr);

    void sync(const RestaurantTablesState& state);

    void setCheckoutView(QWidget* view);
    void setSplitView(QWidget* view);
    // A widget shown under the status banner in every mode (it hides itself when idle).
    void addNotice(QWidget* notice);
    // Puts a bar (the kitchen ticket's) between the order lines and the totals.
    void setKitchenBar(QWidget* bar);

    QListView* lines() const { return _lines; }
    RestaurantOrderLinesModel* linesModel() const { return _linesModel; }
    RestaurantOrderLineDelegate* lineDelegate() const { return _lineDelegate; }

signals:
    void openTableRequested();
    void modeRequested(RestaurantMode mode);
    void decreaseRequested(const TableOrderItem& item);
    void increaseRequested(const TableOrderItem& item);
    void deleteRequested(const TableOrderItem& item);
    void freeTableRequested();
    void moveTableRequested();
    void mergeTableRequested();

private:
    QStackedWidget* _outer;
    QLabel* _name;
    QLabel* _subtitle;
    QPushButton* _split;
    QPushButton* _move;
    QPushButton* _merge;
    QPushButton* _back;
    QLabel* _banner;
    QVBoxLayout* _notices;
    QStackedWidget* _body;
    QLabel* _freeName;
    QPushButton* _open;
    QWidget* _tablePage;
    QVBoxLayout* _tableLayout;
    QListView* _lines;
    RestaurantOrderLinesModel* _linesModel;
    RestaurantOrderLineDelegate* _lineDelegate;
    RestaurantTotalsBar* _totals;
    QWidget* _checkoutPage;
    QWidget* _splitPage;
};

}  // namespace tarvo
