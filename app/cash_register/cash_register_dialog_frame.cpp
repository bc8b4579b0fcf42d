/*
 * Builds the shared modal frame of the cash-register dialogs: a header row with the title and a
 * round close button, above a body layout that subclasses fill. setBusy sets a flag that makes
 * reject and closeEvent refuse to leave and also disables the close button, so the dialog cannot
 * be dismissed while its request runs.
 */
#include "cash_register/cash_register_dialog_frame.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

CashRegisterDialogFrame::CashRegisterDialogFrame(const QString& title, QWidget* parent)
    : ui::SheetDialog(parent), _closeButton(new QToolButton(this)), _body(new QVBoxLayout) {
    setWindowTitle(title);
    setModal(true);
    setClosesOnOutsideTap(false);

    auto* titleLabel = new QLabel(title, this);
    titleLabel->setObjectName(QStringLiteral("cashRegisterDialogTitle"));
    titleLabel->setFont(ui::appFont(22, QFont::Black));

    _closeButton->setObjectName(QStringLiteral("cashRegisterDialogCloseButton"));
    _closeButton->setToolTip(QStringLiteral("Volver"));
    _closeButton->setAccessibleName(QStringLiteral("Volver"));
    _closeButton->setIcon(ui::icon(QStringLiteral("close"), ui::color(ui::colors::onSurface)));
    _closeButton->setIconSize(QSize(24, 24));
    _closeButton->setFixedSize(44, 44);
    _closeButton->setAutoRaise(true);
    _closeButton->setCursor(Qt::PointingHandCursor);
    _closeButton->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 20); }"));
    // The close button goes through reject, so the busy check there covers it too, as well as
    // Escape, which QDialog routes to reject.
    connect(_closeButton, &QToolButton::clicked, this, &CashRegisterDialogFrame::reject);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->addWidget(titleLabel, 1);
    header->addWidget(_closeButton, 0, Qt::AlignTop);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(22, 18, 22, 22);
    layout->setSpacing(12);
    layout->addLayout(header);
    layout->addLayout(_body, 1);
}

void CashRegisterDialogFrame::setBusy(bool busy) {
    _busy = busy;
    _closeButton->setEnabled(!busy);
}

void CashRegisterDialogFrame::noDefaultButtons() {
    // Only buttons that already exist are changed, so subclasses must call this after creating
    // their buttons.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
}

void CashRegisterDialogFrame::reject() {
    if (_busy) return;
    ui::SheetDialog::reject();
}

void CashRegisterDialogFrame::closeEvent(QCloseEvent* event) {
    // Ignoring the event keeps the window open; without this, closing the window would bypass the
    // busy check in reject.
    if (_busy) {
        event->ignore();
        return;
    }
    ui::SheetDialog::closeEvent(event);
}

}  // namespace tarvo
