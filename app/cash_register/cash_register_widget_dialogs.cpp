#include "cash_register/cash_register_widget_dialogs.h"

#include "cash_register/cash_register_close_dialog.h"
#include "cash_register/cash_register_open_dialog.h"

#include <QCoreApplication>
#include <QDialog>

#include <coroutine>
#include <memory>

namespace tarvo {

namespace {

// Awaits the end of a dialog: its finished() signal, or its destruction. The coroutine resumes
// from the event loop, never inside the dialog's own signal or destructor. The awaiter may be
// copied by the coroutine machinery, so its connections live in a shared block.
class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : _shared(std::make_shared<Shared>()) {
        _shared->dialog = dialog;
    }

    bool await_ready() const noexcept { return _shared->dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        const std::shared_ptr<Shared> shared = _shared;
        const auto resumeLater = [shared, waiting] {
            shared->disconnectAll();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [waiting] { waiting.resume(); },
                Qt::QueuedConnection);
        };
        shared->finished = QObject::connect(shared->dialog, &QDialog::finished,
                                            QCoreApplication::instance(), resumeLater);
        shared->destroyed = QObject::connect(shared->dialog, &QObject::destroyed,
                                             QCoreApplication::instance(), resumeLater);
    }

    void await_resume() const noexcept {}

private:
    struct Shared {
        QPointer<QDialog> dialog;
        QMetaObject::Connection finished;
        QMetaObject::Connection destroyed;

        void disconnectAll() {
            QObject::disconnect(finished);
            QObject::disconnect(destroyed);
        }
    };
    std::shared_ptr<Shared> _shared;
};

void present(QDialog* dialog) {
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

}  // namespace

QCoro::Task<bool> showCashRegisterOpenDialog(QPointer<QWidget> parent, TarvoApi api,
                                             std::int64_t warehouseId, QString warehouseName,
                                             std::shared_ptr<ClientUuidAttempt> attempt) {
    if (!parent) co_return false;
    QPointer<CashRegisterOpenDialog> dialog = new CashRegisterOpenDialog(
        std::move(api), warehouseId, std::move(warehouseName), parent, std::move(attempt));
    present(dialog);
    DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return false;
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
    DialogEnd end(dialog);
    co_await end;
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
