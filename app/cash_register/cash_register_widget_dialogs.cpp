/*
 * Runs the two cash-register dialogs as awaitable tasks over a parent widget. Each dialog is shown
 * window-modal with open(), then its end is awaited; a parent or dialog that has vanished resolves
 * as if the user left. Once the dialog ends, its state's session rejection is thrown as the task's
 * failure; otherwise the accepted flag or the closing outcome is returned.
 * CashRegisterWidgetDialogs forwards the interface's calls to these functions with its guarded
 * parent.
 */
#include "cash_register/cash_register_widget_dialogs.h"

#include "cash_register/cash_register_close_dialog.h"
#include "cash_register/cash_register_open_dialog.h"

#include "ui/dialog_end.h"

#include <QCoreApplication>
#include <QDialog>

#include <coroutine>
#include <memory>

namespace tarvo {

namespace {

// open() returns at once, unlike exec(), so no nested event loop runs while the dialog is shown.
void present(QDialog* dialog) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

}  // namespace

QCoro::Task<bool> showCashRegisterOpenDialog(QPointer<QWidget> parent, TarvoApi api,
                                             std::int64_t warehouseId, QString warehouseName,
                                             std::shared_ptr<ClientUuidAttempt> attempt) {
    // With no parent, nobody can be asked, so this is the same as a dialog the user left.
    if (!parent) co_return false;
    QPointer<CashRegisterOpenDialog> dialog = new CashRegisterOpenDialog(
        std::move(api), warehouseId, std::move(warehouseName), parent, std::move(attempt));
    present(dialog);
    ui::DialogEnd end(dialog);
    co_await end;
    // The dialog may have been destroyed along with its parent during the await; the QPointer is
    // then null.
    if (!dialog) co_return false;
    // deleteLater only schedules the deletion, so the state and result can still be read below,
    // and the dialog is freed even when the rejection is thrown.
    dialog->deleteLater();
    if (const auto& rejection = dialog->state().sessionRejection()) throw *rejection;
    co_return dialog->result() == QDialog::Accepted;
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>> showCashRegisterCloseDialog(
    QPointer<QWidget> parent, TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
    std::shared_ptr<ClientUuidAttempt> attempt, std::vector<RefusedDocument> refused) {
    if (!parent) co_return std::nullopt;
    QPointer<CashRegisterCloseDialog> dialog =
        new CashRegisterCloseDialog(std::move(api), printer, std::move(session), parent,
                                    std::move(attempt), std::move(refused));
    present(dialog);
    ui::DialogEnd end(dialog);
    co_await end;
    // As for the opening, a dialog destroyed during the await counts as one the user left.
    if (!dialog) co_return std::nullopt;
    dialog->deleteLater();
    if (const auto& rejection = dialog->state().sessionRejection()) throw *rejection;
    co_return dialog->outcome();
}

QCoro::Task<bool> CashRegisterWidgetDialogs::openCashRegisterDialog(
    TarvoApi api, std::int64_t warehouseId, QString warehouseName,
    std::shared_ptr<ClientUuidAttempt> attempt) {
    return showCashRegisterOpenDialog(_parent, std::move(api), warehouseId,
                                      std::move(warehouseName), std::move(attempt));
}

QCoro::Task<std::optional<CashRegisterCloseOutcome>>
CashRegisterWidgetDialogs::closeCashRegisterDialog(TarvoApi api, VoucherPrinter* printer,
                                                   CashRegisterSession session,
                                                   std::shared_ptr<ClientUuidAttempt> attempt,
                                                   std::vector<RefusedDocument> refused) {
    return showCashRegisterCloseDialog(_parent, std::move(api), printer, std::move(session),
                                       std::move(attempt), std::move(refused));
}

}  // namespace tarvo
