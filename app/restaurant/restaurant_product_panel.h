#pragma once

// The right-hand panel of the tables screen: "Carta" with the count of listed products, the
// search field, the free-sale box and the list of at most 80 products. Tapping a product asks to
// add it to the selected table.

#include "backend/catalogue_records.h"

#include <QFrame>

class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;

namespace tarvo {

class RestaurantTablesState;
class RestaurantProductsModel;

class RestaurantProductPanel : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    explicit RestaurantProductPanel(QWidget* parent = nullptr);

    // Shows the state's visible products and field texts (only changed texts are rewritten, so
    // the cursor stays where the waiter is typing).
    void sync(const RestaurantTablesState& state);
    // Narrow (300 wide): the free item's name gets a row of its own, price and quantity the next.
    void setCompact(bool compact);
    bool isCompact() const { return _compact; }

    RestaurantProductsModel* model() const { return _model; }
    QListView* list() const { return _list; }

signals:
    void searchChanged(const QString& text);
    void freeNameChanged(const QString& text);
    void freePriceChanged(const QString& text);
    void freeQuantityChanged(const QString& text);
    void productTapped(const Product& product);
    void addFreeRequested();

private:
    void placeFreeFields();

    bool _compact = false;
    QGridLayout* _freeLayout;
    QLabel* _freeTitle;
    QLabel* _freeNameLabel;
    QLabel* _freePriceLabel;
    QLabel* _freeQuantityLabel;
    QLabel* _count;
    QLineEdit* _search;
    QLineEdit* _freeName;
    QLineEdit* _freePrice;
    QLineEdit* _freeQuantity;
    QPushButton* _addFree;
    QListView* _list;
    RestaurantProductsModel* _model;
};

}  // namespace tarvo
