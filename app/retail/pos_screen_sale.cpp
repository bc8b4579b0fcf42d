// The counter's checkout: opening and closing the panel, recording the sale (or queuing it when
// there is no connection), the print chain of the recorded documents and the day's figures.

#include "retail/pos_screen_state.h"
#include "retail/retail_log.h"

#include "backend/client_uuid_attempt.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/print_chain.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QPointer>

namespace tarvo {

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
const QString kOfflineSaleNotStored =
    QStringLiteral("No se pudo guardar la venta en este equipo: ");
const QString kLogPrefix = QStringLiteral("TarvoPOS Zevuruzezuv sale ");

// A sale paid in cash opens the drawer, unless the cashier turned that off for the printer.
CashDrawer drawerFor(PaymentMethod method, const VoucherPrinter& printer) {
    return method == PaymentMethod::cash && printer.opensDrawerOnCash() ? CashDrawer::open
                                                                        : CashDrawer::keepClosed;
}

// The drawer pulse alone, for a cash sale whose receipt is not printed. A drawer that does not
// open never fails the sale: the printer logs it.
QCoro::Task<> openDrawerAlone(std::shared_ptr<VoucherPrinter> printer) {
    auto opening = printer->openDrawer();
    co_await std::move(opening);
}

void enqueueDrawer(Till& till, CashDrawer drawer) {
    if (drawer != CashDrawer::open) return;
    const std::shared_ptr<VoucherPrinter> printer = till.printer();
    till.receiptQueue().enqueue([printer] { return openDrawerAlone(printer); });
}

// The print jobs keep what they use alive themselves: the screen may be gone when they run.
QCoro::Task<> printRecordedSale(QPointer<PosScreenState> screen, TarvoApi api,
                                std::shared_ptr<VoucherPrinter> printer, Sale sale,
                                CashDrawer drawer) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    const QString label = sale.voucherNumberLabel();
    std::optional<QString> failure;
    bool handedToPrinter = false;
    try {
        auto fetch = api.fetchSaleVoucherForPrint(sale.id, sale.voucher);
        Json voucher = co_await std::move(fetch);
        handedToPrinter = true;
        auto print = printer->printOfficialVoucher(label, std::move(voucher),
                                                   OfficialVoucherOptions{drawer, false});
        co_await std::move(print);
        qCDebug(lcRetail).noquote() << kLogPrefix + label + QStringLiteral(" print queued in ") +
                                           QString::number(stopwatch.elapsed()) +
                                           QStringLiteral("ms.");
    } catch (const PrinterException& error) {
        failure = kPrintFailedPrefix + error.message();
    } catch (const ApiException& error) {
        failure = kPrintFailedPrefix + error.message();
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "sale" << label << "not printed:" << error.what();
        failure = kPrintFailed;
    } catch (...) {
        failure = kPrintFailed;
    }
    if (!failure) co_return;
    // The cash is in the cashier's hand even when the voucher could not be had.
    if (!handedToPrinter && drawer == CashDrawer::open) {
        auto opening = openDrawerAlone(printer);
        co_await std::move(opening);
    }
    if (screen) {
        screen->showCartNotice(*failure, notice::error);
    } else {
        qCWarning(lcRetail).noquote() << "voucher" << label << "not printed:" << *failure;
    }
}

void enqueueRecordedSale(QPointer<PosScreenState> self, Till& till, Sale sale, CashDrawer drawer) {
    const TarvoApi api = till.api();
    const std::shared_ptr<VoucherPrinter> printer = till.printer();
    till.receiptQueue().enqueue([self, api, printer, sale, drawer] {
        return printRecordedSale(self, api, printer, sale, drawer);
    });
}

QCoro::Task<> printOfflineSaleReceipt(QPointer<PosScreenState> screen,
                                      std::shared_ptr<VoucherPrinter> printer, QString clientUuid,
                                      std::vector<CartItem> lines, CheckoutOptions options,
                                      VoucherSettings settings, CashDrawer drawer) {
    try {
        auto print = printer->printOfflineSale(clientUuid, std::move(lines), options.paymentMethod,
                                               std::move(settings), options.amountPaid, drawer);
        co_await std::move(print);
    } catch (...) {
        // The queued sale stays as it is; only the paper is missing.
        if (screen) {
            screen->showCartNotice(kOfflineSaleNotPrinted, notice::error);
        } else {
            qCWarning(lcRetail) << "offline receipt" << clientUuid << "not printed";
        }
    }
}

