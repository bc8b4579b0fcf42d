/*
 * Records the cart as a quotation and prints it. submitQuotation calls the API first. When the
 * till is already offline, or the call fails on the connection, it hands over to
 * storeOfflineQuotation, which queues the payload under the same client identifier. Either success
 * path completes the cart document, shows a notice and queues a print job on the screen state's
 * print chain. The jobs are free coroutines that hold copies and a QPointer, so they report
 * failures as cart notices, or to the log once the screen is gone.
 */
#include "retail/quotation_flow.h"
#include "retail/retail_log.h"

#include "backend/api_exception.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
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

const QString kQuotationFailed = QStringLiteral("No se pudo registrar la cotizacion.");
const QString kOfflineQueued =
    QStringLiteral("Cotizacion offline guardada. Pendiente de sincronizar.");
const QString kPrintFailedPrefix = QStringLiteral("Cotizacion registrada, pero no se imprimio: ");
const QString kPrintFailed = QStringLiteral("Cotizacion registrada, pero no se pudo imprimir.");
const QString kOfflineNotStored =
    QStringLiteral("No se pudo guardar la cotizacion en este equipo: ");
const QString kOfflinePrintFailed =
    QStringLiteral("Cotizacion offline guardada, pero no se pudo imprimir.");

// The QPointer becomes null when the screen state is destroyed, and the text then goes to the log
// instead of the cart.
void noticeIfShown(const QPointer<PosScreenState>& screen, const QString& text, QRgb color) {
    if (screen) {
        screen->showCartNotice(text, color);
    } else {
        qCWarning(lcRetail).noquote() << text;
    }
}

// The jobs take everything by value: the screen may be gone when they run or resume.
QCoro::Task<> printQuotation(TarvoApi api, std::shared_ptr<VoucherPrinter> printer,
                             Quotation quotation, QPointer<PosScreenState> screen) {
    // A voucher already carried by the quotation is used as is; otherwise it is fetched by id
    // before printing.
    try {
        Json voucher;
        if (quotation.voucher) {
            voucher = *quotation.voucher;
        } else {
            auto fetching = api.fetchQuotationVoucher(quotation.id);
            voucher = co_await std::move(fetching);
        }
        const QString label = quotation.numberLabel();
        auto printing = printer->printOfficialVoucher(label, std::move(voucher));
        co_await std::move(printing);
        qCInfo(lcRetail) << "quotation printed:" << label;
    } catch (const PrinterException& error) {
        noticeIfShown(screen, kPrintFailedPrefix + error.message(), notice::error);
    } catch (const PrinterBackendError& error) {
        noticeIfShown(screen, kPrintFailedPrefix + error.message(), notice::error);
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "quotation print failed:" << error.what();
        noticeIfShown(screen, kPrintFailed, notice::error);
    } catch (...) {
        noticeIfShown(screen, kPrintFailed, notice::error);
    }
}

QCoro::Task<> printOfflineQuotation(std::shared_ptr<VoucherPrinter> printer, QString clientUuid,
                                    std::vector<CartItem> lines, VoucherSettings settings,
                                    QPointer<PosScreenState> screen) {
    try {
        auto printing =
            printer->printOfflineQuotation(clientUuid, std::move(lines), std::move(settings));
        co_await std::move(printing);
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "offline quotation print failed:" << error.what();
        noticeIfShown(screen, kOfflinePrintFailed, notice::error);
    } catch (...) {
        noticeIfShown(screen, kOfflinePrintFailed, notice::error);
    }
}

}  // namespace

// Parented to the screen state, so the flow is deleted with it and _state outlives every call on
// the flow.
QuotationFlow::QuotationFlow(PosScreenState& state) : QObject(&state), _state(state) {}

// Settings and warehouse are read when the payload is built; on the offline path that is after the
// permission prompt has been awaited.
Json QuotationFlow::quotationPayload(const QString& clientUuid,
                                     const std::optional<QuotationCustomerInfo>& customer,
                                     const std::vector<CartItem>& lines) const {
    return TarvoApi::quotationBody(clientUuid, customer, lines,
                                   _state.settings().pricesIncludeIva(),
                                   _state.selectedWarehouse().id);
}

