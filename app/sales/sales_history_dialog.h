#pragma once

// "Mis ventas": the latest sales, newest first, with a reprint button on each row. A reprint
// fetches the sale's voucher (waiting for its SII stamp when the document needs one) and prints
// it through the screen's VoucherPrinter; a failure shows a red bar message.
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
