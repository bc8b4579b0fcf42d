#pragma once

// Awaits the end of a dialog: its finished() signal, or its destruction. The coroutine resumes
// from the event loop, never inside the dialog's own signal or destructor. The awaiter may be
// copied by the coroutine machinery, so its connections live in a shared block.
//
//     QPointer<SomeDialog> dialog = new SomeDialog(parent);
//     dialog->open();
//     ui::DialogEnd end(dialog);
//     co_await end;
//     if (!dialog) ...  // gone with its parent

#include <QCoreApplication>
#include <QDialog>
#include <QPointer>

#include <coroutine>
#include <memory>

namespace tarvo::ui {

class DialogEnd {
public:
    explicit DialogEnd(QDialog* dialog) : _shared(std::make_shared<Shared>()) {
        _shared->dialog = dialog;
    }

    bool await_ready() const noexcept { return _shared->dialog.isNull(); }

    void await_suspend(std::coroutine_handle<> waiting) {
        const std::shared_ptr<Shared> shared = _shared;
        const auto resumeLater = [shared, waiting] {
            QObject::disconnect(shared->finished);
            QObject::disconnect(shared->destroyed);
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
    };
    std::shared_ptr<Shared> _shared;
};

}  // namespace tarvo::ui
