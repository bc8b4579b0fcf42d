#pragma once

// The retail counter's state and behaviour, without widgets: product queries and the local
// filter over the till's catalogue, the search and code lookup, the cart, checkout and sale
// submission, the two message channels and what the header shows. What a till has once (the
// server client, printers and print queues, the offline queue and its sync, the register, the
// catalogue and the day's figures) is the Till's; this state reads it and asks it. PosScreen
// draws the state and forwards the user's actions; tests drive it against a real server over
// loopback.
//
// A sale is one document from its first attempt until its outcome is known: while the server
// may have recorded it (no reply, an unreadable one, a 5xx), every retry sends its client UUID
// and its lines again, whatever the cashier changed in the choices (document type, payment
// method, cash received, receiver), and the server answers with what it recorded. The attempt
// is kept with the account in the preferences store: after a restart its lines are back in the
// cart, ready to be charged again. Changing the cart's lines while such a sale is unsettled asks
// the cashier first (PosScreenDialogs). While a sale or quotation is on its way, lines added or
// scanned stay in the cart for the next one and the lines on their way cannot be edited.

#include "backend/cart_item.h"
#include "backend/catalogue_records.h"
#include "backend/client_uuid_attempt.h"
#include "backend/customer_info.h"
#include "backend/payment_types.h"
#include "backend/restaurant_records.h"
#include "backend/stored_session.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"
#include "retail/checkout_form.h"
#include "retail/product_ordering.h"
#include "till/till.h"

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
class OfflineStore;
class UnsettledDocuments;
class PrintChain;
class QuotationFlow;
class VoucherPrinter;

namespace notice {
inline constexpr QRgb success = 0xFF008F3A;
inline constexpr QRgb warning = 0xFFFFC72C;
inline constexpr QRgb error = 0xFFD71920;
}  // namespace notice

// What the counter asks the cashier. The view answers with its dialogs, tests without widgets.
class PosScreenDialogs {
public:
    virtual ~PosScreenDialogs() = default;

    enum class UnsettledSaleAnswer {
        keep,       // leave the cart as it is (the sale can be charged again)
        change,     // change it anyway: the earlier attempt is given up
        showSales,  // look at "Ventas" first; nothing changes
    };
    // "La venta anterior pudo registrarse...": asked before the cart's lines change while a
    // sale's outcome is unknown. It must not touch its own object after a suspension.
    virtual QCoro::Task<UnsettledSaleAnswer> askChangeUnsettledSale() = 0;
    // Opens "Ventas", the sales history.
    virtual void showSales() = 0;
};

// The question, with its two choices besides leaving the cart as it is.
namespace unsettled_sale_text {
inline const QString kQuestion = QStringLiteral(
    "La venta anterior pudo registrarse aunque no llego la respuesta del servidor. Revisala en "
    "\"Ventas\" o cobrala de nuevo: se reconocera y no se registrara dos veces. Si cambias los "
    "productos, se cobrara como una venta nueva.");
inline const QString kShowSales = QStringLiteral("Ver ventas");
inline const QString kChange = QStringLiteral("Cambiar productos");
inline const QString kKeep = QStringLiteral("Volver");
// Shown when the lines of a sale or quotation on its way are edited.
inline const QString kWaitForSale =
    QStringLiteral("Espera a que termine la venta en curso para cambiar esos productos.");
inline const QString kWaitForQuotation =
    QStringLiteral("Espera a que termine la cotizacion en curso para cambiar esos productos.");
// A cart brought back after a restart.
inline const QString kRestored = QStringLiteral(
    "La venta anterior pudo registrarse. Cobrala de nuevo para confirmarla: no se registrara dos "
    "veces.");
}  // namespace unsettled_sale_text

struct PosScreenOptions {
    // How long a cart notice stays.
    int noticeMilliseconds = 3000;
};

