/*
 * A modal sheet that asks for the receiver of a factura. It has a header with an icon, titles and
 * a close button, a scrolling body holding a ReceiverForm filled from the current receiver, and a
 * Cancel and Save footer. Save validates every field at once and shows the errors under the
 * fields. It accepts only when the receiver is valid, keeping it in _saved first. Cancel and the
 * close button reject, and a tap outside does not close the sheet. The card's size follows the
 * window through sizeFor.
 */
#include "sales/restaurant_invoice_dialog.h"

#include "sales/receiver_form.h"
#include "ui/icons.h"
#include "ui/theme.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

constexpr int kMargin = 16;
// Given to ReceiverForm as the width from which its fields pair up two per row.
constexpr int kTwoColumnBodyWidth = 600;

QString mutedStyle() {
    return QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name());
}

}  // namespace

RestaurantInvoiceDialog::RestaurantInvoiceDialog(std::optional<CustomerFiscalInfo> current,
                                                 QWidget* parent)
    : ui::SheetDialog(parent), _form(new ReceiverForm(kTwoColumnBodyWidth)) {
    setObjectName(QStringLiteral("restaurantInvoiceDialog"));
    setModal(true);
    // A tap outside leaves the sheet open, so typed data is not lost by accident.
    setClosesOnOutsideTap(false);
    setCardSizeRule(&RestaurantInvoiceDialog::sizeFor);
    setWindowTitle(QStringLiteral("Datos para emitir factura"));

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("invoiceDialogHeader"));
    header->setAutoFillBackground(true);
    // The header fills its own background with the page colour; without autoFillBackground the
    // palette's Window colour would not be painted.
    QPalette pagePalette = header->palette();
    pagePalette.setColor(QPalette::Window, ui::color(ui::colors::page));
    header->setPalette(pagePalette);

    auto* icon = new QLabel(header);
    icon->setPixmap(ui::iconPixmap(QStringLiteral("receipt_long"), ui::color(ui::colors::brandRed),
                                   28, devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("Datos para emitir factura"), header);
    title->setFont(ui::appFont(19, QFont::Bold));
    auto* subtitle =
        new QLabel(QStringLiteral("Completa los datos fiscales del receptor."), header);
    subtitle->setFont(ui::appFont(13));
    subtitle->setStyleSheet(mutedStyle());
    subtitle->setWordWrap(true);
    auto* close = new QToolButton(header);
    close->setObjectName(QStringLiteral("invoiceDialogCloseButton"));
    close->setToolTip(QStringLiteral("Cerrar"));
    close->setIcon(ui::icon(QStringLiteral("close"), ui::color(ui::colors::onSurface)));
    close->setIconSize(QSize(24, 24));
    close->setFixedSize(44, 44);
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(title);
    titles->addWidget(subtitle);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 14, 10, 14);
    headerRow->setSpacing(12);
    headerRow->addWidget(icon, 0, Qt::AlignTop);
    headerRow->addLayout(titles, 1);
    headerRow->addWidget(close, 0, Qt::AlignTop);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("invoiceDialogBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The viewport paints no background of its own, so the card shows through behind the form.
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget;
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(20, 16, 20, 16);
    bodyLayout->addWidget(_form);
    // The stretch keeps the form at the top when the body is taller than the form.
    bodyLayout->addStretch(1);
    scroll->setWidget(body);
    // With no current receiver the fields open empty.
    _form->setTexts(ReceiverTexts::of(current));

    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("invoiceDialogCancelButton"));
    ui::setButtonKind(cancel, ui::ButtonKind::text);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* save = new QPushButton(ui::icon(QStringLiteral("check"), Qt::white),
                                 QStringLiteral("Guardar datos"), this);
    save->setObjectName(QStringLiteral("invoiceDialogSaveButton"));
    // With autoDefault off, Enter in a field does not trigger Save.
    save->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &RestaurantInvoiceDialog::submit);

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(20, 10, 20, 16);
    footer->setSpacing(12);
    footer->addStretch(1);
    footer->addWidget(cancel);
    footer->addWidget(save);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(scroll, 1);
    layout->addLayout(footer);
}

void RestaurantInvoiceDialog::submit() {
    // Focus is cleared only when it sits on a widget inside this dialog; focus elsewhere in the
    // app is left alone.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        focused->clearFocus();
    const ReceiverValidation validation = validateReceiver(_form->texts());
    // The errors are always set, so messages from an earlier attempt disappear once their fields
    // are fixed.
    _form->setErrors(validation.errors);
    if (!validation.receiver.has_value()) return;
    _saved = validation.receiver;
    accept();
}

QSize RestaurantInvoiceDialog::sizeFor(const QSize& window) {
    // For a 1024 by 768 window: 992 is clamped to 760 and 736 to 700. For 360 by 640: 328 by 608.
    // A window 300 wide gives 268, which is raised to 320.
    return {std::clamp(window.width() - 2 * kMargin, 320, 760),
            std::clamp(window.height() - 2 * kMargin, 360, 700)};
}

}  // namespace tarvo
