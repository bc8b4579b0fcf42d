#pragma once

#include "cash_register/cash_register_dialog_frame.h"
#include "cash_register/cash_register_open_state.h"

#include <QList>

class QPushButton;

namespace tarvo {

class AmountField;

namespace ui {
class BusyButton;
class ErrorBanner;
}  // namespace ui

// The opening dialog (at most 460 wide): the warehouse, the opening amount with its own keypad,
// the error of the last attempt, "Volver" and "Abrir caja". Accepted once the register is open;
// rejected when the user leaves or the server refused the session (sessionRejection() says so).
class CashRegisterOpenDialog : public CashRegisterDialogFrame {
    Q_OBJECT

public:
    CashRegisterOpenDialog(TarvoApi api, std::int64_t warehouseId, QString warehouseName,
                           QWidget* parent = nullptr,
                           std::shared_ptr<ClientUuidAttempt> attempt = nullptr);

    CashRegisterOpenState& state() { return *_state; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void render();
    void submit();

    CashRegisterOpenState* _state;
    AmountField* _amountField;
    QList<QPushButton*> _keys;
    ui::ErrorBanner* _errorBanner;
    QPushButton* _backButton;
    ui::BusyButton* _submitButton;
};

}  // namespace tarvo
