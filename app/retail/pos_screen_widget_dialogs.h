#pragma once

// The counter's questions as widgets over its screen: "La venta anterior pudo registrarse..."
// before the cart of a sale whose outcome is unknown changes, and "Ventas" opened from it.
// PosScreen owns one and hands it to its state.

#include "retail/pos_screen_state.h"

#include <QPointer>
#include <QWidget>

namespace tarvo {

class PosScreenWidgetDialogs : public PosScreenDialogs {
public:
    // The dialogs are children of `parent` (the counter), so they go with it.
    PosScreenWidgetDialogs(PosScreenState& state, QWidget* parent)
        : _state(&state), _parent(parent) {}

    QCoro::Task<UnsettledSaleAnswer> askChangeUnsettledSale() override;
    void showSales() override;

private:
    QPointer<PosScreenState> _state;
    QPointer<QWidget> _parent;
};

}  // namespace tarvo
