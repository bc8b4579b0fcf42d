#pragma once

// "Mis ventas": the latest sales, newest first, with a reprint button on each row. A reprint
// fetches the sale's voucher (waiting for its SII stamp when the document needs one) and prints
// it, with "COPIA" under its title, through the screen's VoucherPrinter; the bar message says
// "Reimprimiendo..." while it runs, then that the copy went to the printer or why it did not.
//
// Typical use from a screen that owns `printer` (the dialog deletes itself once closed and its
// prints have ended):
//     auto* dialog = new SalesHistoryDialog(api, printer, this);
//     connect(dialog, &QDialog::finished, this, [this] { ... refresh the day's figures ... });
//     dialog->open();

#include "sales/history_dialog.h"

namespace tarvo {

class SalesHistoryDialog : public HistoryDialog {
    Q_OBJECT

public:
    SalesHistoryDialog(TarvoApi api, VoucherPrinter& printer, QWidget* parent);
};

}  // namespace tarvo
