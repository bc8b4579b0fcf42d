#pragma once

#include "cash_register/cash_register_close_state.h"
#include "cash_register/cash_register_dialog_frame.h"

#include <optional>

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

// The closing dialog (at most 620 x 760, its body scrolls): the session's figures, the counted
// cash with the difference it makes, optional notes, the error of the last attempt, "Volver" and
// "Cerrar e imprimir". Accepted once the register is closed, with outcome() saying whether the
// report was printed; rejected when the user leaves (the register stays open) or the server
// refused the session (sessionRejection() says so).
class CashRegisterCloseDialog : public CashRegisterDialogFrame {
    Q_OBJECT

public:
    // The printer is the screen's and outlives the dialog.
    CashRegisterCloseDialog(TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
                            QWidget* parent = nullptr,
                            std::shared_ptr<ClientUuidAttempt> attempt = nullptr);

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
