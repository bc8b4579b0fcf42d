#include "retail/quotation_flow.h"

#include "backend/api_exception.h"
#include "core/value_helpers.h"
#include "offline/offline_store.h"
#include "platform/clock.h"
#include "printing/print_chain.h"
#include "printing/printer_backend.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"

#include <QLoggingCategory>
#include <QPointer>

#include <memory>

namespace tarvo {

namespace {

Q_LOGGING_CATEGORY(lcQuotations, "tarvo.retail.quotations")

const QString kQuotationFailed = QStringLiteral("No se pudo registrar la cotizacion.");
const QString kOfflineQueued =
    QStringLiteral("Cotizacion offline guardada. Pendiente de sincronizar.");
const QString kPrintFailedPrefix = QStringLiteral("Cotizacion registrada, pero no se imprimio: ");
const QString kPrintFailed = QStringLiteral("Cotizacion registrada, pero no se pudo imprimir.");
const QString kOfflinePrintFailed =
    QStringLiteral("Cotizacion offline guardada, pero no se pudo imprimir.");

void noticeIfShown(const QPointer<PosScreenState>& screen, const QString& text, QRgb color) {
    if (screen) screen->showCartNotice(text, color);
}

// The jobs take everything by value: the screen may be gone when they run or resume.
QCoro::Task<> printQuotation(TarvoApi api, std::shared_ptr<VoucherPrinter> printer,
                             Quotation quotation, QPointer<PosScreenState> screen) {
    try {
        Json voucher;
        if (quotation.voucher) {
            voucher = *quotation.voucher;
        } else {
            voucher = co_await api.fetchQuotationVoucher(quotation.id);
        }
        const QString label = quotation.numberLabel();
        co_await printer->printOfficialVoucher(label, std::move(voucher));
        qCInfo(lcQuotations) << "quotation printed:" << label;
    } catch (const PrinterException& error) {
        noticeIfShown(screen, kPrintFailedPrefix + error.message(), notice::error);
    } catch (const PrinterBackendError& error) {
        noticeIfShown(screen, kPrintFailedPrefix + error.message(), notice::error);
    } catch (const std::exception& error) {
        qCWarning(lcQuotations) << "quotation print failed:" << error.what();
        noticeIfShown(screen, kPrintFailed, notice::error);
    } catch (...) {
        noticeIfShown(screen, kPrintFailed, notice::error);
    }
}

QCoro::Task<> printOfflineQuotation(std::shared_ptr<VoucherPrinter> printer, QString clientUuid,
                                    std::vector<CartItem> lines, VoucherSettings settings,
                                    QPointer<PosScreenState> screen) {
    try {
        co_await printer->printOfflineQuotation(clientUuid, std::move(lines), std::move(settings));
    } catch (const std::exception& error) {
        qCWarning(lcQuotations) << "offline quotation print failed:" << error.what();
        noticeIfShown(screen, kOfflinePrintFailed, notice::error);
    } catch (...) {
        noticeIfShown(screen, kOfflinePrintFailed, notice::error);
    }
}

}  // namespace

QuotationFlow::QuotationFlow(PosScreenState& state) : QObject(&state), _state(state) {}

void QuotationFlow::setSubmitting(bool submitting) {
    if (_state._submittingQuote == submitting) return;
    _state._submittingQuote = submitting;
    emit _state.changed();
}

void QuotationFlow::openQuote() {
    if (_state._cart.empty() || _state._submittingSale || _state._submittingQuote) return;
    _state._quoteOpen = true;
    _state._checkoutOpen = false;
    emit _state.changed();
}

void QuotationFlow::cancelQuote() {
    if (_state._submittingQuote) return;
    _state._quoteOpen = false;
    emit _state.changed();
    _state.focusSearch(true);
}

Json QuotationFlow::quotationPayload(const QString& clientUuid,
                                     const std::optional<QuotationCustomerInfo>& customer,
                                     const std::vector<CartItem>& lines) const {
    return TarvoApi::quotationBody(clientUuid, customer, lines, _state._settings.pricesIncludeIva(),
                                   _state.selectedWarehouse().id);
}

QCoro::Task<> QuotationFlow::submitQuotation(QuotationCustomerInfo customer) {
    if (_state._cart.empty() || _state._submittingQuote) co_return;
    QPointer<PosScreenState> self(&_state);
    const QString clientUuid = createClientUuid();
    const std::vector<CartItem> lines = _state._cart;
    const std::optional<QuotationCustomerInfo> buyer = customer;
    // Set before anything is awaited, the offline store included: a second tap while this one
    // is on its way finds the flag and never records or queues the quotation twice.
    setSubmitting(true);

    bool connectionLost = _state._offline;
    if (!connectionLost) {
        const TarvoApi api = _state._api;
        const bool pricesIncludeIva = _state._settings.pricesIncludeIva();
        const std::int64_t warehouseId = _state.selectedWarehouse().id;
        std::optional<QString> failure;
        try {
            auto request =
                api.createQuotation(clientUuid, buyer, lines, pricesIncludeIva, warehouseId);
            Quotation quotation = co_await std::move(request);
            if (!self) co_return;
            qCInfo(lcQuotations) << "quotation recorded:" << quotation.numberLabel();
            _state._cart.clear();
            _state._quoteOpen = false;
            _state._submittingQuote = false;
            emit _state.changed();
            _state.focusSearch(true);
            const QString label = quotation.numberLabel();
            enqueueQuotationPrint(std::move(quotation));
            _state.showCartNotice(QStringLiteral("Cotizacion registrada ") + label +
                                      QStringLiteral(". Imprimiendo..."),
                                  notice::success);
            co_return;
        } catch (const ApiException& error) {
            if (error.isConnectionIssue()) {
                connectionLost = true;
            } else {
                failure = error.message();
            }
        } catch (const std::exception& error) {
            qCWarning(lcQuotations) << "quotation failed:" << error.what();
            failure = kQuotationFailed;
        } catch (...) {
            failure = kQuotationFailed;
        }
        if (!self) co_return;
        if (failure) {
            qCInfo(lcQuotations) << "quotation refused:" << *failure;
            setSubmitting(false);
            _state.showCartNotice(*failure, notice::error);
            co_return;
        }
    }

    // Offline, or the connection was lost on the way: queued with the same client identifier.
    qCInfo(lcOffline) << "quotation stored offline";
    bool stored = false;
    try {
        auto store = storeOfflineQuotation(clientUuid, buyer, lines);
        co_await std::move(store);
        stored = true;
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "offline quotation could not be stored:" << error.what();
    } catch (...) {
        qCWarning(lcOffline) << "offline quotation could not be stored";
    }
    if (!self) co_return;
    setSubmitting(false);
    if (!stored) _state.showCartNotice(kQuotationFailed, notice::error);
}

QCoro::Task<> QuotationFlow::storeOfflineQuotation(QString clientUuid,
                                                   std::optional<QuotationCustomerInfo> customer,
                                                   std::vector<CartItem> lines) {
    QPointer<PosScreenState> self(&_state);
    auto permission = _state.ensureOfflineUsageAllowed();
    const bool allowed = co_await std::move(permission);
    if (!allowed || !self) co_return;

    const std::shared_ptr<OfflineStore> store = _state._offlineStore;
    const QString account = _state._session.accountUrl;
    PendingOfflineItem item;
    item.type = QStringLiteral("quotation");
    item.clientUuid = clientUuid;
    item.payload = quotationPayload(clientUuid, customer, lines);
    item.createdAt = _state._clock.now();
    const int pendingBefore = _state._pendingCount;

    auto enqueue = store->enqueue(account, std::move(item));
    co_await std::move(enqueue);
    // From here the quotation is queued: a failure to count the queue must not keep the cart,
    // or the cashier would queue it again.
    int pending = pendingBefore + 1;
    try {
        auto load = store->loadPending(account);
        const std::vector<PendingOfflineItem> queue = co_await std::move(load);
        pending = int(queue.size());
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "queue not counted:" << error.what();
    }
    if (!self) co_return;

    _state._cart.clear();
    _state._quoteOpen = false;
    _state._submittingQuote = false;
    _state._offline = true;
    _state._pendingCount = pending;
    emit _state.changed();
    _state.focusSearch(true);
    enqueueOfflineQuotationPrint(
        clientUuid, lines,
        _state._voucherSettings.value_or(VoucherSettings::fromJson(Json::object())));
    _state.showCartNotice(kOfflineQueued, notice::warning);
}

void QuotationFlow::enqueueQuotationPrint(Quotation quotation) {
    const TarvoApi api = _state._api;
    const std::shared_ptr<VoucherPrinter> printer = _state._printer;
    const QPointer<PosScreenState> screen(&_state);
    _state.printChain().enqueue([api, printer, quotation = std::move(quotation), screen] {
        return printQuotation(api, printer, quotation, screen);
    });
}

void QuotationFlow::enqueueOfflineQuotationPrint(QString clientUuid, std::vector<CartItem> lines,
                                                 VoucherSettings settings) {
    const std::shared_ptr<VoucherPrinter> printer = _state._printer;
    const QPointer<PosScreenState> screen(&_state);
    _state.printChain().enqueue([printer, clientUuid = std::move(clientUuid),
                                 lines = std::move(lines), settings = std::move(settings), screen] {
        return printOfflineQuotation(printer, clientUuid, lines, settings, screen);
    });
}

}  // namespace tarvo
