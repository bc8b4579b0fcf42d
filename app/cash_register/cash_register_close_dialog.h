#pragma once

#include "cash_register/cash_register_close_state.h"
#include "cash_register/cash_register_dialog_frame.h"

#include <optional>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace tarvo {

class AmountField;

namespace ui {
class BusyButton;
class ErrorBanner;
}  // namespace ui

// What the closing dialog says about documents the server refused, which are not in the
// register's figures: "Hay 2 documentos rechazados por el servidor sin registrar: Venta -
// Comprobante $3.500 (OFF-1a2b3c4d), ...". Empty without any.
QString refusedDocumentsCloseNotice(const std::vector<RefusedDocument>& refused);

// The closing dialog (at most 620 x 760, its body scrolls): the session's figures, the counted
// cash with the difference it makes, optional notes, the error of the last attempt, "Volver" and
// "Cerrar e imprimir". Accepted once the register is closed, with outcome() saying whether the
// report was printed; rejected when the user leaves (the register stays open) or the server
// refused the session (sessionRejection() says so). Refused documents do not stop the closing;
// the dialog names them above the figures.
class CashRegisterCloseDialog : public CashRegisterDialogFrame {
    Q_OBJECT

public:
    // The printer is the screen's and outlives the dialog.
    CashRegisterCloseDialog(TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
                            QWidget* parent = nullptr, std::vector<RefusedDocument> refused = {});

    CashRegisterCloseState& state() { return *_state; }
    const std::optional<CashRegisterCloseOutcome>& outcome() const { return _outcome; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void submit();

    CashRegisterCloseState* _state;
    QScrollArea* _scroll = nullptr;
    AmountField* _countedField;
    QLabel* _differenceValue;
    QPlainTextEdit* _notes;
    ui::ErrorBanner* _errorBanner;
    QPushButton* _backButton;
    ui::BusyButton* _submitButton;
    std::optional<CashRegisterCloseOutcome> _outcome;
};

}  // namespace tarvo
