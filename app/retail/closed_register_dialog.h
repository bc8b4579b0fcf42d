#pragma once

// "La caja esta cerrada": asked before a cash sale while the register is closed. "Abrir caja"
// opens the register (and then the sale goes on), "Vender igual" sells without it; the close
// button or a tap beside the card leaves the checkout as it was.

#include "retail/pos_screen_state.h"
#include "ui/sheet_dialog.h"

#include <QPointer>

namespace tarvo {

class ClosedRegisterDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit ClosedRegisterDialog(QWidget* parent = nullptr);

    PosScreenDialogs::ClosedRegisterAnswer answer() const { return _answer; }
    void choose(PosScreenDialogs::ClosedRegisterAnswer answer);

private:
    PosScreenDialogs::ClosedRegisterAnswer _answer = PosScreenDialogs::ClosedRegisterAnswer::cancel;
};

}  // namespace tarvo
