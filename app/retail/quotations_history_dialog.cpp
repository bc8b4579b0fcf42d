/*
 * Specialises HistoryDialog for quotations: it supplies the quotations page fetch, a print job and
 * the quotation texts, then adds "Actualizar" and "Cerrar" to the action row. A print fetches the
 * quotation's voucher by row id and prints it under the row label.
 */
#include "retail/quotations_history_dialog.h"

#include "printing/voucher_printer.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QPushButton>

namespace tarvo {

namespace {

// The print job HistoryDialog runs. If the dialog is deleted while the voucher fetch is awaited,
// the print is skipped. Fetch and print failures propagate to runPrint, which turns them into the
// bar message.
QCoro::Task<> printQuotation(TarvoApi api, VoucherPrinter* printer, HistoryRow row,
                             QPointer<QObject> guard) {
    Json voucher = co_await api.fetchQuotationVoucher(row.id);
    if (!guard) co_return;
    co_await printer->printOfficialVoucher(row.label, std::move(voucher));
}

}  // namespace

QuotationsHistoryDialog::QuotationsHistoryDialog(TarvoApi api, VoucherPrinter& printer,
                                                 QWidget* parent)
    : HistoryDialog(std::move(api), printer, &fetchQuotationsHistoryPage, &printQuotation,
                    Texts{
                        .title = QStringLiteral("Cotizaciones"),
                        .objectPrefix = QStringLiteral("quotations"),
                        .emptyText = QStringLiteral("Sin cotizaciones"),
                        .badgeIcon = QStringLiteral("request_quote"),
                        .printTip = QStringLiteral("Imprimir"),
                        .loadFailure = QStringLiteral("No se pudieron cargar las cotizaciones."),
                        .printFailure = QStringLiteral("No se pudo imprimir la cotizacion."),
                    },
                    QSize(820, 520), parent) {
    // A tonal button: the brand red on a light red fill.
    auto* refreshButton =
        new QPushButton(ui::icon(QStringLiteral("refresh"), ui::color(ui::colors::brandRed), 20),
                        QStringLiteral("Actualizar"), this);
    refreshButton->setObjectName(QStringLiteral("quotationsRefresh"));
    refreshButton->setAutoDefault(false);
    refreshButton->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(215, 25, 32, 28); color: %1; }"
                       "QPushButton:pressed { background: rgba(215, 25, 32, 56); }")
            .arg(ui::color(ui::colors::brandRed).name()));
    connect(refreshButton, &QPushButton::clicked, this, &QuotationsHistoryDialog::refresh);
    // Added after the stretch already in the action row, so it sits on the right, before "Cerrar".
    actions()->addWidget(refreshButton);
    addCloseButton();
}

// Reloading moves the model back to loading, which showState turns into the spinner page.
void QuotationsHistoryDialog::refresh() {
    model()->reload();
}

}  // namespace tarvo
