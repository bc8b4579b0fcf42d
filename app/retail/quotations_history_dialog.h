#pragma once

// "Cotizaciones": the latest quotations, newest first, with a print button on each row and
// "Actualizar" to load the list again. A print fetches the quotation's voucher and prints it
// through the screen's VoucherPrinter; a failure shows a red bar message.
//
// Typical use from a screen that owns `printer` (the dialog deletes itself once closed and its
// prints have ended):
//     auto* dialog = new QuotationsHistoryDialog(api, printer, this);
//     connect(dialog, &QDialog::finished, this, [this] { ... focus the search field ... });
//     dialog->open();

#include "sales/history_dialog.h"

namespace tarvo {

class QuotationsHistoryDialog : public HistoryDialog {
    Q_OBJECT

public:
    QuotationsHistoryDialog(TarvoApi api, VoucherPrinter& printer, QWidget* parent);

    // Loads the list again from its first page, showing the spinner meanwhile.
    void refresh();
};

}  // namespace tarvo
