/*
 * Sends vouchers, plain text receipts and drawer pulses to a printer backend, with every job
 * running on a shared core that holds the clock, backend, renderer and drawer settings. Each
 * public VoucherPrinter method only hands its core and arguments to a free coroutine, so a job
 * keeps all it needs alive even when the printer is destroyed while the job waits. Official
 * vouchers are parsed, rendered, checked for the stamp log line when electronic, optionally given
 * a drawer pulse and sent raw. Offline sales and quotations are built as fixed-width text here.
 * Drawer choices are kept per device path, either in the preferences as one JSON object or in
 * memory.
 */
#include "printing/voucher_printer.h"

#include "backend/voucher_payload.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/escpos_builder.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend.h"
#include "printing/printing_log.h"
#include "printing/voucher_print_renderer.h"

#include <exception>
#include <map>

namespace tarvo {

namespace detail {

// Puts the label on the left and the amount flush right, filling kOfflineReceiptWidth exactly.
// maxLabel is room - 1, so at least one space always separates label and amount. With a
// 6-character amount text the label keeps at most width - 7 characters. An amount text of 36 or
// more characters cuts the label to 1 character. A blank label is shown as "-".
QString amountLine(const QString& label, double amount) {
    const QString amountText = formatClp(amount);
    const int n = static_cast<int>(amountText.size());
    QString shown = label.trimmed();
    if (shown.isEmpty()) shown = QStringLiteral("-");
    const int room = kOfflineReceiptWidth - n;
    const int maxLabel = n >= 36 ? 1 : room - 1;
    if (shown.size() > maxLabel) shown = shown.left(maxLabel);
    return shown.leftJustified(room, QLatin1Char(' ')) + amountText;
}

// The wrap width shrinks as the amount grows: a 6-character amount text gives 37 - 6 = 31 columns,
// and from 25 characters on the width stays at 12. Every wrapped line but the last stands alone,
// and the last shares its line with the amount. A blank name is printed as "Producto".
QStringList itemAmountLines(const QString& name, const QString& quantityText, double amount) {
    const int n = static_cast<int>(formatClp(amount).size());
    const int width = n >= 25 ? 12 : 37 - n;
    const QStringList wrapped =
        wrapReceiptText(name.trimmed().isEmpty() ? QStringLiteral("Producto") : name, width);
    QStringList lines;
    for (qsizetype i = 0; i + 1 < wrapped.size(); ++i) lines.append(wrapped.at(i));
    // An empty wrap result reaches amountLine as an empty label, which it prints as "-".
    lines.append(amountLine(wrapped.isEmpty() ? QString() : wrapped.last(), amount));
    // The quantity goes on its own line under the amount, indented two spaces, and is left out
    // when blank.
    if (!quantityText.trimmed().isEmpty())
        lines.append(QStringLiteral("  ") + quantityText.trimmed());
    return lines;
}

// State shared by the printer and every job it started. The clock is held by reference, so the
// caller's clock must outlive every job.
struct VoucherPrinterCore {
    const Clock& clock;
    std::shared_ptr<PrinterBackend> backend;
    std::shared_ptr<VoucherPrintRenderer> renderer;
    // The application's preferences (they outlive every job), or none: then the drawer settings
    // live in drawerSettings only.
    KeyValueStore* preferences = nullptr;
    // Drawer choices keyed by device path, read and written only when preferences is null.
    std::map<QString, bool> drawerSettings;
    // The device path of the last status the backend answered with.
    std::optional<QString> lastDevicePath;
};

}  // namespace detail

namespace {

using Core = std::shared_ptr<detail::VoucherPrinterCore>;

// Thrown as PrinterException before anything is sent, so the caller gets the reason and the job is
// logged as failed.
const QString kMissingStamp = QStringLiteral(
    "La boleta o factura aun no tiene timbre SII. No se envio un voucher incompleto.");
const QString kStampNotConverted = QStringLiteral(
    "El timbre SII no pudo convertirse para impresion. No se envio un voucher incompleto.");

// Weighted items show three decimals and " kg", for example 1.25 becomes "1.250 kg". Other items
// are rounded half away from zero to an integer, so 2.5 becomes "3".
QString offlineQuantityText(const CartItem& item) {
    if (item.product.isWeighted)
        return QString::number(item.quantity, 'f', 3) + QStringLiteral(" kg");
    return QString::number(static_cast<long long>(roundHalfAwayFromZero(item.quantity)));
}

// Turns a failed backend answer into an exception, so the job's catch logs it like any other
// failure.
void throwIfFailed(const PrintResult& result) {
    if (!result.success) throw PrinterException(result.message);
}

Json summaryLine(const char* label, double value) {
    return Json::object({{"label", label}, {"value", value}});
}

// The text of any failure a job can end with.
QString failureText(const std::exception& error) {
    // Both printer error types carry their own QString message, so they are checked before falling
    // back to what() read as UTF-8.
    if (const auto* printer = dynamic_cast<const PrinterException*>(&error))
        return printer->message();
    if (const auto* backend = dynamic_cast<const PrinterBackendError*>(&error))
        return backend->message();
    return QString::fromUtf8(error.what());
}

void logFailure(const QString& job, const std::exception& error) {
    qCWarning(printingLog).noquote() << "No se imprimio" << job << ":" << failureText(error);
}

// The jobs run on the core they were handed, never on the printer that started them. Each
// logs its failure before passing it on.

QCoro::Task<> printRendered(Core core, RenderedVoucher rendered, QString jobName, QString jobId) {
    // The render log travels with the bytes and the preview, so the backend receives what happened
    // to the stamp.
    auto printing =
        core->backend->printRaw(rendered.bytes, jobName, rendered.preview, jobId, rendered.logs);
    const Json answer = co_await std::move(printing);
    throwIfFailed(PrintResult::fromPlatform(answer));
}

// Sends only the pulse, as a raw job with the id "CAJON". It never throws: a failed answer, a
// std::exception or any other thrown value all end as a DrawerResult with success false and the
// reason appended.
QCoro::Task<DrawerResult> openDrawerOn(Core core) {
    QString failure;
    try {
        auto sending = core->backend->printRaw(detail::escpos::drawerPulse(),
                                               printJobTitle() + QStringLiteral(" cajon"),
                                               QString(), QStringLiteral("CAJON"));
        const PrintResult result = PrintResult::fromPlatform(co_await std::move(sending));
        if (result.success) {
            qCInfo(printingLog) << "Cajon abierto";
            co_return DrawerResult{true, QStringLiteral("Cajon abierto.")};
        }
        failure = result.message;
    } catch (const std::exception& error) {
        failure = failureText(error);
    } catch (...) {
        failure = QStringLiteral("error desconocido de impresora");
    }
    qCWarning(printingLog).noquote() << "No se abrio el cajon:" << failure;
    co_return DrawerResult{false, QStringLiteral("No se pudo abrir el cajon: ") + failure};
}

QCoro::Task<> printOfficialVoucherOn(Core core, QString label, Json voucher,
                                     OfficialVoucherOptions options) {
    // The caller asked for the drawer to open with this voucher, which is what both the pulse and
    // the fallback opening below depend on.
    const bool drawer = options.drawer == CashDrawer::open;
    bool handedOver = false;
    std::exception_ptr failure;
    try {
        const VoucherPayload payload = VoucherPayload::fromJson(voucher);
        // An electronic document without a stamp is refused before any rendering starts.
        if (payload.isElectronic() && !payload.timbre.available)
            throw PrinterException(kMissingStamp);
        auto rendering = core->renderer->render(
            payload, options.copy ? VoucherCopy::copy : VoucherCopy::original);
        RenderedVoucher rendered = co_await std::move(rendering);
        // The renderer reports the stamp outcome only in its log, so the exact log line is the
        // proof that the stamp image is in the bytes.
        if (payload.isElectronic() && !rendered.logs.contains(stampConvertedLogLine())) {
            throw PrinterException(kStampNotConverted);
        }
        // The pulse goes into the voucher bytes, so one job both prints the voucher and opens the
        // drawer.
        if (drawer) rendered.bytes = detail::withDrawerPulse(rendered.bytes);
        QString jobId = label.trimmed();
        // A blank label falls back to the document title as the job id.
        if (jobId.isEmpty()) jobId = payload.title;
        const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
        // Set before sending: the job already carries the pulse, so a failure from here on does
        // not send a separate drawer pulse.
        handedOver = true;
        auto printing = printRendered(core, std::move(rendered), jobName, jobId);
        co_await std::move(printing);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("el voucher ") + label.trimmed(), error);
        failure = std::current_exception();
    }
    // The cash is in the cashier's hand whether or not the voucher could be printed.
    if (failure && drawer && !handedOver) {
        // The result of the drawer opening is ignored, since openDrawerOn logs its own failure and
        // the voucher's failure is what the caller receives.
        auto opening = openDrawerOn(core);
        co_await std::move(opening);
    }
    // Rethrows the original voucher failure after any drawer attempt, so the caller still sees why
    // printing failed.
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<> printTextOn(Core core, QString jobName, QString text, QString jobId,
                          CashDrawer drawer = CashDrawer::keepClosed) {
    try {
        Json answer;
        // With the drawer open the job is sent raw so the pulse can be added. Without it the
        // backend's printText is used and given the job title.
        if (drawer == CashDrawer::open) {
            // The plain payload with the pulse in it, as the backend's own printText builds it.
            const QByteArray bytes = detail::withDrawerPulse(detail::buildEscPosPayload(text));
            auto printing = core->backend->printRaw(bytes, jobName, text, jobId);
            answer = co_await std::move(printing);
        } else {
            auto printing = core->backend->printText(printJobTitle(), jobName, text, jobId);
            answer = co_await std::move(printing);
        }
        throwIfFailed(PrintResult::fromPlatform(answer));
    } catch (const std::exception& error) {
        logFailure(jobName, error);
        // Rethrows the same exception after logging, so callers still see the failure.
        throw;
    }
}

// A failed result is thrown, then caught here to be logged and rethrown. Only a successful result
// is returned.
QCoro::Task<PrintResult> printTestOn(Core core) {
    try {
        const QString title = printJobTitle();
        const PrintResult result =
            PrintResult::fromPlatform(co_await core->backend->printTest(title));
        throwIfFailed(result);
        co_return result;
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("la pagina de prueba"), error);
        throw;
    }
}

// An absent or empty device path never overwrites the remembered one.
void rememberDevicePath(const Core& core, const PrinterStatus& status) {
    if (status.devicePath && !status.devicePath->isEmpty())
        core->lastDevicePath = status.devicePath;
}

QCoro::Task<PrinterInventory> listPrintersOn(Core core) {
    PrinterInventory inventory =
        PrinterInventory::fromPlatform(co_await core->backend->listPrinters());
    for (const PrinterDevice& device : inventory.devices) {
        // When several devices are flagged as selected, the last one with a path wins.
        if (device.selected && device.devicePath) core->lastDevicePath = device.devicePath;
    }
    co_return inventory;
}

QCoro::Task<PrinterStatus> selectPrinterOn(Core core, Json device) {
    PrinterStatus status =
        PrinterStatus::fromPlatform(co_await core->backend->selectPrinter(device));
    rememberDevicePath(core, status);
    co_return status;
}

QCoro::Task<PrinterStatus> prepareOn(Core core) {
    PrinterStatus status = PrinterStatus::fromPlatform(co_await core->backend->prepare(true));
    rememberDevicePath(core, status);
    co_return status;
}

// The stored drawer settings, an empty object when there are none or they cannot be read.
Json storedDrawerSettings(const KeyValueStore& preferences) {
    try {
        const std::optional<QString> stored = preferences.value(cashDrawerKey());
        if (!stored) return Json::object();
        // With false as the third argument, malformed text gives a discarded value instead of
        // throwing, and is_object rejects it like any non-object.
        Json parsed = Json::parse(stored->toStdString(), nullptr, false);
        return parsed.is_object() ? parsed : Json::object();
    } catch (const PreferencesError& error) {
        qCWarning(printingLog).noquote() << "Ajustes del cajon ilegibles:" << error.message();
        return Json::object();
    }
}

}  // namespace

