#pragma once

// "La venta anterior pudo registrarse...": asked before the cart of a sale whose outcome is
// unknown changes.

#include "retail/pos_screen_state.h"
#include "ui/sheet_dialog.h"

namespace tarvo {

// The question, a card over the counter: "Ver ventas", "Cambiar productos" and "Volver" (also a
// tap beside the card).
class UnsettledSaleDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit UnsettledSaleDialog(QWidget* parent = nullptr);

    PosScreenDialogs::UnsettledSaleAnswer answer() const { return _answer; }

private:
    void answerWith(PosScreenDialogs::UnsettledSaleAnswer answer);

    PosScreenDialogs::UnsettledSaleAnswer _answer = PosScreenDialogs::UnsettledSaleAnswer::keep;
};

}  // namespace tarvo
