#pragma once

// The left-hand panel of the tables screen: "Mesas", the count of occupied tables, a badge with
// the number of tables and the grid of table tiles in the server's order.

#include "backend/restaurant_records.h"

#include <QFrame>

class QLabel;

namespace tarvo {

class RestaurantTablesState;
class RestaurantTablesModel;
class RestaurantTableGridView;

class RestaurantTableList : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 380;

    explicit RestaurantTableList(QWidget* parent = nullptr);

    void sync(const RestaurantTablesState& state);

    RestaurantTablesModel* model() const { return _model; }
    RestaurantTableGridView* grid() const { return _grid; }

signals:
    void tableTapped(const RestaurantTable& table);

private:
    QLabel* _occupied;
    QLabel* _countBadge;
    RestaurantTableGridView* _grid;
    RestaurantTablesModel* _model;
};

}  // namespace tarvo
