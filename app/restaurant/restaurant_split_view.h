#pragma once

// RestaurantSplitView: charges part of a table's bill and leaves the rest open at the table, by
// products (two steps: choose the units, then pay them) or by amount. The payment itself is taken
// by the compact RestaurantCheckoutView; the finished body, with the split keys, goes to the
// split-checkout action.

#include "backend/restaurant_records.h"
#include "core/json_value.h"
#include "restaurant/restaurant_split_core.h"

#include <QWidget>

#include <functional>
#include <optional>

class QBoxLayout;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;

namespace tarvo {

namespace ui {
class SnackBar;
}
class RestaurantCheckoutView;
class RestaurantOrderLineDelegate;
class RestaurantOrderLinesModel;

// "Cobrar ahora" and "Por pagar en mesa", side by side.
class RestaurantSplitTotals : public QWidget {
    Q_OBJECT

public:
    RestaurantSplitTotals(const QString& objectName, QWidget* parent = nullptr);
    void setAmounts(double now, double remaining, bool compact);

private:
    QLabel* _now;
    QLabel* _remaining;
};

class RestaurantSplitView : public QWidget {
    Q_OBJECT

public:
    RestaurantSplitView(std::optional<TableOrder> order, RestaurantPosContext context,
                        std::function<void(Json)> splitCheckout, QWidget* parent = nullptr);

    void setOrder(std::optional<TableOrder> order);
    void setContext(const RestaurantPosContext& context);

    const RestaurantSplitCore& core() const { return _core; }
    RestaurantCheckoutView* checkoutView() const { return _checkout; }
    bool wide() const { return _wide; }
    const QString& lastNotice() const { return _lastNotice; }

    // The actions behind the buttons (tests call them too).
    void chooseByAmount(bool byAmount);
    void continueProductSplit();
    void applyPercent(double p);
    void increase(const TableOrderItem& line);
    void decrease(const TableOrderItem& line);
    void clearLine(const TableOrderItem& line);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void submit(Json body);
    void sync();
    void arrange();
    void notice(const QString& text);
    const TableOrderItem* lineOf(std::int64_t id) const;

    RestaurantSplitCore _core;
    std::function<void(Json)> _splitCheckout;
    bool _wide = false;
    QString _lastNotice;

    QStackedWidget* _pages;
    QBoxLayout* _content;
    QPushButton* _byProducts;
    QPushButton* _byAmount;
    QStackedWidget* _work;  // amount work panel, product payment panel
    QWidget* _amountPanel;
    QGridLayout* _amountGrid;
    QLabel* _amountLabel;
    QLineEdit* _amountField;
    QWidget* _amountBox;  // the field with its label "Monto" above it
    std::vector<QPushButton*> _percents;
    QLabel* _amountNote;
    RestaurantSplitTotals* _amountTotals;
    QWidget* _paymentPanel;
    RestaurantSplitTotals* _paymentTotals;
    QWidget* _selectionPanel;
    QListView* _lines;
    RestaurantOrderLinesModel* _linesModel;
    RestaurantOrderLineDelegate* _lineDelegate;
    RestaurantSplitTotals* _selectionTotals;
    QPushButton* _continue;
    QWidget* _workRow;
    QBoxLayout* _workLayout;
    RestaurantCheckoutView* _checkout;
    ui::SnackBar* _snack;
};

}  // namespace tarvo
