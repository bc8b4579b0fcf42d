#pragma once

// The retail counter's state and behaviour, without widgets: the catalogue and its full load
// with the fall-back to the offline snapshot, product queries and the local filter, the search
// and code lookup, the cart, the two message channels and the header's figures. PosScreen draws
// it and forwards the user's actions; tests drive it against a real server over loopback.

#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/customer_info.h"
#include "backend/payment_types.h"
#include "backend/restaurant_records.h"
#include "backend/stored_session.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"
#include "retail/checkout_form.h"
#include "retail/product_ordering.h"

#include <qcoro/qcorotask.h>
#include <QColor>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QTimer;

namespace tarvo {

class CashRegisterFlow;
class Clock;
class KeyValueStore;
class OfflineStore;
class PrintChain;
class QuotationFlow;
class VoucherPrinter;

namespace notice {
inline constexpr QRgb success = 0xFF008F3A;
inline constexpr QRgb warning = 0xFFFFC72C;
inline constexpr QRgb error = 0xFFD71920;
}  // namespace notice

struct PosScreenOptions {
    TarvoApiOptions api;
    // How long a cart notice stays.
    int noticeMilliseconds = 3000;
};

class PosScreenState : public QObject, public CashRegisterHost {
    Q_OBJECT

public:
    using Options = PosScreenOptions;

    // printer: the screen's printing service; none builds the platform's own (the stored
    // printer choice, a renderer with its own HTTP client).
    PosScreenState(StoredSession session, KeyValueStore& preferences, const Clock& clock,
                   std::shared_ptr<VoucherPrinter> printer = nullptr, Options options = {},
                   QObject* parent = nullptr);
    ~PosScreenState() override;

    void setOnLogout(std::function<void()> onLogout) { _onLogout = std::move(onLogout); }
    void setOnOpenTables(std::function<void()> onOpen) { _onOpenTables = std::move(onOpen); }

    // Asks the printer to get ready (not waited for), starts the full load and the timer that
    // sends the offline queue every 30 seconds.
    void start();

    // --- What the view draws.
    const StoredSession& session() const { return _session; }
    const std::vector<CartItem>& cart() const { return _cart; }
    const std::vector<Product>& products() const { return _products; }
    const std::vector<Product>& allProducts() const { return _allProducts; }
    const std::vector<Category>& categories() const { return _categories; }
    const std::vector<Product>& topSelling() const { return _topSelling; }
    const std::vector<Warehouse>& warehouses() const { return _warehouses; }
    const SystemSettings& settings() const { return _settings; }
    const std::optional<VoucherSettings>& voucherSettings() const { return _voucherSettings; }
    const std::optional<SalesSummary>& summary() const { return _summary; }
    const std::optional<CashRegisterSession>& cashRegister() const { return _cashRegister; }
    bool cashRegisterOpen() const { return _cashRegister && _cashRegister->isOpen(); }
    const std::optional<Category>& selectedCategory() const { return _selectedCategory; }
    PaymentMethod lastPaymentMethod() const { return _lastPaymentMethod; }
    VoucherType lastVoucherType() const { return _lastVoucherType; }
    const std::optional<CustomerFiscalInfo>& lastInvoiceCustomer() const {
        return _lastInvoiceCustomer;
    }
    bool lastAutoPrint() const { return _lastAutoPrint; }
    bool checkoutOpen() const { return _checkoutOpen; }
    bool quoteOpen() const { return _quoteOpen; }
    bool loadingInitial() const { return _loadingInitial; }
    bool loadingProducts() const { return _loadingProducts; }
    bool submittingSale() const { return _submittingSale; }
    bool submittingQuote() const { return _submittingQuote; }
    bool offline() const { return _offline; }
    bool syncing() const { return _syncing; }
    bool cashRegisterBusy() const;
    // Opens or closes the cash register from the account menu.
    CashRegisterFlow& cashRegisterFlow() { return *_cashRegisterFlow; }
    int pendingCount() const { return _pendingCount; }
    // How long offline work may still go on before the 48-hour window after the last complete
    // load closes (zero or less: closed); none when no complete load is known or the store
    // cannot be read.
    std::optional<std::chrono::microseconds> offlineTimeLeft() const;
    // How long ago the oldest queued document was made; none with an empty queue. The queue is
    // read again only when its size changed or a synchronisation ran.
    std::optional<std::chrono::microseconds> oldestPendingAge() const;
    const std::optional<QString>& cartNotice() const { return _cartNotice; }
    QRgb cartNoticeColor() const { return _cartNoticeColor; }
    const std::optional<QString>& error() const { return _error; }
    // What the boot screen says while the full load runs ("Cargando productos... 3 de 40").
    const QString& loadProgress() const { return _loadProgress; }
    // Grows whenever the listed products or best sellers change, so the views reset their
    // models only then.
    quint64 productsRevision() const { return _productsRevision; }
    // The list the product area shows (best sellers first while nothing is typed).
    std::vector<Product> visibleProducts() const;

