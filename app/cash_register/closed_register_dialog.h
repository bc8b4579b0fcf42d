#pragma once

// "La caja esta cerrada": asked before a payment in cash (a sale at the counter, a table's bill)
// while the register is closed. "Abrir caja" opens the register (and then the payment goes on),
// "Vender igual" takes it without; the close button or a tap beside the card leaves the checkout
// as it was.

#include "cash_register/cash_register_host.h"
#include "ui/sheet_dialog.h"

namespace tarvo {

class ClosedRegisterDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit ClosedRegisterDialog(QWidget* parent = nullptr);

    ClosedRegisterAnswer answer() const { return _answer; }
    void choose(ClosedRegisterAnswer answer);

private:
    ClosedRegisterAnswer _answer = ClosedRegisterAnswer::cancel;
};

}  // namespace tarvo