// The backend is created from the same preferences, and the preferences are kept, so drawer
// choices are stored there instead of in memory.
VoucherPrinter::VoucherPrinter(KeyValueStore& preferences, const Clock& clock)
    : VoucherPrinter(createPrinterBackend(preferences, {}, &clock), clock, &preferences) {}

VoucherPrinter::VoucherPrinter(KeyValueStore& preferences)
    : VoucherPrinter(preferences, Clock::system()) {}

// The backend is moved into a shared_ptr so every running job can hold it. Each printer gets its
// own renderer with the default verification host.
VoucherPrinter::VoucherPrinter(std::unique_ptr<PrinterBackend> backend, const Clock& clock,
                               KeyValueStore* preferences)
    : _core(std::make_shared<detail::VoucherPrinterCore>(
          detail::VoucherPrinterCore{clock,
                                     std::shared_ptr<PrinterBackend>(std::move(backend)),
                                     std::make_shared<VoucherPrintRenderer>(),
                                     preferences,
                                     {},
                                     std::nullopt})) {}

VoucherPrinter::~VoucherPrinter() = default;

PrinterBackend& VoucherPrinter::backend() {
    return *_core->backend;
}

VoucherPrintRenderer& VoucherPrinter::renderer() {
    return *_core->renderer;
}

