/*
 * Builds the "Venta libre" dialog from a name field, prefilled with the default name, and a price
 * field. Both "Agregar" and Enter in the price field lead to submit(). A refused price shows its
 * reason under the field and keeps the dialog open. A valid one stores the entry, emits
 * entryChosen and then accepts, so handlers can read entry() and run before the dialog closes and,
 * with WA_DeleteOnClose, is deleted.
 */
#include "retail/free_sale_dialog.h"

#include "ui/text_field.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {
// The card's preferred width adds the layout's 24 + 24 side margins: 360 + 48 = 408.
constexpr int kContentWidth = 360;
}

FreeSaleDialog::FreeSaleDialog(QWidget* parent)
    : ui::SheetDialog(parent),
      _name(new ui::TextField(QStringLiteral("Nombre"), QStringLiteral("sell"), this)),
      _price(new ui::TextField(QStringLiteral("Precio bruto"), QStringLiteral("payments"), this)) {
    setObjectName(QStringLiteral("freeSaleDialog"));
    setWindowTitle(QStringLiteral("Venta libre"));
    setModal(true);
    // The dialog deletes itself once closed, so callers must not keep the pointer afterwards.
    setAttribute(Qt::WA_DeleteOnClose);

    auto* title = new QLabel(QStringLiteral("Venta libre"), this);
    title->setFont(ui::appFont(22, QFont::Bold));

    _name->setObjectName(QStringLiteral("freeSaleName"));
    _name->lineEdit()->setObjectName(QStringLiteral("freeSaleNameEdit"));
    _name->lineEdit()->setText(freeSaleDefaultName());
    _price->setObjectName(QStringLiteral("freeSalePrice"));
    _price->lineEdit()->setObjectName(QStringLiteral("freeSalePriceEdit"));
    // A numeric keyboard on touch terminals; "." and "," stay available for 1.990,5.
    _price->lineEdit()->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    connect(_price->lineEdit(), &QLineEdit::returnPressed, this, &FreeSaleDialog::submit);
    // The reason for a refused price goes away as soon as the cashier corrects it.
    connect(_price->lineEdit(), &QLineEdit::textEdited, this,
            [this] { _price->setErrorText(QString()); });

    auto* cancel = new QPushButton(QStringLiteral("Cancelar"), this);
    cancel->setObjectName(QStringLiteral("freeSaleCancel"));
    ui::setButtonKind(cancel, ui::ButtonKind::text);
    // Neither button becomes a default button, so Enter is handled only by the price field's
    // returnPressed connection.
    cancel->setAutoDefault(false);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* add = new QPushButton(QStringLiteral("Agregar"), this);
    add->setObjectName(QStringLiteral("freeSaleAdd"));
    add->setAutoDefault(false);
    connect(add, &QPushButton::clicked, this, &FreeSaleDialog::submit);

    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    actions->addStretch(1);
    actions->addWidget(cancel);
    actions->addWidget(add);

    auto* content = new QWidget(this);
    // std::min(360, 280) is 280: the content may shrink to 280 while the card prefers 408.
    content->setMinimumWidth(std::min(kContentWidth, 280));
    auto* fields = new QVBoxLayout(content);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(_name);
    fields->addWidget(_price);

    auto* layout = new QVBoxLayout(card());
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(16);
    layout->addWidget(title);
    layout->addWidget(content);
    layout->addLayout(actions);
    setCardPreferredWidth(kContentWidth + 48);

    // Focus starts on the price because the name already holds the default.
    _price->setFocus();
}

void FreeSaleDialog::submit() {
    const FreeSalePriceReading reading = readFreeSalePrice(_price->text());
    if (!reading.price) {
        _price->setErrorText(reading.error);
        _price->setFocus();
        return;
    }
    // A blank name becomes the default name; a free sale always adds quantity 1.
    _entry = FreeSaleEntry{freeSaleName(_name->text()), *reading.price, 1};
    emit entryChosen(*_entry);
    accept();
}

}  // namespace tarvo
