#pragma once

// The cash-register dialogs as widgets, over a parent widget (the screen). A view that shows
// them owns one CashRegisterWidgetDialogs and hands it to its state's CashRegisterFlow.

#include "cash_register/cash_register_host.h"

#include <QPointer>
#include <QWidget>

#include <optional>

namespace tarvo {

// Shows the opening dialog window-modal over parent (without a nested event loop) and resolves
// when it ends: true once the register is open. Fails with the ApiException of a 401 or 403.
// When parent or the dialog goes away first, it resolves to false.
QCoro::Task<bool> showCashRegisterOpenDialog(QPointer<QWidget> parent, TarvoApi api,
                                             std::int64_t warehouseId, QString warehouseName,
                                             std::shared_ptr<ClientUuidAttempt> attempt = nullptr);

// The same for the closing dialog: the outcome once the register is closed, none when left.
QCoro::Task<std::optional<CashRegisterCloseOutcome>> showCashRegisterCloseDialog(
    QPointer<QWidget> parent, TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
    std::shared_ptr<ClientUuidAttempt> attempt = nullptr,
    std::vector<RefusedDocument> refused = {});

class CashRegisterWidgetDialogs : public CashRegisterDialogs {
public:
    explicit CashRegisterWidgetDialogs(QWidget* parent) : _parent(parent) {}

    QCoro::Task<bool> openCashRegisterDialog(TarvoApi api, std::int64_t warehouseId,
                                             QString warehouseName,
                                             std::shared_ptr<ClientUuidAttempt> attempt) override;
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
        std::shared_ptr<ClientUuidAttempt> attempt, std::vector<RefusedDocument> refused) override;
    QCoro::Task<ClosedRegisterAnswer> askClosedRegister() override;

private:
    QPointer<QWidget> _parent;
};

}  // namespace tarvo
