/*
 * Builds the modal sheet that asks what to do when a cash sale meets a closed register, and awaits
 * its answer. The constructor lays out a header (lock icon, wrapping title, close button), an
 * explanation, and two equal-width buttons. Each of the two buttons calls choose(), which stores
 * the answer and then accepts or rejects. askClosedRegister opens the sheet window-modal without
 * blocking, suspends until it ends, and reads the stored answer. Every path that ends without a
 * button gives cancel: the close button, a missing parent, or a dialog destroyed while awaited.
 */
#include "cash_register/closed_register_dialog.h"

#include "cash_register/cash_register_widget_dialogs.h"

#include "ui/dialog_end.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

using Answer = ClosedRegisterAnswer;

ClosedRegisterDialog::ClosedRegisterDialog(QWidget* parent) : ui::SheetDialog(parent) {
    setObjectName(QStringLiteral("closedRegisterDialog"));
    setWindowTitle(QStringLiteral("La caja esta cerrada"));
    setCardPreferredWidth(480);

    auto* icon = new QLabel(card());
    icon->setFixedSize(48, 48);
    icon->setAlignment(Qt::AlignCenter);
    icon->setPixmap(ui::iconPixmap(QStringLiteral("lock"), ui::color(ui::colors::brandRed), 28,
                                   devicePixelRatioF()));
    icon->setStyleSheet(QStringLiteral("background: #FBE3E4; border-radius: 10px;"));
    auto* title = new QLabel(QStringLiteral("La caja esta cerrada"), card());
    title->setObjectName(QStringLiteral("closedRegisterTitle"));
    title->setFont(ui::appFont(22, QFont::Bold));
    title->setWordWrap(true);
    auto* close = new QToolButton(card());
    close->setObjectName(QStringLiteral("closedRegisterCloseButton"));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setIcon(ui::icon(QStringLiteral("close"), ui::color(ui::colors::onSurface)));
    close->setIconSize(QSize(24, 24));
    close->setFixedSize(44, 44);
    close->setAutoRaise(true);
    // Rejects directly without calling choose(), so the answer stays at its default of cancel.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(icon, 0, Qt::AlignTop);
    header->addWidget(title, 1);
    header->addWidget(close, 0, Qt::AlignTop);

    auto* text = new QLabel(
        QStringLiteral("Esta venta es en efectivo. Abre la caja para registrar el dinero, o vende "
                       "igual sin abrirla."),
        card());
    text->setObjectName(QStringLiteral("closedRegisterText"));
    text->setWordWrap(true);
    text->setFont(ui::appFont(15));

    auto* open = new QPushButton(ui::icon(QStringLiteral("lock_open"), Qt::white),
                                 QStringLiteral("Abrir caja"), card());
    open->setObjectName(QStringLiteral("closedRegisterOpenButton"));
    open->setMinimumHeight(54);
    // Neither button becomes the default on focus, so Enter does not pick an answer on its own.
    open->setAutoDefault(false);
    auto* sell = new QPushButton(QStringLiteral("Vender igual"), card());
    sell->setObjectName(QStringLiteral("closedRegisterSellButton"));
    sell->setMinimumHeight(54);
    sell->setAutoDefault(false);
    ui::setButtonKind(sell, ui::ButtonKind::outlined);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addWidget(open, 1);
    buttons->addWidget(sell, 1);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(20, 16, 12, 20);
    layout->setSpacing(14);
    layout->addLayout(header);
    layout->addWidget(text);
    layout->addLayout(buttons);

    connect(open, &QPushButton::clicked, this, [this] { choose(Answer::openRegister); });
    connect(sell, &QPushButton::clicked, this, [this] { choose(Answer::sellAnyway); });
}

// The answer is stored before accept() or reject() ends the dialog, so the awaiting code finds it
// already set when it resumes.
void ClosedRegisterDialog::choose(Answer answer) {
    _answer = answer;
    if (answer == Answer::cancel) {
        reject();
    } else {
        accept();
    }
}

QCoro::Task<Answer> CashRegisterWidgetDialogs::askClosedRegister() {
    // Without a parent no sheet is shown, and the caller gets cancel.
    if (!_parent) co_return Answer::cancel;
    // The QPointer turns null if the dialog is destroyed while the coroutine waits, which the
    // check after the await relies on.
    QPointer<ClosedRegisterDialog> dialog = new ClosedRegisterDialog(_parent);
    dialog->setWindowModality(Qt::WindowModal);
    // open() returns at once, unlike exec(); the wait happens at the co_await below instead.
    dialog->open();
    ui::DialogEnd end(dialog);
    co_await end;
    // A destroyed dialog has no answer left to read, so this counts as cancel.
    if (!dialog) co_return Answer::cancel;
    // Deletion is deferred to the event loop, so answer() on the next line still reads a live
    // object.
    dialog->deleteLater();
    co_return dialog->answer();
}

}  // namespace tarvo
