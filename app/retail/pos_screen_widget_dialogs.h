#pragma once

// The counter's questions as widgets over its screen: "La caja esta cerrada" before a cash sale
// with the register closed, "La venta anterior pudo registrarse..." before the cart of a sale
// whose outcome is unknown changes, and "Ventas" opened from it. PosScreen owns one and hands it
// to its state; each question is implemented beside its dialog.

#include "retail/pos_screen_state.h"

#include <QPointer>
#include <QWidget>

namespace tarvo {

class PosScreenWidgetDialogs : public PosScreenDialogs {
public:
    // The dialogs are children of `parent` (the counter), so they go with it.
    PosScreenWidgetDialogs(PosScreenState& state, QWidget* parent)
        : _state(&state), _parent(parent) {}

    QCoro::Task<ClosedRegisterAnswer> askClosedRegister() override;
    QCoro::Task<UnsettledSaleAnswer> askChangeUnsettledSale() override;
    void showSales() override;

private:
    QPointer<PosScreenState> _state;
    QPointer<QWidget> _parent;
};

}  // namespace tarvo
