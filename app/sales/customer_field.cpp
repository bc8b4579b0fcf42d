/*
 * Turns a field's keyboard kind and capitalisation into Qt input method hints and sets them on the
 * text field's line edit.
 */
#include "sales/customer_field.h"

#include <QLineEdit>

namespace tarvo::detail {

namespace {

// Predictive text is always off. An email or phone keyboard decides the hints alone and ignores
// capitalisation. For plain text, none adds no-auto-uppercase, characters prefers uppercase, and
// words and sentences keep the base hints. For example, phone with words gives no-predictive plus
// dialable characters.
Qt::InputMethodHints hintsFor(CustomerField::Keyboard keyboard,
                              CustomerField::Capitalization capitalization) {
    Qt::InputMethodHints hints = Qt::ImhNoPredictiveText;
    switch (keyboard) {
        case CustomerField::Keyboard::email:
            return hints | Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase;
        case CustomerField::Keyboard::phone:
            return hints | Qt::ImhDialableCharactersOnly;
        case CustomerField::Keyboard::text:
            break;
    }
    switch (capitalization) {
        case CustomerField::Capitalization::none:
            return hints | Qt::ImhNoAutoUppercase;
        case CustomerField::Capitalization::characters:
            return hints | Qt::ImhPreferUppercase;
        case CustomerField::Capitalization::words:
        case CustomerField::Capitalization::sentences:
            return hints;
    }
    return hints;
}

}  // namespace

CustomerField::CustomerField(const QString& label, const QString& iconName, Keyboard keyboard,
                             Capitalization capitalization, QWidget* parent)
    : ui::TextField(label, iconName, parent) {
    lineEdit()->setInputMethodHints(hintsFor(keyboard, capitalization));
}

}  // namespace tarvo::detail
