#include "retail/unsettled_sale_dialog.h"

#include "sales/sales_history_dialog.h"
#include "ui/theme.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <coroutine>
#include <memory>

namespace tarvo {

namespace {

using Answer = PosScreenDialogs::UnsettledSaleAnswer;

// Awaits the end of a dialog: its finished() signal, or its destruction. The coroutine resumes
// from the event loop, never inside the dialog's own signal or destructor.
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

}  // namespace

UnsettledSaleDialog::UnsettledSaleDialog(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("unsettledSaleDialog"));
    setWindowTitle(QStringLiteral("Venta sin confirmar"));
    setMaximumWidth(520);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 16);
    column->setSpacing(16);
    auto* text = new QLabel(unsettled_sale_text::kQuestion, this);
    text->setObjectName(QStringLiteral("unsettledSaleText"));
    text->setWordWrap(true);
    text->setFont(ui::appFont(15));
    column->addWidget(text);

    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    const auto button = [&](const QString& label, const char* name, ui::ButtonKind kind,
                            Answer answer) {
        auto* made = new QPushButton(label, this);
        made->setObjectName(QString::fromLatin1(name));
        made->setMinimumHeight(44);
        ui::setButtonKind(made, kind);
        connect(made, &QPushButton::clicked, this, [this, answer] { answerWith(answer); });
        row->addWidget(made);
        return made;
    };
    button(unsettled_sale_text::kShowSales, "unsettledSaleShowSales", ui::ButtonKind::outlined,
           Answer::showSales);
    button(unsettled_sale_text::kChange, "unsettledSaleChange", ui::ButtonKind::outlined,
           Answer::change);
    button(unsettled_sale_text::kKeep, "unsettledSaleKeep", ui::ButtonKind::filled, Answer::keep)
        ->setDefault(true);
    column->addLayout(row);
}

void UnsettledSaleDialog::answerWith(Answer answer) {
    _answer = answer;
    accept();
}

QCoro::Task<Answer> PosScreenWidgetDialogs::askChangeUnsettledSale() {
    const QPointer<QWidget> parent = _parent;
    if (!parent) co_return Answer::keep;
    QPointer<UnsettledSaleDialog> dialog = new UnsettledSaleDialog(parent);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
    DialogEnd end(dialog);
    co_await end;
    if (!dialog) co_return Answer::keep;
    const Answer answer = dialog->answer();
    dialog->deleteLater();
    co_return answer;
}

void PosScreenWidgetDialogs::showSales() {
    if (!_parent || !_state) return;
    // A child of the counter, as the header's own "Ventas": it goes with the screen and its
    // printer, and deletes itself once closed and its prints have ended.
    auto* dialog = new SalesHistoryDialog(_state->api(), _state->printer(), _parent);
    const QPointer<PosScreenState> state = _state;
    QObject::connect(dialog, &QDialog::finished, dialog, [state] {
        // Started without waiting; it never fails.
        if (state) state->refreshSummary();
    });
    dialog->open();
}

}  // namespace tarvo
