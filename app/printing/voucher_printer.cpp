#include "printing/voucher_printer.h"

#include "backend/voucher_payload.h"
#include "core/value_helpers.h"
#include "platform/clock.h"
#include "printing/plain_receipt.h"
#include "printing/printer_backend.h"
#include "printing/printing_log.h"
#include "printing/voucher_print_renderer.h"

namespace tarvo {

namespace detail {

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

QStringList itemAmountLines(const QString& name, const QString& quantityText, double amount) {
    const int n = static_cast<int>(formatClp(amount).size());
    const int width = n >= 25 ? 12 : 37 - n;
    const QStringList wrapped =
        wrapReceiptText(name.trimmed().isEmpty() ? QStringLiteral("Producto") : name, width);
    QStringList lines;
    for (qsizetype i = 0; i + 1 < wrapped.size(); ++i) lines.append(wrapped.at(i));
    lines.append(amountLine(wrapped.isEmpty() ? QString() : wrapped.last(), amount));
    if (!quantityText.trimmed().isEmpty())
        lines.append(QStringLiteral("  ") + quantityText.trimmed());
    return lines;
}

struct VoucherPrinterCore {
    const Clock& clock;
    std::shared_ptr<PrinterBackend> backend;
    std::shared_ptr<VoucherPrintRenderer> renderer;
};

}  // namespace detail

namespace {

using Core = std::shared_ptr<detail::VoucherPrinterCore>;

const QString kMissingStamp = QStringLiteral(
    "La boleta o factura aun no tiene timbre SII. No se envio un voucher incompleto.");
const QString kStampNotConverted = QStringLiteral(
    "El timbre SII no pudo convertirse para impresion. No se envio un voucher incompleto.");

QString offlineQuantityText(const CartItem& item) {
    if (item.product.isWeighted)
        return QString::number(item.quantity, 'f', 3) + QStringLiteral(" kg");
    return QString::number(static_cast<long long>(roundHalfAwayFromZero(item.quantity)));
}

void throwIfFailed(const PrintResult& result) {
    if (!result.success) throw PrinterException(result.message);
}

Json summaryLine(const char* label, double value) {
    return Json::object({{"label", label}, {"value", value}});
}

// The text of any failure a job can end with.
QString failureText(const std::exception& error) {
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
    const Json answer = co_await core->backend->printRaw(rendered.bytes, jobName, rendered.preview,
                                                         jobId, rendered.logs);
    throwIfFailed(PrintResult::fromPlatform(answer));
}

QCoro::Task<> printOfficialVoucherOn(Core core, QString label, Json voucher) {
    try {
        const VoucherPayload payload = VoucherPayload::fromJson(voucher);
        if (payload.isElectronic() && !payload.timbre.available)
            throw PrinterException(kMissingStamp);
        RenderedVoucher rendered = co_await core->renderer->render(payload);
        if (payload.isElectronic() && !rendered.logs.contains(stampConvertedLogLine())) {
            throw PrinterException(kStampNotConverted);
        }
        QString jobId = label.trimmed();
        if (jobId.isEmpty()) jobId = payload.title;
        const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
        co_await printRendered(core, std::move(rendered), jobName, jobId);
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("el voucher ") + label.trimmed(), error);
        throw;
    }
}

QCoro::Task<> printTextOn(Core core, QString jobName, QString text, QString jobId) {
    try {
        const QString title = printJobTitle();
        const Json answer = co_await core->backend->printText(title, jobName, text, jobId);
        throwIfFailed(PrintResult::fromPlatform(answer));
    } catch (const std::exception& error) {
        logFailure(jobName, error);
        throw;
    }
}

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

QCoro::Task<PrinterInventory> listPrintersOn(Core core) {
    co_return PrinterInventory::fromPlatform(co_await core->backend->listPrinters());
}

QCoro::Task<PrinterStatus> selectPrinterOn(Core core, Json device) {
    co_return PrinterStatus::fromPlatform(co_await core->backend->selectPrinter(device));
}

QCoro::Task<PrinterStatus> prepareOn(Core core) {
    co_return PrinterStatus::fromPlatform(co_await core->backend->prepare(true));
}

}  // namespace

VoucherPrinter::VoucherPrinter(KeyValueStore& preferences, const Clock& clock)
    : VoucherPrinter(createPrinterBackend(preferences, {}, &clock), clock) {}

VoucherPrinter::VoucherPrinter(KeyValueStore& preferences)
    : VoucherPrinter(preferences, Clock::system()) {}

