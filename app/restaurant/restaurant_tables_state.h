#pragma once

// RestaurantTablesState: the state of the tables screen, without widgets. It owns every server
// call of the restaurant mode (its own TarvoApi and VoucherPrinter), the tables with the selected
// one, the catalogue the waiters add from, the product panel's text fields and the status message.
//
// Table actions (open a table, free items, quantity changes, deletions) run one at a time through
// run(): an action started while another runs is dropped. Catalogue products bypass it so that a
// waiter can tap several dishes in a row; each product is guarded on its own while its add is in
// flight, and a reply never replaces a table's order with a version older than one already shown.
//
// Every coroutine checks that the state still exists after each await: the shell discards the
// screen (and this state) on logout while requests may still be running.

#include "backend/catalogue_records.h"
#include "backend/restaurant_records.h"
#include "backend/stored_session.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"
#include "printing/print_chain.h"
#include "restaurant/restaurant_mode.h"

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QObject>
#include <QSet>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class CashRegisterFlow;
class RestaurantCheckoutFlow;
class RestaurantTableOperations;
class VoucherPrinter;

class RestaurantTablesState : public QObject, public CashRegisterHost {
    Q_OBJECT

public:
    // The panel never lists more products than this.
    static constexpr int kVisibleProductLimit = 80;

    static inline const QColor kSuccessColor = QColor::fromRgba(0xFF008F3A);
    static inline const QColor kErrorColor = QColor::fromRgba(0xFFD71920);

    // `printer` may be null (a state that never prints, as in tests); `apiOptions` lets tests
    // shorten the request limit.
    RestaurantTablesState(StoredSession session, std::function<void()> onLogout,
                          std::shared_ptr<VoucherPrinter> printer, TarvoApiOptions apiOptions = {},
                          QObject* parent = nullptr);
    ~RestaurantTablesState() override;

    // Builds the backend client, prepares the printer and starts the first load, without waiting.
    void start();

    // --- What the screen draws.
    const StoredSession& session() const { return _session; }
    const RestaurantPosContext& posContext() const { return _posContext; }
    const std::vector<RestaurantTable>& tables() const { return _tables; }
    const std::vector<Product>& products() const { return _products; }
    const QSet<std::int64_t>& addingProductIds() const { return _addingProductIds; }
    const std::optional<RestaurantTable>& selected() const { return _selected; }
    RestaurantMode mode() const { return _mode; }
    bool loading() const { return _loading; }
    bool busy() const { return _busy; }
    bool cashRegisterBusy() const;
    // Opens or closes the cash register from the top bar's menu; none before start() and for a
    // state without a printer (the closing report needs one).
    CashRegisterFlow* cashRegisterFlow() const { return _cashRegisterFlow; }
    const std::optional<QString>& message() const { return _message; }
    const QColor& messageColor() const { return _messageColor; }
    int occupiedCount() const;
    bool cashRegisterOpen() const;
    std::shared_ptr<VoucherPrinter> printer() const { return _printer; }
    // The backend client, once started.
    const std::optional<TarvoApi>& api() const { return _api; }
    // Table payments (whole and split) with their print chain; table moves, merges and frees.
    RestaurantCheckoutFlow* checkoutFlow() const { return _checkoutFlow; }
    RestaurantTableOperations* tableOperations() const { return _tableOperations; }
    // The screen's print jobs, run one after another; printing never holds up the waiter.
    PrintChain& printChain() { return _printChain; }

    // The product panel's fields. Setting one emits changed() only when the text differs.
    const QString& searchText() const { return _searchText; }
    const QString& freeName() const { return _freeName; }
    const QString& freePrice() const { return _freePrice; }
    const QString& freeQuantity() const { return _freeQuantity; }
    void setSearchText(const QString& text);
    void setFreeName(const QString& text);
    void setFreePrice(const QString& text);
    void setFreeQuantity(const QString& text);

    // The selected table as found in the current list (else the stored selection itself). Every
    // action starts from it.
    std::optional<RestaurantTable> selectedFresh() const;
    // Up to 80 products whose name, SKU or barcode holds the search text, ignoring case.
    std::vector<Product> visibleProducts() const;

    // --- Loading and selection.
    QCoro::Task<> load();
    std::optional<RestaurantTable> pickSelected(const std::vector<RestaurantTable>& tables) const;
    // Re-reads the list and selects `tableId` (the first table when it is gone). An empty list
    // fails: there is nothing to select.
    QCoro::Task<> refreshTables(std::int64_t tableId);
    // Selects at once and re-reads the table through run() (skipped while an action runs).
    QCoro::Task<> selectTable(RestaurantTable table);
    QCoro::Task<> refreshSelected();
    void setMode(RestaurantMode mode);

