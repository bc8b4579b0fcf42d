#pragma once

#include "backend/customer_info.h"

#include "ui/sheet_dialog.h"

#include <QDialog>

#include <optional>

namespace tarvo {

class ReceiverForm;

// Asks for the receiver of a factura. Modal; a tap outside does not close it. It ends accepted
// with savedReceiver() set when "Guardar datos" finds valid data, and rejected (nothing saved)
// from "Cancelar", the close button or Escape. Open it with open() and read the result on
// finished(): the app runs no nested event loops.
class RestaurantInvoiceDialog : public ui::SheetDialog {
    Q_OBJECT

public:
    explicit RestaurantInvoiceDialog(std::optional<CustomerFiscalInfo> current,
                                     QWidget* parent = nullptr);

    std::optional<CustomerFiscalInfo> savedReceiver() const { return _saved; }

    // Validates the form: with errors they all show and the dialog stays open; otherwise it
    // closes with the new receiver.
    void submit();

    // Width and height for a window of the given size: 32 less, within 320..760 x 360..700
    // (and never more than the window less its margins).
    static QSize sizeFor(const QSize& window);

private:
    ReceiverForm* _form;
    std::optional<CustomerFiscalInfo> _saved;
};

}  // namespace tarvo