VoucherPrinter::VoucherPrinter(std::unique_ptr<PrinterBackend> backend, const Clock& clock)
    : _core(std::make_shared<detail::VoucherPrinterCore>(
          detail::VoucherPrinterCore{clock, std::shared_ptr<PrinterBackend>(std::move(backend)),
                                     std::make_shared<VoucherPrintRenderer>()})) {}

VoucherPrinter::~VoucherPrinter() = default;

PrinterBackend& VoucherPrinter::backend() {
    return *_core->backend;
}

VoucherPrintRenderer& VoucherPrinter::renderer() {
    return *_core->renderer;
}

QCoro::Task<> VoucherPrinter::printOfficialVoucher(QString label, Json voucher) {
    return printOfficialVoucherOn(_core, std::move(label), std::move(voucher));
}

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

QString VoucherPrinter::buildOfflineDocumentText(
    const QString& footer, const std::vector<CartItem>& items, const QString& number,
    const std::optional<QString>& paymentLabel, const QString& heading,
    const VoucherSettings& settings, std::optional<double> amountPaid) const {
    const QString rule(detail::kOfflineReceiptWidth, QLatin1Char('-'));
    double total = 0;
    for (const CartItem& item : items) total += item.product.price * item.quantity;

    QStringList lines;
    if (!heading.trimmed().isEmpty()) lines.append(heading.trimmed());
    lines.append(QString());
    if (!settings.title.trimmed().isEmpty()) lines.append(settings.title.trimmed());
    if (settings.subtitle && !settings.subtitle->trimmed().isEmpty())
        lines.append(settings.subtitle->trimmed());
    if (settings.rut) lines.append((QStringLiteral("RUT: ") + settings.rut->trimmed()).trimmed());
    if (const std::optional<QString> address = settings.addressLine())
        lines.append(address->trimmed());
    lines.append(rule);
    lines.append(QStringLiteral("Nro: ") + number);
    lines.append(QStringLiteral("Fecha: ") + shortLabel(_core->clock.nowLocal()));
    if (paymentLabel) lines.append(QStringLiteral("Pago: ") + paymentLabel->trimmed());
    lines.append(rule);
    for (const CartItem& item : items) {
        lines.append(detail::itemAmountLines(item.product.name, offlineQuantityText(item),
                                             item.product.price * item.quantity));
    }
    lines.append(rule);
    const double net = total / 1.19;  // the offline receipt always states 19 % IVA
    lines.append(detail::amountLine(QStringLiteral("Neto"), net));
    lines.append(detail::amountLine(QStringLiteral("IVA 19%"), total - net));
    lines.append(detail::amountLine(QStringLiteral("TOTAL"), total));
    if (amountPaid && *amountPaid > 0) {
        lines.append(detail::amountLine(QStringLiteral("Recibido"), *amountPaid));
        lines.append(
            detail::amountLine(QStringLiteral("Vuelto"), std::max(0.0, *amountPaid - total)));
    }
    lines.append(rule);
    lines.append(footer);
    return lines.join(QLatin1Char('\n'));
}

QString VoucherPrinter::buildOfflineSaleText(const QString& clientUuid,
                                             const std::vector<CartItem>& items,
                                             PaymentMethod method, const VoucherSettings& settings,
                                             std::optional<double> amountPaid) const {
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
                                               std::optional<double> amountPaid) {
    const QString jobId = QStringLiteral("OFF-") + clientUuid.left(8);
    const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
    const QString text = buildOfflineSaleText(clientUuid, items, method, settings, amountPaid);
    return printTextOn(_core, jobName, text, jobId);
}

QCoro::Task<> VoucherPrinter::printOfflineQuotation(QString clientUuid, std::vector<CartItem> items,
                                                    VoucherSettings settings) {
    const QString jobId = QStringLiteral("COT-OFF-") + clientUuid.left(8);
    const QString jobName = printJobTitle() + QLatin1Char(' ') + jobId;
    const QString text = buildOfflineQuotationText(clientUuid, items, settings);
    return printTextOn(_core, jobName, text, jobId);
}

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
    const Json* own = member(closeReply, "voucher");
    if (own == nullptr || !own->is_object()) {
        const Json* data = member(closeReply, "data");
        own = data != nullptr ? member(*data, "voucher") : nullptr;
    }
    voucher = own != nullptr && own->is_object()
                  ? *own
                  : buildCashRegisterCloseVoucher(session, notes, countedAmount);
    const QString label = QStringLiteral("CIERRE-%1").arg(session.id);
    return printOfficialVoucherOn(_core, label, std::move(voucher));
}

}  // namespace tarvo