class PosScreenState : public QObject, public CashRegisterHost {
    Q_OBJECT

public:
    using Options = PosScreenOptions;
    // Where the counter's unsettled sale is kept with the account.
    static inline const QString kSaleSlot = QStringLiteral("sale");

    // The till outlives this state (the shell releases the screens first).
    explicit PosScreenState(Till& till, Options options = {}, QObject* parent = nullptr);
    ~PosScreenState() override;

    void setOnOpenTables(std::function<void()> onOpen) { _onOpenTables = std::move(onOpen); }
    // The view's dialogs; without them a cart change that needs the cashier's answer is refused
    // with a notice.
    void setDialogs(PosScreenDialogs* dialogs) { _dialogs = dialogs; }

    // Starts the full load (the till prepares its printer and sends the offline queue itself).
    void start();

    Till& till() const { return _till; }

    // --- What the view draws.
    const StoredSession& session() const { return _till.session(); }
    const std::vector<CartItem>& cart() const { return _cart; }
    const std::vector<Product>& products() const { return _products; }
    const std::vector<Product>& allProducts() const { return _till.catalogue().products; }
    const std::vector<Category>& categories() const { return _till.catalogue().categories; }
    const std::vector<Product>& topSelling() const { return _till.catalogue().topSelling; }
    const std::vector<Warehouse>& warehouses() const { return _till.catalogue().warehouses; }
    const SystemSettings& settings() const { return _till.catalogue().settings; }
    const std::optional<VoucherSettings>& voucherSettings() const {
        return _till.catalogue().voucherSettings;
    }
    const std::optional<SalesSummary>& summary() const { return _till.summary(); }
    const std::optional<CashRegisterSession>& cashRegister() const { return _till.cashRegister(); }
    bool cashRegisterOpen() const { return _till.cashRegisterOpen(); }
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
    // A sale whose outcome is unknown: its client UUID goes with the next attempt.
    bool saleUnsettled() const { return _saleAttempt->pending().has_value() && !_submittingSale; }
    const std::optional<QString>& unsettledSaleUuid() const { return _saleAttempt->pending(); }
    // The lines of the sale or quotation on its way (empty when none is).
    const std::vector<CartItem>& linesOnTheirWay() const { return _linesOnTheirWay; }
    // The money documents of this account whose outcome is unknown.
    const std::shared_ptr<UnsettledDocuments>& unsettledDocuments() const {
        return _unsettledDocuments;
    }
    bool offline() const { return _till.offline(); }
    bool syncing() const { return _till.syncing(); }
    bool cashRegisterBusy() const;
    // Opens or closes the cash register from the account menu.
    CashRegisterFlow& cashRegisterFlow() { return *_cashRegisterFlow; }
    int pendingCount() const { return _till.pendingCount(); }
    std::optional<std::chrono::microseconds> offlineTimeLeft() const {
        return _till.offlineTimeLeft();
    }
    std::optional<std::chrono::microseconds> oldestPendingAge() const {
        return _till.oldestPendingAge();
    }
    const std::optional<QString>& cartNotice() const { return _cartNotice; }
    // The change of the last cash sale, shown until the next action (a cart change, opening
    // checkout or a quotation).
    const std::optional<double>& lastChange() const { return _lastChange; }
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

    VoucherPrinter& printer() { return *_till.printer(); }
    // The recording of quotations.
    QuotationFlow& quotations() { return *_quotations; }
    OfflineStore& offlineStore() { return *_till.offlineStore(); }
    const TarvoApi& api() const { return _till.api(); }

    // --- Loading and queries. None of these fails; failures end as state.
    // The till's full load with the boot page and its progress.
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

    // "Sincronizar": the till sends the offline queue; the outcome shows as a cart notice.
    // Never fails.
    QCoro::Task<> syncPendingOffline();

    // --- Messages.
    void focusSearch(bool clear = false);
    // The floating bar at the bottom of the window.
    void showMessage(const QString& text);
    // The cart panel's notice, cleared after three seconds (a new one restarts them).
    void showCartNotice(const QString& text, QRgb color = notice::success);

