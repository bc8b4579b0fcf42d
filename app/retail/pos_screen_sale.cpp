// The counter's checkout: opening and closing the panel, recording the sale (or queuing it when
// there is no connection), the print chain of the recorded documents and the day's figures.

#include "retail/pos_screen_state.h"

#include "core/value_helpers.h"
#include "offline/offline_store.h"
#include "platform/clock.h"
#include "printing/print_chain.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>

namespace tarvo {

Q_LOGGING_CATEGORY(lcSale, "tarvo.retail.sale")

namespace {

const QString kOnlyReceiptOffline = QStringLiteral(
    "Sin internet solo se permite comprobante. Boleta y factura requieren conexion.");
const QString kSaleFailed = QStringLiteral("No se pudo registrar la venta.");
const QString kPrintFailedPrefix = QStringLiteral("Venta registrada, pero no se imprimio: ");
const QString kPrintFailed = QStringLiteral("Venta registrada, pero no se pudo imprimir.");
const QString kOfflineSaleQueued =
    QStringLiteral("Venta offline guardada. Pendiente de sincronizar.");
const QString kOfflineSaleNotPrinted =
    QStringLiteral("Venta offline guardada, pero no se pudo imprimir.");
const QString kOfflineWindowExpired =
    QStringLiteral("Modo offline expirado. Conecta internet para validar la sesion.");
const QString kLogPrefix = QStringLiteral("TarvoPOS Zevuruzezuv sale ");

// Only a refusal says for sure that nothing was recorded; after silence, a 5xx or a reply that
// cannot be read the server may hold the sale.
bool outcomeUnknown(const ApiException& error) {
    const std::optional<int> status = error.statusCode();
    return !status.has_value() || *status < 400 || *status >= 500;
}

// The print jobs keep what they use alive themselves: the screen may be gone when they run.
QCoro::Task<> printRecordedSale(QPointer<PosScreenState> screen, TarvoApi api,
                                std::shared_ptr<VoucherPrinter> printer, Sale sale) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString label = sale.voucherNumberLabel();
    std::optional<QString> failure;
    try {
        auto fetch = api.fetchSaleVoucherForPrint(sale.id, sale.voucher);
        Json voucher = co_await std::move(fetch);
        auto print = printer->printOfficialVoucher(label, std::move(voucher));
        co_await std::move(print);
        qCDebug(lcSale).noquote() << kLogPrefix + label + QStringLiteral(" print queued in ") +
                                         QString::number(stopwatch.elapsed()) +
                                         QStringLiteral("ms.");
    } catch (const PrinterException& error) {
        failure = kPrintFailedPrefix + error.message();
    } catch (const ApiException& error) {
        failure = kPrintFailedPrefix + error.message();
    } catch (const std::exception& error) {
        qCWarning(lcSale) << "sale" << label << "not printed:" << error.what();
        failure = kPrintFailed;
    } catch (...) {
        failure = kPrintFailed;
    }
    if (failure && screen) screen->showCartNotice(*failure, notice::error);
}

QCoro::Task<> printOfflineSaleReceipt(QPointer<PosScreenState> screen,
                                      std::shared_ptr<VoucherPrinter> printer, QString clientUuid,
                                      std::vector<CartItem> lines, CheckoutOptions options,
                                      VoucherSettings settings) {
    try {
        auto print = printer->printOfflineSale(clientUuid, std::move(lines), options.paymentMethod,
                                               std::move(settings), options.amountPaid);
        co_await std::move(print);
    } catch (...) {
        // The queued sale stays as it is; only the paper is missing.
        if (screen) screen->showCartNotice(kOfflineSaleNotPrinted, notice::error);
    }
}

}  // namespace

void PosScreenState::openCheckout() {
    if (_cart.empty() || _submittingSale || _submittingQuote) return;
    _checkoutOpen = true;
    _quoteOpen = false;
    emit changed();
}

void PosScreenState::cancelCheckout() {
    if (_submittingSale) return;
    _checkoutOpen = false;
    emit changed();
    focusSearch(true);
}

