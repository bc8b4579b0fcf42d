#pragma once

// The counter's questions as widgets: "La venta anterior pudo registrarse..." before the cart of
// a sale whose outcome is unknown changes, and "Ventas" opened from it. PosScreen owns one and
// hands it to its state.

#include "retail/pos_screen_state.h"

#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace tarvo {

// The question, window-modal over the counter: "Ver ventas", "Cambiar productos" and "Volver".
class UnsettledSaleDialog : public QDialog {
    Q_OBJECT

public:
    explicit UnsettledSaleDialog(QWidget* parent = nullptr);

    PosScreenDialogs::UnsettledSaleAnswer answer() const { return _answer; }

private:
    void answerWith(PosScreenDialogs::UnsettledSaleAnswer answer);

    PosScreenDialogs::UnsettledSaleAnswer _answer = PosScreenDialogs::UnsettledSaleAnswer::keep;
};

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
