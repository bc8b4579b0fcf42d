#pragma once

// RestaurantPaymentPages: the payment side of the tables screen's work area. It keeps the full
// checkout view (checkout mode) and the split view (split mode) for the selected table, each built
// fresh when its mode is entered or another table is chosen and kept as filled in while it stays
// (a failed payment can be sent again as it is); and the bar that lists the unpaid lines of a
// split still to be put back on the table, with its retry button.

#include <QObject>

#include <cstdint>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;
class QFrame;

namespace tarvo {

class RestaurantCheckoutView;
class RestaurantSplitView;
class RestaurantTablesState;
class RestaurantWorkArea;

class RestaurantPaymentPages : public QObject {
    Q_OBJECT

public:
    RestaurantPaymentPages(RestaurantTablesState& state, RestaurantWorkArea& workArea);

    void sync();

    RestaurantCheckoutView* checkoutView() const { return _checkoutView; }
    RestaurantSplitView* splitView() const { return _splitView; }
    QFrame* restoreBar() const { return _restoreBar; }

private:
    RestaurantTablesState& _state;
    QWidget* _checkoutHost;
    QVBoxLayout* _checkoutLayout;
    QWidget* _splitHost;
    QVBoxLayout* _splitLayout;
    RestaurantCheckoutView* _checkoutView = nullptr;
    RestaurantSplitView* _splitView = nullptr;
    std::optional<std::int64_t> _checkoutTable;
    std::optional<std::int64_t> _splitTable;
    QFrame* _restoreBar;
    QLabel* _restoreText;
    QPushButton* _restoreButton;
};

}  // namespace tarvo
