#pragma once

// RestaurantTablesState: the state of the tables screen, without widgets: the tables with the
// selected one, the product panel's text fields and the status message. The server client, the
// printers and their queues, the register and the catalogue the waiters add from are the till's,
// shared with the retail counter.
//
// Table actions (open a table, free items, quantity changes, deletions) run one at a time through
// run(): an action started while another runs is dropped. Catalogue products bypass it so that a
// waiter can tap several dishes in a row; each product is guarded on its own while its add is in
// flight, and a reply never replaces a table's order with a version older than one already shown.
//
// Every read of the table list takes a ticket before it asks, and a list is applied only when no
// newer read has been applied: a slow reply never brings back an older list. A table tapped while
// a read ran is the waiter's latest choice and stands.
//
// Every coroutine checks that the state still exists after each await: the shell discards the
// screen (and this state) on logout while requests may still be running.

#include "backend/catalogue_records.h"
#include "backend/restaurant_records.h"
#include "backend/stored_session.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"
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
class PrintChain;
class RestaurantCheckoutFlow;
class RestaurantTableOperations;
class Till;
class VoucherPrinter;

// One change of an order line made on this till, as the server confirmed it: the kitchen's
// journal is made of these.
struct OrderLineChange {
    std::int64_t tableId = 0;
    QString tableName;
    std::int64_t orderId = 0;
    // The server's line; 0 when its reply did not show it.
    std::int64_t itemId = 0;
    // None for a free item.
    std::optional<std::int64_t> productId;
    QString name;
    bool weighted = false;
    // Positive: added or raised; negative: lowered or deleted.
    double quantity = 0;
};

class RestaurantTablesState : public QObject, public CashRegisterHost {
    Q_OBJECT

public:
    // The panel never lists more products than this.
    static constexpr int kVisibleProductLimit = 80;

    static inline const QColor kSuccessColor = QColor::fromRgba(0xFF008F3A);
    static inline const QColor kErrorColor = QColor::fromRgba(0xFFD71920);

    // The till outlives this state (the shell releases the screens first).
    explicit RestaurantTablesState(Till& till, QObject* parent = nullptr);
    ~RestaurantTablesState() override;

    // Starts the first load without waiting; the catalogue is the till's (loaded by whichever
    // screen asked first).
    void start();

    Till& till() const { return _till; }

    // --- What the screen draws.
    const StoredSession& session() const;
    const RestaurantPosContext& posContext() const { return _posContext; }
    const std::vector<RestaurantTable>& tables() const { return _tables; }
    // The till's catalogue.
    const std::vector<Product>& products() const;
    const QSet<std::int64_t>& addingProductIds() const { return _addingProductIds; }
    const std::optional<RestaurantTable>& selected() const { return _selected; }
    RestaurantMode mode() const { return _mode; }
    // The tables are being read, or the till's first catalogue is (the waiters need both).
    bool loading() const;
    bool busy() const { return _busy; }
    bool cashRegisterBusy() const;
    // Opens or closes the cash register from the top bar's menu.
    CashRegisterFlow* cashRegisterFlow() const { return _cashRegisterFlow; }
    const std::optional<QString>& message() const { return _message; }
    const QColor& messageColor() const { return _messageColor; }
    int occupiedCount() const;
    bool cashRegisterOpen() const;
    // The till's receipt printer and server client.
    std::shared_ptr<VoucherPrinter> printer() const;
    const TarvoApi& api() const;
    // Table payments (whole and split); table moves, merges and frees.
    RestaurantCheckoutFlow* checkoutFlow() const { return _checkoutFlow; }
    RestaurantTableOperations* tableOperations() const { return _tableOperations; }
    // The till's receipt queue: printing never holds up the waiter.
    PrintChain& printChain();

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
    // "Actualizar": the tables and the restaurant context, and the till's catalogue again.
    void reload();
    std::optional<RestaurantTable> pickSelected(const std::vector<RestaurantTable>& tables) const;
    // Re-reads the list and selects `tableId` (the first table when it is gone), unless the
    // waiter tapped a table meanwhile. An empty list fails: there is nothing to select.
    QCoro::Task<> refreshTables(std::int64_t tableId);

    // The one way a table list read from the server is taken in. Take a ticket before asking;
    // applyTables() drops a list when a newer read was applied meanwhile (false then). The
    // selection becomes `select` (or stays, when none), except that a table the waiter tapped
    // after the ticket was taken stands; the first table when the chosen one is gone.
    struct TablesTicket {
        std::uint64_t sequence = 0;
        std::uint64_t taps = 0;
    };
    TablesTicket beginTablesRead();
    bool applyTables(std::vector<RestaurantTable> tables, const TablesTicket& ticket,
                     std::optional<std::int64_t> select = std::nullopt);
    // Puts a table just read on its own into the list and, when selected, into the selection.
    void applyTable(const RestaurantTable& table);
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

    // Reports a failure the way every restaurant action does: 401/403 end the session silently,
    // the server's message in red, else `fallback` in red. True when the session ended (the
    // state may be gone then).
    bool reportFailure(std::exception_ptr error, const QString& fallback);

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
    // The server confirmed an add, raise, lower or delete made on this till (a product or free
    // item added, a quantity changed, a line deleted). Moves, merges, payments and reloads are
    // not line changes.
    void orderLineChanged(const tarvo::OrderLineChange& change);
    // A whole table list read from the server was taken in (tables()).
    void tablesApplied();

private:
    // Puts `order` on the table `tableId` in the list, and in the selection when that table is
    // still the one selected.
    void setTableOrder(std::int64_t tableId, const TableOrder& order);
    // Sets one of the product panel's fields, announcing only a real change.
    void assignField(QString& field, const QString& text);

    // What the cash register flow changes of this screen.
    void adoptCashRegisterContext(const RestaurantPosContext& context) override;
    void showCashRegisterNotice(const QString& text, const QColor& color) override;
    void logout();

    QCoro::Task<> openTableAction(std::int64_t tableId, QString tableName);
    // Each carries the change it asks for; the server's reply confirms it.
    QCoro::Task<> addFreeItemAction(OrderLineChange change, double price);
    QCoro::Task<> changeItemAction(OrderLineChange change, double quantity);
    QCoro::Task<> deleteItemAction(OrderLineChange change);
    // Announces a change the server confirmed. A table list read before it is older than what
    // this till knows now, so it is no longer applied.
    void confirmLineChange(OrderLineChange change, const std::optional<TableOrder>& reply);

    // Refreshes started without waiting: they catch and report their own failures.
    void startRefreshTables(std::int64_t tableId);
    void startRefreshSelected();
    QCoro::Task<> guarded(QCoro::Task<> task, QString fallback);

    Till& _till;
    QString _searchText;
    QString _freeName;
    QString _freePrice = QStringLiteral("0");
    QString _freeQuantity = QStringLiteral("1");
    RestaurantPosContext _posContext = RestaurantPosContext::defaults();
    std::vector<RestaurantTable> _tables;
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

    // Counts table taps, so a list read knows whether the waiter chose another table meanwhile.
    std::uint64_t _selectionTaps = 0;
    // Table list reads: the newest ticket handed out and the newest list applied.
    std::uint64_t _tablesReadSequence = 0;
    std::uint64_t _tablesAppliedSequence = 0;
    // Product adds per table: the number of the newest add sent and of the newest reply shown.
    // A reply older than the one shown is not applied.
    std::map<std::int64_t, std::uint64_t> _addSent;
    std::map<std::int64_t, std::uint64_t> _addShown;
};

}  // namespace tarvo
