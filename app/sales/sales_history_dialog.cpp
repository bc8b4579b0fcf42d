/*
 * Sets up the shared history dialog for sales. It passes in the sales page fetcher, the reprint
 * coroutine below, the Spanish texts and a 760 x 520 size, then adds a close button.
 */
#include "sales/sales_history_dialog.h"

#include "printing/voucher_printer.h"

namespace tarvo {

namespace {

// Runs once per reprint. The api and the row are taken by value, so they live on across the
// suspension; after the await, only the guard tells whether printer can still be used.
QCoro::Task<> reprintSale(TarvoApi api, VoucherPrinter* printer, HistoryRow row,
                          QPointer<QObject> guard) {
    Json voucher = co_await api.fetchSaleVoucherForPrint(row.id);
    // The screen that owns the printer went away during the stamp wait.
    if (!guard) co_return;
    // A reprint says "COPIA" under its title.
    auto printing = printer->printOfficialVoucher(row.label, std::move(voucher), {.copy = true});
    // Awaiting the print task makes the caller's wait cover the printing as well as the voucher
    // fetch.
    co_await std::move(printing);
}

}  // namespace

SalesHistoryDialog::SalesHistoryDialog(TarvoApi api, VoucherPrinter& printer, QWidget* parent)
    : HistoryDialog(std::move(api), printer, &fetchSalesHistoryPage, &reprintSale,
                    Texts{
                        .title = QStringLiteral("Mis ventas"),
                        .objectPrefix = QStringLiteral("sales"),
                        .emptyText = QStringLiteral("Sin ventas"),
                        .badgeIcon = QStringLiteral("receipt"),
                        .printTip = QStringLiteral("Reimprimir"),
                        .loadFailure = QStringLiteral("No se pudieron cargar las ventas."),
                        .printFailure = QStringLiteral("No se pudo reimprimir la venta."),
                        .printingText = QStringLiteral("Reimprimiendo..."),
                        .printedText = QStringLiteral("Copia de %1 enviada a la impresora."),
                    },
                    QSize(760, 520), parent) {
    addCloseButton();
}

}  // namespace tarvo