CheckoutInputs PosScreenState::checkoutInputs() const {
    CheckoutInputs inputs;
    inputs.total = cartTotal();
    inputs.itemCount = static_cast<int>(cartCount());
    inputs.paymentMethod = _lastPaymentMethod;
    inputs.voucherType = _lastVoucherType;
    inputs.autoPrint = _lastAutoPrint;
    inputs.enabledVoucherTypes = _settings.voucherEnabledTypes;
    inputs.electronicInvoicing = _settings.selloraEnabled;
    inputs.customer = _lastInvoiceCustomer;
    return inputs;
}

Json PosScreenState::salePayload(const QString& clientUuid, const std::vector<CartItem>& lines,
                                 const CheckoutOptions& options) const {
    return TarvoApi::saleBody(clientUuid, options.customer, lines, options.paymentMethod,
                              _settings.pricesIncludeIva(), options.amountPaid, options.voucherType,
                              selectedWarehouse().id);
}

QString PosScreenState::clientUuidFor(const Json& bodyWithoutUuid) const {
    if (_unsettledSale && _unsettledSale->body == bodyWithoutUuid)
        return _unsettledSale->clientUuid;
    return createClientUuid();
}

QCoro::Task<> PosScreenState::submitSale(CheckoutOptions options) {
    QPointer<PosScreenState> self(this);
    try {
        co_await runSubmitSale(std::move(options));
    } catch (const std::exception& error) {
        qCWarning(lcSale) << "sale not recorded:" << error.what();
        if (self) showCartNotice(kSaleFailed, notice::error);
    } catch (...) {
        if (self) showCartNotice(kSaleFailed, notice::error);
    }
    if (self && _submittingSale) {
        _submittingSale = false;
        emit changed();
    }
}

QCoro::Task<> PosScreenState::runSubmitSale(CheckoutOptions options) {
    if (_cart.empty() || _submittingSale) co_return;
    if (_offline && options.voucherType != VoucherType::receipt) {
        showCartNotice(kOnlyReceiptOffline, notice::error);
        co_return;
    }
    QPointer<PosScreenState> self(this);
    const std::vector<CartItem> lines = _cart;
    const Json attempt = salePayload(QString(), lines, options);
    const QString clientUuid = clientUuidFor(attempt);

    // Marked before the first wait, so a second tap while this one is stored does nothing.
    _submittingSale = true;
    if (_offline) {
        emit changed();
        co_await storeOfflineSale(clientUuid, lines, options);
        co_return;
    }

    _lastPaymentMethod = options.paymentMethod;
    _lastVoucherType = options.voucherType;
    _lastAutoPrint = options.autoPrint;
    emit changed();

    QElapsedTimer stopwatch;
    stopwatch.start();
    const TarvoApi api = _api;
    std::optional<Sale> sale;
    std::optional<ApiException> refused;
    bool failed = false;
    try {
        auto request = api.createSale(clientUuid, options.customer, lines, options.paymentMethod,
                                      _settings.pricesIncludeIva(), options.amountPaid,
                                      options.voucherType, selectedWarehouse().id);
        sale = co_await std::move(request);
    } catch (const ApiException& error) {
        refused = error;
    } catch (const std::exception& error) {
        qCWarning(lcSale) << "sale reply not understood:" << error.what();
        failed = true;
    }
    if (!self) co_return;

    if (sale) {
        const QString label = sale->voucherNumberLabel();
        qCDebug(lcSale).noquote() << kLogPrefix + label + QStringLiteral(" created in ") +
                                         QString::number(stopwatch.elapsed()) +
                                         QStringLiteral("ms.");
        _unsettledSale.reset();
        _cart.clear();
        _checkoutOpen = false;
        _submittingSale = false;
        if (options.customer) _lastInvoiceCustomer = options.customer;
        emit changed();
        focusSearch(true);
        refreshSummary();
        if (options.autoPrint) enqueueSalePrint(*sale);
        showCartNotice(QStringLiteral("Venta registrada ") + label +
                       (options.autoPrint ? QStringLiteral(". Imprimiendo comprobante...")
                                          : QStringLiteral(".")));
        co_return;
    }

    if (failed || (refused && outcomeUnknown(*refused))) {
        _unsettledSale = UnsettledSale{clientUuid, attempt};
    } else {
        _unsettledSale.reset();
    }
    if (failed) {
        showCartNotice(kSaleFailed, notice::error);
    } else if (refused->isConnectionIssue()) {
        qCInfo(lcSale) << "sale without a reply; client UUID kept for the retry";
        if (options.voucherType == VoucherType::receipt) {
            co_await storeOfflineSale(clientUuid, lines, options);
            co_return;
        }
        showCartNotice(kOnlyReceiptOffline, notice::error);
    } else {
        showCartNotice(refused->message(), notice::error);
    }
}