    // --- Cart. While a sale is unsettled, a change of the lines is asked first; while a sale or
    // quotation is on its way, what is added stays for the next one and the lines on their way
    // are not edited (a notice says so). A line added while the checkout or quotation panel is
    // open closes it, so the panel always shows the cart as it is.
    void addProduct(const Product& product);
    void removeItem(const CartItem& line);
    void setQuantity(const CartItem& line, double value);
    void changeQuantity(const CartItem& line, double delta);
    void clearCart();
    double cartTotal() const;
    std::int64_t cartCount() const;
    // A free-sale line: always a new line (never merged); like a product it closes an open panel.
    void addFreeSale(const QString& name, double price);
    // A code read by the camera scanner, trimmed: looked up as a code whatever its form (the
    // local catalogue offline); a failure is a message, never the end of the session.
    QCoro::Task<> openScannedCode(QString code);
    // The main warehouse, else the first, else the built-in "Casa Matriz".
    Warehouse selectedWarehouse() const;

    // The sale submission marks the counter busy while a sale is on its way (the cart's lines
    // then are the ones on their way).
    void setSubmittingSale(bool submitting);
    // The quotation flow marks the counter busy while a quotation of these lines is on its way.
    void setSubmittingQuote(bool submitting, std::vector<CartItem> lines = {});
    // A sale or quotation of these lines was recorded or queued: exactly those lines leave the
    // cart (a line added meanwhile stays for the next sale) and the panels close.
    void completeCartDocument(const std::vector<CartItem>& lines);

    // --- Checkout and sale submission.
    // "Continuar": only with a non-empty cart and nothing being submitted.
    void openCheckout();
    // The panel's close button; nothing while a sale is on its way.
    void cancelCheckout();
    // "COTIZAR": only with a non-empty cart and nothing being submitted. Closes checkout.
    void openQuote();
    // The quotation panel's "Volver": only while no quotation is on its way.
    void cancelQuote();
    // What the checkout panel opens with: the cart's total and count, the remembered choices,
    // the enabled documents and the electronic-invoicing switch.
    CheckoutInputs checkoutInputs() const;
    // Records the cart as a sale, or queues it when offline and the document allows it. Never
    // fails. A retry of an attempt whose outcome is unknown (no reply, a 5xx, an unreadable
    // reply) sends that attempt's client UUID whatever choices changed, so the server answers
    // with the sale it recorded (the notice says so when it differs from the new choices); a
    // cart whose lines differ from that sale's is asked about first. A refusal (4xx) ends the
    // attempt. Card and transfer pay the total of the lines sent; cash must cover it.
    QCoro::Task<> submitSale(CheckoutOptions options);
    // "COMPLETAR VENTA": a cash sale while the register is closed asks first (the register flow's
    // mayTakeCash); when it may not go on the checkout stays as it is. Then submitSale. Never
    // fails.
    QCoro::Task<> confirmSale(CheckoutOptions options);
    // The sale body as posted and as queued offline.
    Json salePayload(const QString& clientUuid, const std::vector<CartItem>& lines,
                     const CheckoutOptions& options) const;
    // Queues the official voucher of a recorded sale on the till's receipt queue.
    void enqueueSalePrint(Sale sale);
    // Sends the offline queue, then reloads the day's figures; a failure keeps the old ones.
    // Never fails.
    QCoro::Task<> refreshSummary();
    // The till's receipt queue (sales, offline receipts, quotations, table payments).
    PrintChain& printChain() { return _till.receiptQueue(); }

    // --- Offline documents.
    // Queues the sale body with this client UUID, removes its lines from the cart and prints the
    // provisional receipt when asked. Ends the session instead when offline work is no longer
    // allowed. A failing store is raised to the caller.
    QCoro::Task<> storeOfflineSale(QString clientUuid, std::vector<CartItem> lines,
                                   CheckoutOptions options);
    void enqueueOfflineSalePrint(QString clientUuid, std::vector<CartItem> lines,
                                 CheckoutOptions options, VoucherSettings settings);

