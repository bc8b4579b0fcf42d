#pragma once

#include "ui/text_field.h"

namespace tarvo::detail {

// A labelled customer form field: the app's text field with the keyboard and capitalisation a
// touch keyboard should offer for that kind of data.
class CustomerField : public ui::TextField {
    Q_OBJECT

public:
    enum class Keyboard { text, email, phone };
    enum class Capitalization { none, characters, words, sentences };

    CustomerField(const QString& label, const QString& iconName, Keyboard keyboard,
                  Capitalization capitalization, QWidget* parent = nullptr);
};

}  // namespace tarvo::detail