    const QString& searchText() const { return _searchText; }
    // The field's text as typed; it does not change what is listed until the next query.
    void setSearchText(QString text) { _searchText = std::move(text); }

    VoucherPrinter& printer() { return *_printer; }
    // "COTIZAR", the quotation panel and the recording of quotations.
    QuotationFlow& quotations() { return *_quotations; }
    OfflineStore& offlineStore() { return *_offlineStore; }
    const TarvoApi& api() const { return _api; }

    // --- Loading and queries. None of these fails; failures end as state.
    QCoro::Task<> loadInitialData();
    // "Actualizar": the full load, not waited for.
    void refresh();
    QCoro::Task<> loadProducts(std::optional<Category> category, QString text);
    std::vector<Product> productsFromSnapshot(const std::optional<Category>& category,
                                              const QString& query) const;
    void selectCategory(std::optional<Category> category);
    // The search field's submit: a code of four or more digits is looked up first.
    QCoro::Task<> search();
    std::optional<Product> findLocalProductByBarcode(const QString& code) const;
    // Takes the stored snapshot over, or ends the session when offline work is not allowed or
    // nothing is stored. A stored snapshot or queue that cannot be read ends the load with the
    // error banner saying so. Always true: the caller never shows its own error.
    QCoro::Task<bool> loadOfflineSnapshot();

    // Sends the offline queue and removes what the server confirms; the screen goes online when
    // the server answers and offline when it cannot be reached. A run that starts while another
    // is under way returns at once. Never fails.
    QCoro::Task<> syncPendingOffline();

    // --- Messages.
    void focusSearch(bool clear = false);
    // The floating bar at the bottom of the window.
    void showMessage(const QString& text);
    // The cart panel's notice, cleared after three seconds (a new one restarts them).
    void showCartNotice(const QString& text, QRgb color = notice::success);

    // --- Cart.
    void addProduct(const Product& product);
    void removeItem(const CartItem& line);
    void setQuantity(const CartItem& line, double value);
    void changeQuantity(const CartItem& line, double delta);
    void clearCart();
    double cartTotal() const;
    std::int64_t cartCount() const;
    // A free-sale line: always a new line (never merged), open panels stay open.
    void addFreeSale(const QString& name, double price);
    // A code read by the camera scanner, trimmed: looked up as a code whatever its form (the
    // local catalogue offline); a failure is a message, never the end of the session.
    QCoro::Task<> openScannedCode(QString code);
    // The main warehouse, else the first, else the built-in "Casa Matriz".
    Warehouse selectedWarehouse() const;

    // The sale submission marks the counter busy while a sale is on its way.
    void setSubmittingSale(bool submitting);

    // --- Checkout and sale submission.
    // "Continuar": only with a non-empty cart and nothing being submitted.
    void openCheckout();
    // The panel's close button; nothing while a sale is on its way.
    void cancelCheckout();
    // What the checkout panel opens with: the cart's total and count, the remembered choices,
    // the enabled documents and the electronic-invoicing switch.
    CheckoutInputs checkoutInputs() const;
    // Records the cart as a sale, or queues it when offline and the document allows it. Never
    // fails. A retry of an attempt whose outcome is unknown (no reply, a 5xx or an unreadable
    // reply) with the same cart and choices keeps that attempt's client UUID, so the server
    // recognises a sale it already recorded; a refusal (4xx) or any change gets a new one.
    QCoro::Task<> submitSale(CheckoutOptions options);
    // The sale body as posted and as queued offline.
    Json salePayload(const QString& clientUuid, const std::vector<CartItem>& lines,
                     const CheckoutOptions& options) const;
    // Queues the official voucher of a recorded sale on the print chain.
    void enqueueSalePrint(Sale sale);
    // Reloads the day's figures; a failure keeps the old ones. Never fails.
    QCoro::Task<> refreshSummary();
    // The screen's one chain of automatic print jobs (sales, offline receipts, quotations).
    PrintChain& printChain() { return *_printQueue; }

