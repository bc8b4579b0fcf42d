/*
 * Builds the seven receiver inputs of a factura from kFields and lays them out in one column, or
 * in two once the form is wide enough. texts and setTexts move all seven values. setErrors and
 * errors cover every field except the city, which is never given an error text here. The _fields
 * index constants used throughout must follow the order of kFields, since field i is built from
 * kFields[i].
 */
#include "sales/receiver_form.h"

#include "sales/customer_field.h"

#include <QGridLayout>
#include <QLineEdit>
#include <QResizeEvent>

namespace tarvo {

namespace {

using detail::CustomerField;
using Keyboard = CustomerField::Keyboard;
using Caps = CustomerField::Capitalization;

// Name, label, icon, keyboard and capitalization for one CustomerField.
struct FieldLook {
    const char* name;
    const char* label;
    const char* icon;
    Keyboard keyboard;
    Caps capitalization;
};

// In the order of the one-column layout.
constexpr FieldLook kFields[] = {
    {"receiverRut", "RUT receptor", "badge", Keyboard::text, Caps::characters},
    {"receiverBusinessName", "Razon social", "business", Keyboard::text, Caps::words},
    {"receiverGiro", "Giro", "work", Keyboard::text, Caps::sentences},
    {"receiverAddress", "Direccion", "home", Keyboard::text, Caps::words},
    {"receiverCommune", "Comuna", "map", Keyboard::text, Caps::words},
    {"receiverCity", "Ciudad", "location_city", Keyboard::text, Caps::words},
    {"receiverEmail", "Email", "email", Keyboard::email, Caps::none},
};

// Used for both the row and the column gaps.
constexpr int kSpacing = 12;

}  // namespace

ReceiverForm::ReceiverForm(int twoColumnWidth, QWidget* parent)
    : QWidget(parent), _twoColumnWidth(twoColumnWidth), _grid(new QGridLayout(this)) {
    setObjectName(QStringLiteral("receiverForm"));
    _grid->setContentsMargins(0, 0, 0, 0);
    _grid->setHorizontalSpacing(kSpacing);
    _grid->setVerticalSpacing(kSpacing);
    for (int i = 0; i < fieldCount; ++i) {
        const FieldLook& look = kFields[i];
        auto* field =
            new CustomerField(QString::fromLatin1(look.label), QString::fromLatin1(look.icon),
                              look.keyboard, look.capitalization, this);
        // For example, "receiverRut" gives "receiverRutField" for the field and "receiverRutInput"
        // for its line edit.
        field->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("Field"));
        field->lineEdit()->setObjectName(QString::fromLatin1(look.name) + QStringLiteral("Input"));
        _fields[i] = field;
    }
    // The form starts in one column; resizeEvent switches to two once a wide enough size arrives.
    arrange(false);
}

ReceiverTexts ReceiverForm::texts() const {
    return {_fields[rut]->text(),     _fields[businessName]->text(), _fields[giro]->text(),
            _fields[address]->text(), _fields[commune]->text(),      _fields[city]->text(),
            _fields[email]->text()};
}

void ReceiverForm::setTexts(const ReceiverTexts& texts) {
    // Pointers in field order, so that value i goes to _fields[i].
    const std::array<const QString*, fieldCount> values{
        &texts.rut,     &texts.businessName, &texts.giro, &texts.address,
        &texts.commune, &texts.city,         &texts.email};
    for (int i = 0; i < fieldCount; ++i) _fields[i]->lineEdit()->setText(*values[i]);
}

void ReceiverForm::setErrors(const ReceiverErrors& errors) {
    _fields[rut]->setErrorText(errors.rut);
    _fields[businessName]->setErrorText(errors.businessName);
    _fields[giro]->setErrorText(errors.giro);
    _fields[address]->setErrorText(errors.address);
    _fields[commune]->setErrorText(errors.commune);
    _fields[email]->setErrorText(errors.email);
}

ReceiverErrors ReceiverForm::errors() const {
    return {_fields[rut]->errorText(),     _fields[businessName]->errorText(),
            _fields[giro]->errorText(),    _fields[address]->errorText(),
            _fields[commune]->errorText(), _fields[email]->errorText()};
}

void ReceiverForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The threshold is inclusive: a width exactly equal to _twoColumnWidth gets two columns. The
    // grid is rebuilt only when the column count changes.
    const bool twoColumns = event->size().width() >= _twoColumnWidth;
    if (twoColumns != _twoColumns) arrange(twoColumns);
}

void ReceiverForm::arrange(bool twoColumns) {
    _twoColumns = twoColumns;
    // Every field is removed before being placed again, so no widget stays in its old cell.
    for (CustomerField* field : _fields) _grid->removeWidget(field);
    for (int i = 0; i < fieldCount; ++i) {
        if (twoColumns) {
            // The e-mail, last and alone, spans both columns.
            const bool alone = i == email;
            // Top-aligned: a message under one field of a pair must not stretch the other.
            _grid->addWidget(_fields[i], i / 2, alone ? 0 : i % 2, 1, alone ? 2 : 1, Qt::AlignTop);
        } else {
            // In one column each field spans both grid columns, one field per row.
            _grid->addWidget(_fields[i], i, 0, 1, 2);
        }
    }
    _grid->setColumnStretch(0, 1);
    // With one column, column 1 gets no stretch, so column 0 takes the whole width.
    _grid->setColumnStretch(1, twoColumns ? 1 : 0);
}

}  // namespace tarvo