    // --- Header actions.
    void openTables();
    // "Cerrar sesion": the till ends the session.
    void logout();

signals:
    void changed();
    void messageShown(const QString& text);
    // The view gives the search field the focus (after the next frame) and selects its text;
    // the field's text is searchText().
    void searchFocusRequested();
    void loadProgressChanged(const QString& text);

private:
    // What the cash register flow shows on this screen.
    void showCashRegisterNotice(const QString& text, const QColor& color) override;

    // The till's full load ended, whoever asked for it.
    void onCatalogueLoaded(const CatalogueLoad& load);
    // Takes the till's catalogue in (the list shown, the local filter, the remembered choices).
    void adoptCatalogue();
    void onSyncFinished(const PendingSyncOutcome& outcome);
    void setLoadProgress(QString text);
    void rebuildLocalCatalogue();
    void productsChanged() { ++_productsRevision; }
    void afterCartChange();
    // A cash sale of these lines was recorded or queued: its change stays shown.
    void rememberChange(const CheckoutOptions& options, const std::vector<CartItem>& lines);
    std::vector<CartItem>::iterator findLine(const CartItem& line);
    QCoro::Task<> runSubmitSale(CheckoutOptions options);
    // The cart's lines may change now; otherwise the change is refused with a notice or asked
    // about (and applied later by `change` when the cashier says so).
    bool mayEditLine(const CartItem& line, const std::function<void()>& change);
    bool mayChangeCart(const std::function<void()>& change);
    QCoro::Task<> askThenChange(std::function<void()> change);
    // The cashier's answer about the unsettled sale; `keep` when nobody can be asked.
    QCoro::Task<PosScreenDialogs::UnsettledSaleAnswer> askAboutUnsettledSale();
    // Lines added while a document is on its way: the open panel stays, a notice says so.
    void closePanelsForNewLine(const QString& name);
    void applyAddProduct(const Product& product);
    void applyRemoveItem(const CartItem& line);
    void applySetQuantity(const CartItem& line, double value);
    void applyChangeQuantity(const CartItem& line, double delta);
    // A line taps would take past the most a cart line may hold: refused with a notice.
    bool refusedAboveLimit(const CartItem& line);
    void applyClearCart();
    void restoreUnsettledSale();

    Till& _till;
    Options _options;
    std::function<void()> _onOpenTables;
    PosScreenDialogs* _dialogs = nullptr;
    std::shared_ptr<UnsettledDocuments> _unsettledDocuments;
    // The sale whose outcome is not known yet (also while it is on its way): its UUID, lines and
    // choices, kept with the account.
    std::unique_ptr<ClientUuidAttempt> _saleAttempt;
    std::vector<CartItem> _linesOnTheirWay;
    bool _askingAboutUnsettled = false;
    bool _announceRestoredSale = false;
    bool _confirmingSale = false;
    std::optional<double> _lastChange;

    QString _searchText;
    std::vector<CartItem> _cart;
    // The products listed now: the whole catalogue, or the result of the last query.
    std::vector<Product> _products;
    LocalCatalogue _localCatalogue;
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
    QTimer* _noticeTimer;
    CashRegisterFlow* _cashRegisterFlow;
    QuotationFlow* _quotations;
    std::optional<QString> _cartNotice;
    QRgb _cartNoticeColor = notice::success;
    std::optional<QString> _error;
    QString _loadProgress;
    quint64 _productsRevision = 0;
};

// The cart's lines as an unsettled sale keeps them, and back (unreadable entries are skipped).
Json cartLinesToJson(const std::vector<CartItem>& lines);
std::vector<CartItem> cartLinesFromJson(const Json& json);
// The same products at the same prices and quantities, in any order.
bool sameCartLines(const std::vector<CartItem>& a, const std::vector<CartItem>& b);

}  // namespace tarvo