// " como Boleta con Efectivo" when the server answered with a sale recorded by an earlier
// attempt whose document or payment differs from what was chosen now; empty otherwise.
QString recordedAsText(const Sale& sale, const CheckoutOptions& options) {
    const bool otherType =
        !sale.voucherType.isEmpty() && sale.voucherType != apiValue(options.voucherType);
    const bool otherMethod =
        !sale.paymentMethod.isEmpty() && sale.paymentMethod != apiValue(options.paymentMethod);
    if (!otherType && !otherMethod) return QString();
    return QStringLiteral(" como ") + sale.voucherTypeLabel() + QStringLiteral(" con ") +
           sale.paymentMethodLabel() + QStringLiteral(" (ya estaba registrada)");
}

}  // namespace

void PosScreenState::openCheckout() {
    if (_cart.empty() || _submittingSale || _submittingQuote) return;
    _lastChange.reset();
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
    inputs.voucherType = startingVoucherType(_lastVoucherType, settings().voucherEnabledTypes);
    inputs.autoPrint = _lastAutoPrint;
    inputs.enabledVoucherTypes = settings().voucherEnabledTypes;
    inputs.electronicInvoicing = settings().selloraEnabled;
    inputs.offeredCustomer = _lastInvoiceCustomer;
    return inputs;
}

Json PosScreenState::salePayload(const QString& clientUuid, const std::vector<CartItem>& lines,
                                 const CheckoutOptions& options) const {
    return TarvoApi::saleBody(clientUuid, options.customer, lines, options.paymentMethod,
                              settings().pricesIncludeIva(), options.amountPaid,
                              options.voucherType, selectedWarehouse().id);
}

QCoro::Task<> PosScreenState::submitSale(CheckoutOptions options) {
    QPointer<PosScreenState> self(this);
    try {
        co_await runSubmitSale(std::move(options));
    } catch (const LocalStorageError& error) {
        // This computer could not keep the sale (a full disk, a busy file): said as such, the
        // cart stays for another try, and nothing is taken for a lost connection.
        qCWarning(lcRetail) << "offline sale not stored:" << error.what();
        if (self) showCartNotice(kOfflineSaleNotStored + error.message(), notice::error);
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "sale not recorded:" << error.what();
        if (self) showCartNotice(kSaleFailed, notice::error);
    } catch (...) {
        if (self) showCartNotice(kSaleFailed, notice::error);
    }
    if (self && _submittingSale) {
        _submittingSale = false;
        _linesOnTheirWay.clear();
        emit changed();
    }
}