QCoro::Task<> VoucherPrinter::printOfficialVoucher(QString label, Json voucher,
                                                   OfficialVoucherOptions options) {
    return printOfficialVoucherOn(_core, std::move(label), std::move(voucher), options);
}

// Plain text jobs never open the drawer, because printTextOn's default of keepClosed applies.
QCoro::Task<> VoucherPrinter::printText(QString jobName, QString text, QString jobId) {
    return printTextOn(_core, std::move(jobName), std::move(text), std::move(jobId));
}

QCoro::Task<PrintResult> VoucherPrinter::printTest() {
    return printTestOn(_core);
}

QCoro::Task<PrinterInventory> VoucherPrinter::listPrinters() {
    return listPrintersOn(_core);
}

QCoro::Task<PrinterStatus> VoucherPrinter::selectPrinter(PrinterDevice device) {
    return selectPrinterOn(_core, device.toPlatform());
}

QCoro::Task<PrinterStatus> VoucherPrinter::prepare() {
    return prepareOn(_core);
}

// A stored, non-blank printer choice wins over the backend's last reported path. A preferences
// read error is logged and falls back to that path.
std::optional<QString> VoucherPrinter::receiptPrinter() const {
    if (_core->preferences != nullptr) {
        try {
            const std::optional<QString> stored = _core->preferences->value(selectedPrinterKey());
            if (stored && !stored->trimmed().isEmpty()) return stored;
        } catch (const PreferencesError& error) {
            qCWarning(printingLog).noquote() << "Impresora elegida ilegible:" << error.message();
        }
    }
    return _core->lastDevicePath;
}