void PosScreenState::enqueueSalePrint(Sale sale) {
    QPointer<PosScreenState> self(this);
    const TarvoApi api = _api;
    const std::shared_ptr<VoucherPrinter> printer = _printer;
    _printQueue->enqueue(
        [self, api, printer, sale] { return printRecordedSale(self, api, printer, sale); });
}

QCoro::Task<> PosScreenState::refreshSummary() {
    QPointer<PosScreenState> self(this);
    // Documents queued offline go first, so the figures include them.
    auto sync = syncPendingOffline();
    co_await std::move(sync);
    if (!self) co_return;
    const TarvoApi api = _api;
    try {
        auto request = api.fetchTodaySummary();
        SalesSummary summary = co_await std::move(request);
        if (!self) co_return;
        if (_offline) qCInfo(lcOffline) << "back online: the day's figures arrived";
        _summary = summary;
        _offline = false;
        emit changed();
    } catch (...) {
        // The figures already shown stay.
    }
}

QCoro::Task<bool> PosScreenState::ensureOfflineUsageAllowed() {
    QPointer<PosScreenState> self(this);
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    auto check = store->offlineAllowed(_session.accountUrl);
    const bool allowed = co_await std::move(check);
    if (allowed) co_return true;
    if (!self) co_return false;
    qCInfo(lcOffline) << "offline window expired; ending the session";
    showCartNotice(kOfflineWindowExpired, notice::error);
    logout();
    co_return false;
}

QCoro::Task<> PosScreenState::storeOfflineSale(QString clientUuid, std::vector<CartItem> lines,
                                               CheckoutOptions options) {
    QPointer<PosScreenState> self(this);
    const std::shared_ptr<OfflineStore> store = _offlineStore;
    const QString account = _session.accountUrl;

    auto permission = ensureOfflineUsageAllowed();
    const bool allowed = co_await std::move(permission);
    if (!allowed || !self) co_return;

    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = clientUuid;
    item.payload = salePayload(clientUuid, lines, options);
    item.createdAt = _clock.now();
    auto enqueue = store->enqueue(account, std::move(item));
    co_await std::move(enqueue);

    // The sale is queued from here on; a count that cannot be read does not undo that.
    std::optional<int> count;
    try {
        auto load = store->loadPending(account);
        const std::vector<PendingOfflineItem> pending = co_await std::move(load);
        count = static_cast<int>(pending.size());
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "queue not counted:" << error.what();
    }
    if (!self) co_return;

    if (!_offline) qCInfo(lcOffline) << "sale queued without a connection; working offline";
    _cart.clear();
    _unsettledSale.reset();
    _checkoutOpen = false;
    _submittingSale = false;
    _offline = true;
    _pendingCount = count.value_or(_pendingCount + 1);
    emit changed();
    focusSearch(true);
    enqueueOfflineSalePrint(clientUuid, lines, options,
                            _voucherSettings.value_or(VoucherSettings::fromJson(Json::object())));
    showCartNotice(kOfflineSaleQueued, notice::warning);
}

void PosScreenState::enqueueOfflineSalePrint(QString clientUuid, std::vector<CartItem> lines,
                                             CheckoutOptions options, VoucherSettings settings) {
    if (!options.autoPrint) return;
    QPointer<PosScreenState> self(this);
    const std::shared_ptr<VoucherPrinter> printer = _printer;
    _printQueue->enqueue([self, printer, clientUuid, lines, options, settings] {
        return printOfflineSaleReceipt(self, printer, clientUuid, lines, options, settings);
    });
}

}  // namespace tarvo