    // Runs a table action with the busy flag and the common failure handling; dropped when
    // another action runs.
    QCoro::Task<> run(std::function<QCoro::Task<>()> action);
    void show(const QString& message, const QColor& color = kSuccessColor);

    // --- Order editing.
    QCoro::Task<> openSelectedTable();
    QCoro::Task<> addProduct(Product product);
    // The order expected after adding one unit of `product` (no server call).
    TableOrder optimisticProductOrder(const RestaurantTable& table, const Product& product) const;
    // Puts the order on the selected table, in the list and in the selection.
    void setSelectedOrder(const TableOrder& order);
    QCoro::Task<> addFreeItem();
    // Quantity + step (+1 or -1); at zero or below the line is deleted.
    QCoro::Task<> changeItem(TableOrderItem item, double step);
    QCoro::Task<> deleteItem(TableOrderItem item);

    // "Cerrar sesion" of the account menu.
    void requestLogout();

    // Fire-and-forget forms for the view: each catches its own failures.
    void startLoad();
    void startSelectTable(RestaurantTable table);
    void startOpenSelectedTable();
    void startAddProduct(Product product);
    void startAddFreeItem();
    void startChangeItem(TableOrderItem item, double step);
    void startDeleteItem(TableOrderItem item);

signals:
    void changed();
    // The server took an added product or free item onto the table's order.
    void addConfirmed(std::int64_t tableId);

private:
    // They act on the table list and the selection in one state update, with this client.
    friend class RestaurantCheckoutFlow;
    friend class RestaurantTableOperations;

    // Puts `order` on the table `tableId` in the list, and in the selection when that table is
    // still the one selected.
    void setTableOrder(std::int64_t tableId, const TableOrder& order);
    // Reports a failure the way every restaurant action does: 401/403 log out silently, the
    // server's message in red, else `fallback` in red. True when it logged out (the state may
    // be gone then).
    bool reportFailure(std::exception_ptr error, const QString& fallback);
    // Sets one of the product panel's fields, announcing only a real change.
    void assignField(QString& field, const QString& text);

    // What the cash register flow reads and changes of this screen.
    std::optional<CashRegisterSession> knownCashRegister() const override;
    void adoptCashRegisterContext(const RestaurantPosContext& context) override;
    void showCashRegisterNotice(const QString& text, const QColor& color) override;
    void cashRegisterSessionRejected() override;
    void logout();
    // The backend client; raises before start().
    TarvoApi client() const;

    QCoro::Task<> openTableAction(std::int64_t tableId, QString tableName);
    QCoro::Task<> addFreeItemAction(std::int64_t tableId, QString name, double quantity,
                                    double price);
    QCoro::Task<> changeItemAction(std::int64_t tableId, std::int64_t itemId, double quantity);
    QCoro::Task<> deleteItemAction(std::int64_t tableId, std::int64_t itemId);

    // Refreshes started without waiting: they catch and report their own failures.
    void startRefreshTables(std::int64_t tableId);
    void startRefreshSelected();
    QCoro::Task<> guarded(QCoro::Task<> task, QString fallback);

    StoredSession _session;
    std::function<void()> _onLogout;
    TarvoApiOptions _apiOptions;
    std::optional<TarvoApi> _api;
    std::shared_ptr<VoucherPrinter> _printer;
    QString _searchText;
    QString _freeName;
    QString _freePrice = QStringLiteral("0");
    QString _freeQuantity = QStringLiteral("1");
    RestaurantPosContext _posContext = RestaurantPosContext::defaults();
    std::vector<RestaurantTable> _tables;
    std::vector<Product> _products;
    QSet<std::int64_t> _addingProductIds;
    std::optional<RestaurantTable> _selected;
    RestaurantMode _mode = RestaurantMode::table;
    bool _loading = true;
    bool _busy = false;
    CashRegisterFlow* _cashRegisterFlow = nullptr;
    RestaurantCheckoutFlow* _checkoutFlow = nullptr;
    RestaurantTableOperations* _tableOperations = nullptr;
    std::optional<QString> _message;
    QColor _messageColor = kSuccessColor;
    PrintChain _printChain;

    // Counts table taps, so a list read knows whether the waiter chose another table meanwhile.
    std::uint64_t _selectionTaps = 0;
    // Overlapping loads: only the newest one is applied.
    std::uint64_t _loadSequence = 0;
    // Product adds per table: the number of the newest add sent and of the newest reply shown.
    // A reply older than the one shown is not applied.
    std::map<std::int64_t, std::uint64_t> _addSent;
    std::map<std::int64_t, std::uint64_t> _addShown;
};

}  // namespace tarvo