bool VoucherPrinter::opensDrawerOnCash() const {
    const std::optional<QString> printer = receiptPrinter();
    // With no known printer the lookup uses an empty path, which normally has no entry and so
    // opens the drawer.
    return opensDrawerOnCash(printer.value_or(QString()));
}

// Opening is the default: a missing entry means true. With preferences, a value that is not a
// boolean also means true. For example, {"X": false} gives false for X and true for any other
// path.
bool VoucherPrinter::opensDrawerOnCash(const QString& devicePath) const {
    if (_core->preferences == nullptr) {
        const auto found = _core->drawerSettings.find(devicePath);
        return found == _core->drawerSettings.end() || found->second;
    }
    const Json settings = storedDrawerSettings(*_core->preferences);
    const auto found = settings.find(toStd(devicePath));
    return found == settings.end() || !found->is_boolean() || found->get<bool>();
}

void VoucherPrinter::setOpensDrawerOnCash(const QString& devicePath, bool on) {
    if (_core->preferences == nullptr) {
        _core->drawerSettings[devicePath] = on;
        return;
    }
    // The read and the write go through one update call. A stored value that is missing, malformed
    // or not an object is replaced by an object holding only this entry.
    _core->preferences->update(cashDrawerKey(), [&](const std::optional<QString>& current) {
        Json settings = current ? Json::parse(current->toStdString(), nullptr, false) : Json();
        if (!settings.is_object()) settings = Json::object();
        settings[toStd(devicePath)] = on;
        return std::optional<QString>(fromStd(settings.dump()));
    });
}