QCoro::Task<> QuotationFlow::submitQuotation(QuotationCustomerInfo customer) {
    // An empty cart or a submission already running leaves the flag untouched and does nothing.
    if (_state.cart().empty() || _state.submittingQuote()) co_return;
    // Checked after each await, because the screen may have been closed while the coroutine was
    // suspended.
    QPointer<PosScreenState> self(&_state);
    // One identifier serves both the online request and any offline copy queued after a lost
    // connection.
    const QString clientUuid = createClientUuid();
    // A copy of the cart taken before any await, so edits made meanwhile change neither what is
    // recorded nor the lines passed to completeCartDocument.
    const std::vector<CartItem> lines = _state.cart();
    const std::optional<QuotationCustomerInfo> buyer = customer;
    // Set before anything is awaited, the offline store included: a second tap while this one
    // is on its way finds the flag and never records or queues the quotation twice.
    _state.setSubmittingQuote(true);

    bool connectionLost = _state.offline();
    if (!connectionLost) {
        const TarvoApi api = _state.api();
        const bool pricesIncludeIva = _state.settings().pricesIncludeIva();
        const std::int64_t warehouseId = _state.selectedWarehouse().id;
        std::optional<QString> failure;
        try {
            auto request =
                api.createQuotation(clientUuid, buyer, lines, pricesIncludeIva, warehouseId);
            Quotation quotation = co_await std::move(request);
            if (!self) co_return;
            qCInfo(lcRetail) << "quotation recorded:" << quotation.numberLabel();
            _state.setSubmittingQuote(false);
            _state.completeCartDocument(lines);
            // Shown before the job is queued: an idle queue runs it at once, and a failure it
            // reports must be the notice left on screen.
            _state.showCartNotice(QStringLiteral("Cotizacion registrada ") +
                                      quotation.numberLabel() + QStringLiteral(". Imprimiendo..."),
                                  notice::success);
            enqueueQuotationPrint(std::move(quotation));
            co_return;
        } catch (const ApiException& error) {
            // Only a connection issue falls through to the offline store; any other API refusal
            // shows its message and ends the submission.
            if (error.isConnectionIssue()) {
                connectionLost = true;
            } else {
                failure = error.message();
            }
        } catch (const std::exception& error) {
            qCWarning(lcRetail) << "quotation failed:" << error.what();
            failure = kQuotationFailed;
        } catch (...) {
            failure = kQuotationFailed;
        }
        // Checked again here because the exception may have been raised after the screen was
        // closed.
        if (!self) co_return;
        if (failure) {
            qCInfo(lcRetail) << "quotation refused:" << *failure;
            _state.setSubmittingQuote(false);
            _state.showCartNotice(*failure, notice::error);
            co_return;
        }
    }

    // Offline, or the connection was lost on the way: queued with the same client identifier.
    qCInfo(lcRetail) << "quotation stored offline";
    // Stays false on any exception. A LocalStorageError gives a notice with its message, and every
    // other error gives the generic failure text.
    bool stored = false;
    std::optional<QString> notStored;
    try {
        auto store = storeOfflineQuotation(clientUuid, buyer, lines);
        co_await std::move(store);
        stored = true;
    } catch (const LocalStorageError& error) {
        // This computer could not keep it (a full disk, a busy file): said as such.
        qCWarning(lcRetail) << "offline quotation could not be stored:" << error.what();
        notStored = kOfflineNotStored + error.message();
    } catch (const std::exception& error) {
        qCWarning(lcRetail) << "offline quotation could not be stored:" << error.what();
    } catch (...) {
        qCWarning(lcRetail) << "offline quotation could not be stored";
    }
    if (!self) co_return;
    // Cleared here on every path that reached the offline store.
    _state.setSubmittingQuote(false);
    if (!stored) _state.showCartNotice(notStored.value_or(kQuotationFailed), notice::error);
}

QCoro::Task<> QuotationFlow::storeOfflineQuotation(QString clientUuid,
                                                   std::optional<QuotationCustomerInfo> customer,
                                                   std::vector<CartItem> lines) {
    QPointer<PosScreenState> self(&_state);
    Till& till = _state.till();
    // Awaited before anything is queued; a refusal, or a screen that closed during the prompt,
    // returns without queueing.
    auto permission = till.ensureOfflineAllowed();
    const bool allowed = co_await std::move(permission);
    if (!allowed || !self) co_return;

    PendingOfflineItem item;
    item.type = QStringLiteral("quotation");
    item.clientUuid = clientUuid;
    item.payload = quotationPayload(clientUuid, customer, lines);
    item.createdAt = till.clock().now();
    // On disk when it returns; a store that cannot be written raises and nothing is queued.
    till.enqueueOffline(std::move(item));
    // Reached only when enqueueOffline did not raise, so the till is marked offline only once the
    // item is queued.
    till.setOffline(true);

    _state.setSubmittingQuote(false);
    _state.completeCartDocument(lines);
    _state.showCartNotice(kOfflineQueued, notice::warning);
    // Print settings come from the catalogue, or its defaults when it has none.
    enqueueOfflineQuotationPrint(clientUuid, lines, till.catalogue().voucherSettingsOrDefault());
}

// The API handle, printer and screen pointer are copied into the job, so the job does not depend
// on the flow when it runs.
void QuotationFlow::enqueueQuotationPrint(Quotation quotation) {
    const TarvoApi api = _state.api();
    const std::shared_ptr<VoucherPrinter> printer = _state.till().printer();
    const QPointer<PosScreenState> screen(&_state);
    // The quotation is moved into the capture, and the lambda returns the coroutine task for the
    // print chain to run.
    _state.printChain().enqueue([api, printer, quotation = std::move(quotation), screen] {
        return printQuotation(api, printer, quotation, screen);
    });
}

void QuotationFlow::enqueueOfflineQuotationPrint(QString clientUuid, std::vector<CartItem> lines,
                                                 VoucherSettings settings) {
    const std::shared_ptr<VoucherPrinter> printer = _state.till().printer();
    const QPointer<PosScreenState> screen(&_state);
    _state.printChain().enqueue([printer, clientUuid = std::move(clientUuid),
                                 lines = std::move(lines), settings = std::move(settings), screen] {
        return printOfflineQuotation(printer, clientUuid, lines, settings, screen);
    });
}

}  // namespace tarvo