    // --- Offline documents.
    // True while the 48-hour window allows offline work; otherwise says so and ends the session.
    QCoro::Task<bool> ensureOfflineUsageAllowed();
    // Queues the sale body with this client UUID, empties the cart and prints the provisional
    // receipt when asked. A failing store is raised to the caller.
    QCoro::Task<> storeOfflineSale(QString clientUuid, std::vector<CartItem> lines,
                                   CheckoutOptions options);
    void enqueueOfflineSalePrint(QString clientUuid, std::vector<CartItem> lines,
                                 CheckoutOptions options, VoucherSettings settings);

    // --- Header actions.
    void openTables();
    void logout();

signals:
    void changed();
    void messageShown(const QString& text);
    // The view gives the search field the focus (after the next frame) and selects its text;
    // the field's text is searchText().
    void searchFocusRequested();
    void loadProgressChanged(const QString& text);

private:
    friend class QuotationFlow;

    // What the cash register flow reads and changes of this screen.
    std::optional<CashRegisterSession> knownCashRegister() const override;
    void adoptCashRegisterContext(const RestaurantPosContext& context) override;
    void showCashRegisterNotice(const QString& text, const QColor& color) override;
    void cashRegisterSessionRejected() override;
    bool cashRegisterOffline() const override { return _offline; }
    int cashRegisterPendingOfflineCount() const override { return _pendingCount; }
    bool keepsTodaySummary() const override { return true; }
    void adoptTodaySummary(const SalesSummary& summary) override;

    QCoro::Task<> runLoadInitialData();
    QCoro::Task<> prepareConfiguredPrinter();
    void startSyncTimer();
    void setLoadProgress(QString text);
    void rebuildLocalCatalogue();
    void productsChanged() { ++_productsRevision; }
    void afterCartChange();
    std::vector<CartItem>::iterator findLine(const CartItem& line);
    QCoro::Task<> runSubmitSale(CheckoutOptions options);
    QString clientUuidFor(const Json& bodyWithoutUuid) const;

    StoredSession _session;
    const Clock& _clock;
    Options _options;
    TarvoApi _api;
    std::shared_ptr<OfflineStore> _offlineStore;
    std::shared_ptr<VoucherPrinter> _printer;
    std::function<void()> _onLogout;
    std::function<void()> _onOpenTables;
    std::unique_ptr<PrintChain> _printQueue;
    // The last sale attempt whose outcome is unknown: its client UUID and its body without it.
    struct UnsettledSale {
        QString clientUuid;
        Json body;
    };
    std::optional<UnsettledSale> _unsettledSale;

    QString _searchText;
    std::vector<CartItem> _cart;
    std::vector<Product> _products;
    std::vector<Product> _allProducts;
    std::vector<Category> _categories;
    std::vector<Product> _topSelling;
    std::vector<Warehouse> _warehouses;
    LocalCatalogue _localCatalogue;
    SystemSettings _settings = SystemSettings::initial();
    std::optional<VoucherSettings> _voucherSettings;
    std::optional<SalesSummary> _summary;
    std::optional<CashRegisterSession> _cashRegister;
    std::optional<Category> _selectedCategory;
    PaymentMethod _lastPaymentMethod = PaymentMethod::cash;
    VoucherType _lastVoucherType = VoucherType::receipt;
    std::optional<CustomerFiscalInfo> _lastInvoiceCustomer;
    bool _lastAutoPrint = true;
    bool _checkoutOpen = false;
    bool _quoteOpen = false;
    bool _loadingInitial = true;
    bool _loadingProducts = false;
    bool _submittingSale = false;
    bool _submittingQuote = false;
    bool _offline = false;
    bool _syncing = false;
    int _pendingCount = 0;
    QTimer* _noticeTimer;
    QTimer* _syncTimer = nullptr;
    // The oldest queued document's time, as read for the queue size in _oldestReadForCount.
    mutable std::optional<Microseconds> _oldestPendingAt;
    mutable int _oldestReadForCount = -1;
    CashRegisterFlow* _cashRegisterFlow;
    QuotationFlow* _quotations;
    std::optional<QString> _cartNotice;
    QRgb _cartNoticeColor = notice::success;
    std::optional<QString> _error;
    QString _loadProgress;
    quint64 _productsRevision = 0;
};

}  // namespace tarvo