QCoro::Task<DrawerResult> VoucherPrinter::openDrawer() {
    return openDrawerOn(_core);
}

QString VoucherPrinter::buildOfflineDocumentText(
    const QString& footer, const std::vector<CartItem>& items, const QString& number,
    const std::optional<QString>& paymentLabel, const QString& heading,
    const VoucherSettings& settings, std::optional<double> amountPaid) const {
    const QString rule(detail::kOfflineReceiptWidth, QLatin1Char('-'));
    double total = 0;
    // The total is the plain sum of price times quantity, with no discount or rounding.
    for (const CartItem& item : items) total += item.product.price * item.quantity;

    QStringList lines;
    if (!heading.trimmed().isEmpty()) lines.append(heading.trimmed());
    lines.append(QString());
    if (!settings.title.trimmed().isEmpty()) lines.append(settings.title.trimmed());
    if (settings.subtitle && !settings.subtitle->trimmed().isEmpty())
        lines.append(settings.subtitle->trimmed());
    // The whole line is trimmed again, so a blank RUT still prints "RUT:" without a trailing
    // space.
    if (settings.rut) lines.append((QStringLiteral("RUT: ") + settings.rut->trimmed()).trimmed());
    if (const std::optional<QString> address = settings.addressLine())
        lines.append(address->trimmed());
    lines.append(rule);
    lines.append(QStringLiteral("Nro: ") + number);
    // The date comes from the core's clock, so an injected clock fixes what is printed.
    lines.append(QStringLiteral("Fecha: ") + shortLabel(_core->clock.nowLocal()));
    if (paymentLabel) lines.append(QStringLiteral("Pago: ") + paymentLabel->trimmed());
    lines.append(rule);
    for (const CartItem& item : items) {
        lines.append(detail::itemAmountLines(item.product.name, offlineQuantityText(item),
                                             item.product.price * item.quantity));
    }
    lines.append(rule);
    // The net amount and the IVA are derived from the gross total, for example a total of 11900
    // gives a net of 10000 and IVA of 1900.
    const double net = total / 1.19;  // the offline receipt always states 19 % IVA
    lines.append(detail::amountLine(QStringLiteral("Neto"), net));
    lines.append(detail::amountLine(QStringLiteral("IVA 19%"), total - net));
    lines.append(detail::amountLine(QStringLiteral("TOTAL"), total));
    // Received and change lines appear only for a positive amount paid. The change is clamped at
    // zero, so paying 10000 on 11900 prints "Vuelto" as 0.
    if (amountPaid && *amountPaid > 0) {
        lines.append(detail::amountLine(QStringLiteral("Recibido"), *amountPaid));
        lines.append(
            detail::amountLine(QStringLiteral("Vuelto"), std::max(0.0, *amountPaid - total)));
    }
    lines.append(rule);
    lines.append(footer);
    // The lines are joined with single newlines, with no trailing newline after the footer.
    return lines.join(QLatin1Char('\n'));
}

QString VoucherPrinter::buildOfflineSaleText(const QString& clientUuid,
                                             const std::vector<CartItem>& items,
                                             PaymentMethod method, const VoucherSettings& settings,
                                             std::optional<double> amountPaid) const {
    // The printed number is "OFF-" followed by the first 8 characters of the client UUID, and it
    // matches the job id that printOfflineSale builds.
    return buildOfflineDocumentText(QStringLiteral("PENDIENTE DE SINCRONIZAR"), items,
                                    QStringLiteral("OFF-") + clientUuid.left(8), label(method),
                                    QStringLiteral("COMPROBANTE DE VENTA"), settings, amountPaid);
}

QString VoucherPrinter::buildOfflineQuotationText(const QString& clientUuid,
                                                  const std::vector<CartItem>& items,
                                                  const VoucherSettings& settings) const {
    return buildOfflineDocumentText(QStringLiteral("COTIZACION PENDIENTE DE SINCRONIZAR"), items,
                                    QStringLiteral("COT-OFF-") + clientUuid.left(8), std::nullopt,
                                    QStringLiteral("COTIZACION"), settings, std::nullopt);
}