QCoro::Task<> PosScreenState::runSubmitSale(CheckoutOptions options) {
    if (_cart.empty() || _submittingSale || _askingAboutUnsettled) co_return;
    if (offline() && options.voucherType != VoucherType::receipt) {
        showCartNotice(kOnlyReceiptOffline, notice::error);
        co_return;
    }
    QPointer<PosScreenState> self(this);

    // A sale that may have been recorded is the same sale whatever the choices say now, but not
    // with other lines: those make another sale, and the cashier is asked before.
    if (_saleAttempt->pending()) {
        const std::vector<CartItem> kept =
            cartLinesFromJson(_saleAttempt->data().value("lines", Json::array()));
        if (!sameCartLines(kept, _cart)) {
            auto asking = askAboutUnsettledSale();
            const PosScreenDialogs::UnsettledSaleAnswer answer = co_await std::move(asking);
            if (!self || answer != PosScreenDialogs::UnsettledSaleAnswer::change) co_return;
            if (_cart.empty() || _submittingSale) co_return;
        }
    }

    const std::vector<CartItem> lines = _cart;
    double total = 0;
    for (const CartItem& line : lines) total += line.lineAmount();
    // What is charged is what is sent: a card pays exactly these lines, cash must cover them.
    if (options.paymentMethod != PaymentMethod::cash) {
        options.amountPaid = total;
    } else if (options.amountPaid < total) {
        showCartNotice(kCashShortMessage, notice::error);
        co_return;
    }

    Json kept = Json::object();
    kept["lines"] = cartLinesToJson(lines);
    kept["voucher_type"] = toStd(apiValue(options.voucherType));
    kept["payment_method"] = toStd(apiValue(options.paymentMethod));
    // On disk before the request leaves: a crash or a restart meanwhile keeps the UUID.
    const QString clientUuid = _saleAttempt->begin(std::move(kept));

    // Marked before the first wait, so a second tap while this one is stored does nothing.
    _submittingSale = true;
    _linesOnTheirWay = lines;
    if (offline()) {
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
    const TarvoApi api = _till.api();
    const std::shared_ptr<UnsettledDocuments> documents = _unsettledDocuments;
    std::optional<Sale> sale;
    std::optional<ApiException> refused;
    std::exception_ptr failure;
    try {
        auto request = api.createSale(clientUuid, options.customer, lines, options.paymentMethod,
                                      settings().pricesIncludeIva(), options.amountPaid,
                                      options.voucherType, selectedWarehouse().id);
        sale = co_await std::move(request);
    } catch (const ApiException& error) {
        refused = error;
        failure = std::current_exception();
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "sale reply not understood:" << error.what();
        failure = std::current_exception();
    }
    if (!self) {
        // The screen is gone (a logout): the stored attempt still tells the next counter.
        ClientUuidAttempt stored(documents, kSaleSlot);
        if (sale) {
            stored.succeeded();
        } else {
            stored.failed(failure);
        }
        co_return;
    }

    if (sale) {
        const QString label = sale->voucherNumberLabel();
        qCDebug(lcRetail).noquote() << kLogPrefix + label + QStringLiteral(" created in ") +
                                           QString::number(stopwatch.elapsed()) +
                                           QStringLiteral("ms.");
        _saleAttempt->succeeded();
        _submittingSale = false;
        _linesOnTheirWay.clear();
        if (options.customer) _lastInvoiceCustomer = options.customer;
        rememberChange(options, lines);
        completeCartDocument(lines);
        refreshSummary();
        // Shown before the job is queued: an idle queue runs it at once, and a failure it
        // reports must be the notice left on screen.
        showCartNotice(QStringLiteral("Venta registrada ") + label +
                       recordedAsText(*sale, options) +
                       (options.autoPrint ? QStringLiteral(". Imprimiendo comprobante...")
                                          : QStringLiteral(".")));
        const CashDrawer drawer = drawerFor(options.paymentMethod, *_till.printer());
        if (options.autoPrint) {
            enqueueRecordedSale(this, _till, *sale, drawer);
        } else {
            enqueueDrawer(_till, drawer);
        }
        co_return;
    }

    _saleAttempt->failed(failure);
    if (outcomeUnknown(failure)) {
        qCInfo(lcRetail) << "sale outcome unknown; its client UUID is kept for the retry";
    }
    const bool linesAdded = !sameCartLines(_cart, lines);
    if (refused && refused->isConnectionIssue() && options.voucherType == VoucherType::receipt) {
        co_await storeOfflineSale(clientUuid, lines, options);
        co_return;
    }
    if (linesAdded) {
        // Lines came in while the sale was on its way: the panel showed the sale sent, not the
        // cart as it is now. It closes; opened again it shows the whole cart.
        _checkoutOpen = false;
    }
    if (!refused) {
        showCartNotice(kSaleFailed, notice::error);
    } else if (refused->isConnectionIssue()) {
        showCartNotice(kOnlyReceiptOffline, notice::error);
    } else {
        showCartNotice(refused->message(), notice::error);
    }
}

void PosScreenState::enqueueSalePrint(Sale sale) {
    enqueueRecordedSale(this, _till, std::move(sale), CashDrawer::keepClosed);
}

QCoro::Task<> PosScreenState::refreshSummary() {
    Till& till = _till;
    auto refreshing = till.refreshSummary();
    co_await std::move(refreshing);
}

QCoro::Task<> PosScreenState::storeOfflineSale(QString clientUuid, std::vector<CartItem> lines,
                                               CheckoutOptions options) {
    QPointer<PosScreenState> self(this);
    auto permission = _till.ensureOfflineAllowed();
    const bool allowed = co_await std::move(permission);
    if (!allowed || !self) co_return;

    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = clientUuid;
    item.payload = salePayload(clientUuid, lines, options);
    item.createdAt = _till.clock().now();
    // On disk when it returns; a store that cannot be written raises and nothing is queued.
    _till.enqueueOffline(std::move(item));
    _till.setOffline(true);

    // The queue has it now, under the same UUID: the server tells it apart when it arrives.
    _saleAttempt->forget();
    _submittingSale = false;
    _linesOnTheirWay.clear();
    rememberChange(options, lines);
    completeCartDocument(lines);
    // Before the print is queued: a failure it reports at once must stay on screen.
    showCartNotice(kOfflineSaleQueued, notice::warning);
    enqueueOfflineSalePrint(clientUuid, lines, options,
                            _till.catalogue().voucherSettingsOrDefault());
}

void PosScreenState::enqueueOfflineSalePrint(QString clientUuid, std::vector<CartItem> lines,
                                             CheckoutOptions options, VoucherSettings settings) {
    const CashDrawer drawer = drawerFor(options.paymentMethod, *_till.printer());
    if (!options.autoPrint) {
        enqueueDrawer(_till, drawer);
        return;
    }
    QPointer<PosScreenState> self(this);
    const std::shared_ptr<VoucherPrinter> printer = _till.printer();
    _till.receiptQueue().enqueue([self, printer, clientUuid, lines, options, settings, drawer] {
        return printOfflineSaleReceipt(self, printer, clientUuid, lines, options, settings, drawer);
    });
}

}  // namespace tarvo
