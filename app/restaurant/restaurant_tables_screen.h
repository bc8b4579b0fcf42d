#pragma once

// RestaurantTablesScreen: the screen of the restaurant mode. It owns its RestaurantTablesState
// and draws it: the top bar across the top, then the table list (380 wide), the work area (the
// rest) and the product panel (420 wide); a spinner alone while the state loads. Updates happen in
// place on the state's changed(), so focus, typed text and scroll positions survive.

#include "backend/stored_session.h"
#include "backend/tarvo_api.h"

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tarvo {

class CashRegisterWidgetDialogs;
class Clock;
class KeyValueStore;
class RestaurantPaymentPages;
class KitchenPrinter;
class KitchenSendBar;
class KitchenTicketSender;
class RestaurantProductPanel;
class RestaurantTableWidgetDialogs;
class RestaurantTableList;
class RestaurantTablesState;
class RestaurantTopBar;
class RestaurantWorkArea;
class VoucherPrinter;

class RestaurantTablesScreen : public QWidget {
    Q_OBJECT

public:
    // The printer over the stored printer choice.
    RestaurantTablesScreen(StoredSession session, std::function<void()> onLogout,
                           std::function<void()> onOpenPos, KeyValueStore& preferences,
                           const Clock& clock, QWidget* parent = nullptr);
    // Any printer (or none), for tests and tools.
    RestaurantTablesScreen(StoredSession session, std::function<void()> onLogout,
                           std::function<void()> onOpenPos, std::shared_ptr<VoucherPrinter> printer,
                           TarvoApiOptions apiOptions = {}, QWidget* parent = nullptr);
    ~RestaurantTablesScreen() override;

    RestaurantTablesState& state() const { return *_state; }
    RestaurantTopBar* topBar() const { return _topBar; }
    RestaurantTableList* tableList() const { return _tableList; }
    RestaurantWorkArea* workArea() const { return _workArea; }
    RestaurantProductPanel* productPanel() const { return _productPanel; }
    RestaurantPaymentPages* paymentPages() const { return _paymentPages; }

    // Kitchen tickets over this printer (the screen built from the preferences does it itself).
    void installKitchenTickets(KeyValueStore& preferences, std::shared_ptr<KitchenPrinter> printer,
                               const Clock& clock);
    // None until installed.
    KitchenTicketSender* kitchenTickets() const { return _kitchenTickets; }
    KitchenSendBar* kitchenBar() const { return _kitchenBar; }

private:
    void build();
    void sync();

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