QCoro::Task<> VoucherPrinter::printOfflineSale(QString clientUuid, std::vector<CartItem> items,
                                               PaymentMethod method, VoucherSettings settings,
                                               std::optional<double> amountPaid,
                                               CashDrawer drawer) {
    // The job id repeats the number on the receipt, so the print queue and the paper show the same
    // reference.
    const QString jobId = QStringLiteral("OFF-") + clientUuid.left(8);
    const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
    const QString text = buildOfflineSaleText(clientUuid, items, method, settings, amountPaid);
    return printTextOn(_core, jobName, text, jobId, drawer);
}

QCoro::Task<> VoucherPrinter::printOfflineQuotation(QString clientUuid, std::vector<CartItem> items,
                                                    VoucherSettings settings) {
    const QString jobId = QStringLiteral("COT-OFF-") + clientUuid.left(8);
    const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
    const QString text = buildOfflineQuotationText(clientUuid, items, settings);
    return printTextOn(_core, jobName, text, jobId);
}

// Builds a fallback voucher with a "cash_close" section of label and value pairs in place of
// items. DIFERENCIA is counted minus expected, so counting 50000 against an expected 52000 gives
// -2000.
Json VoucherPrinter::buildCashRegisterCloseVoucher(const CashRegisterSession& session,
                                                   const QString& notes,
                                                   double countedAmount) const {
    Json lines = Json::array({
        summaryLine("Monto apertura", session.openingAmount),
        summaryLine("Efectivo emitido", session.grossCash),
        summaryLine("Debito emitido", session.grossDebit),
        summaryLine("Credito emitido", session.grossCredit),
        summaryLine("Transferencia", session.grossTransfer),
        summaryLine("Ventas emitidas", session.totalGrossSales),
        summaryLine("Anulaciones", session.voidTotal),
        summaryLine("Venta total", session.salesTotalWithTax),
        summaryLine("Propinas", session.netTips),
        summaryLine("Venta neta", session.salesNetWithoutTax),
        summaryLine("I.V.A.", session.salesTaxTotal),
        summaryLine("Esperado en caja", session.expectedCash),
        summaryLine("Total contado", countedAmount),
        summaryLine("DIFERENCIA", countedAmount - session.expectedCash),
    });
    const QString thanks = notes.trimmed().isEmpty() ? QStringLiteral("Caja cerrada correctamente")
                                                     : QStringLiteral("Notas: ") + notes.trimmed();
    Json voucher = Json::object();
    voucher["document"] =
        Json::object({{"title", "CIERRE DE CAJA"}, {"number", std::to_string(session.id)}});
    voucher["issuer"] = Json::object({{"name", toStd(printJobTitle())}});
    voucher["meta"] = Json::object({{"datetime_human", toStd(shortLabel(_core->clock.nowLocal()))},
                                    {"cashier_name", toStd(session.cashierName)},
                                    {"register_name", toStd(session.warehouseName)}});
    voucher["cash_close"] = Json::object({{"lines", std::move(lines)}});
    voucher["footer"] = Json::object({{"thanks_message", toStd(thanks)}});
    return voucher;
}

QCoro::Task<> VoucherPrinter::printCashRegisterClose(Json closeReply, CashRegisterSession session,
                                                     QString notes, double countedAmount) {
    Json voucher;
    // The server's own voucher is preferred, looked up first at the top level and then under
    // "data". Only a JSON object counts.
    const Json* own = member(closeReply, "voucher");
    if (own == nullptr || !own->is_object()) {
        const Json* data = member(closeReply, "data");
        own = data != nullptr ? member(*data, "voucher") : nullptr;
    }
    // When the reply carries no usable voucher, the local summary built from the session is
    // printed instead.
    voucher = own != nullptr && own->is_object()
                  ? *own
                  : buildCashRegisterCloseVoucher(session, notes, countedAmount);
    const QString label = QStringLiteral("CIERRE-%1").arg(session.id);
    // The job is labelled "CIERRE-" plus the session id and uses the default options.
    return printOfficialVoucherOn(_core, label, std::move(voucher), {});
}

}  // namespace tarvo
