#pragma once

// RestaurantTablesScreen: the screen of the restaurant mode. It owns its RestaurantTablesState
// and draws it: the top bar across the top, then the table list (380 wide), the work area (the
// rest) and the product panel (420 wide); a spinner alone while the state loads. Updates happen in
// place on the state's changed(), so focus, typed text and scroll positions survive.
//
// The full widths leave a 1024 window a work area of 180: below 1280 the list is 260 and the
// product panel 300 wide. While a table is being paid (checkout or split) and the work area
// would be narrower than 640, the product panel gives way to the payment.

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tarvo {

class CashRegisterWidgetDialogs;
class RestaurantPaymentPages;
class KitchenSendBar;
class KitchenTicketSender;
class RestaurantProductPanel;
class RestaurantTableWidgetDialogs;
class RestaurantTableList;
class RestaurantTablesState;
class RestaurantTopBar;
class RestaurantWorkArea;
class Till;

class RestaurantTablesScreen : public QWidget {
    Q_OBJECT

public:
    // The till is the session's and outlives this screen; the first load starts at once.
    RestaurantTablesScreen(Till& till, std::function<void()> onOpenPos, QWidget* parent = nullptr);
    ~RestaurantTablesScreen() override;

    RestaurantTablesState& state() const { return *_state; }
    RestaurantTopBar* topBar() const { return _topBar; }
    RestaurantTableList* tableList() const { return _tableList; }
    RestaurantWorkArea* workArea() const { return _workArea; }
    RestaurantProductPanel* productPanel() const { return _productPanel; }
    RestaurantPaymentPages* paymentPages() const { return _paymentPages; }

    // Kitchen tickets on the till's kitchen printer.
    KitchenTicketSender* kitchenTickets() const { return _kitchenTickets; }
    KitchenSendBar* kitchenBar() const { return _kitchenBar; }

    static constexpr int kCompactBelow = 1280;
    static constexpr int kCompactListWidth = 260;
    static constexpr int kCompactProductsWidth = 300;
    static constexpr int kPaymentWorkWidth = 640;

protected:
    // The state keeps the tables fresh while the screen is in view.
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void build();
    void sync();
    // The panels' widths for the window's width, and whether the product panel shows.
    void arrange();

    std::function<void()> _onOpenPos;
    RestaurantTablesState* _state;
    std::unique_ptr<CashRegisterWidgetDialogs> _cashRegisterDialogs;
    QStackedWidget* _pages = nullptr;
    RestaurantTopBar* _topBar = nullptr;
    RestaurantTableList* _tableList = nullptr;
    RestaurantWorkArea* _workArea = nullptr;
    RestaurantProductPanel* _productPanel = nullptr;
    RestaurantPaymentPages* _paymentPages = nullptr;
    std::unique_ptr<RestaurantTableWidgetDialogs> _tableDialogs;
    KitchenTicketSender* _kitchenTickets = nullptr;
    KitchenSendBar* _kitchenBar = nullptr;
};

}  // namespace tarvo
