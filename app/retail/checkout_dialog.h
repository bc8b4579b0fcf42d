#pragma once

#include "retail/checkout_form.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QToolButton;
class QWidget;

namespace tarvo {

class ReceiverForm;

namespace ui {
class BusyButton;
class TextField;
class ToggleSwitch;
}  // namespace ui

namespace detail {
class CheckoutChoiceGrid;
}

// The panel in which the cashier completes a sale, shown inside the cart panel in place of the
// lines: amount due, payment method, cash received and change, document type, the factura's
// receiver and the auto-print switch. Every row keeps its place whatever is chosen: the cash row
// stays (disabled, showing the total) for a card or a transfer. It hands the choices over with
// confirmed(); it stays open until the screen closes it when the sale is done.
class CheckoutDialog : public QWidget {
    Q_OBJECT

public:
    explicit CheckoutDialog(const CheckoutInputs& inputs, QWidget* parent = nullptr);

    // While submitting, the close and complete buttons are disabled; the rest stays usable.
    void setSubmitting(bool submitting);
    const CheckoutForm& form() const { return _form; }

    void choosePaymentMethod(PaymentMethod method);
    void chooseVoucherType(VoucherType type);
    void confirm();

signals:
    void cancelRequested();
    void confirmed(const CheckoutOptions& options);

private:
    void dropFieldFocus();
    void refresh();

    CheckoutForm _form;
    QToolButton* _closeButton;
    detail::CheckoutChoiceGrid* _paymentGrid;
    QWidget* _cashSection;
    ui::TextField* _cashField;
    QLabel* _changeValue;
    detail::CheckoutChoiceGrid* _voucherGrid;
    QWidget* _noteBox;
    QLabel* _noteText;
    QWidget* _receiverSection;
    ReceiverForm* _receiverForm;
    QPushButton* _useOffered;
    ui::ToggleSwitch* _autoPrintSwitch;
    ui::BusyButton* _completeButton;
};

}  // namespace tarvo
