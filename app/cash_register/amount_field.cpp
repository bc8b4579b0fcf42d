/*
 * Builds the outlined amount field: a muted label over a row holding a bold "$ " prefix and a
 * digits-only line edit, with the frame as focus proxy so that focusing the field focuses the
 * edit. One event filter is installed on both the edit and the frame. Focus changes on the edit
 * flip the frame's "focused" property and the label colour, then repolish so property-based style
 * rules apply. A mouse release on either widget queues a select-all.
 */
#include "cash_register/amount_field.h"

#include "ui/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo {

namespace {
// Together with the digits-only validator, this caps the text at twelve digits.
constexpr int kMaxDigits = 12;
}

AmountField::AmountField(const QString& label, QWidget* parent)
    : QFrame(parent), _label(new QLabel(label, this)), _edit(new QLineEdit(this)) {
    // The theme's outlined field look, red while focused.
    setProperty("tarvoField", true);
    // Both properties start false, so property-based style rules match from the first paint;
    // eventFilter only ever changes "focused".
    setProperty("focused", false);
    setProperty("invalid", false);
    setMinimumHeight(64);
    setCursor(Qt::IBeamCursor);

    _label->setFont(ui::appFont(12, QFont::Medium));
    _label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));

    auto* prefix = new QLabel(QStringLiteral("$ "), this);
    prefix->setFont(ui::appFont(22, QFont::Bold));
    _edit->setFont(ui::appFont(22, QFont::Bold));
    _edit->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 700;"));
    _edit->setFrame(false);
    _edit->setAccessibleName(label);
    _edit->setMaxLength(kMaxDigits);
    // The empty text is accepted, so the field can be cleared; "1234" passes, while a key giving
    // "12.5" or "-3" is refused.
    _edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), _edit));
    _edit->setInputMethodHints(Qt::ImhDigitsOnly);
    _edit->setMinimumHeight(32);
    // Filtering the edit catches its focus changes and clicks on the digits; filtering the frame
    // catches clicks on the label or padding.
    _edit->installEventFilter(this);
    installEventFilter(this);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(prefix);
    row->addWidget(_edit, 1);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 6, 14, 6);
    column->setSpacing(0);
    column->addWidget(_label);
    column->addLayout(row);
    // Focus given to the frame moves to the edit, which is where eventFilter watches focus events.
    setFocusProxy(_edit);
}

void AmountField::setText(const QString& text) {
    if (_edit->text() != text) _edit->setText(text);
}

void AmountField::focusAndSelectAll() {
    _edit->setFocus(Qt::OtherFocusReason);
    _edit->selectAll();
}

bool AmountField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        const bool in = event->type() == QEvent::FocusIn;
        setProperty("focused", in);
        _label->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(ui::color(in ? ui::colors::brandRed : ui::colors::onSurfaceMuted).name()));
        repolish();
    }
    if ((watched == _edit || watched == this) && event->type() == QEvent::MouseButtonRelease) {
        // After the line edit placed its cursor: select everything, as a tap on the amount does.
        QTimer::singleShot(0, _edit, [edit = _edit] {
            edit->setFocus(Qt::MouseFocusReason);
            edit->selectAll();
        });
    }
    return QFrame::eventFilter(watched, event);
}

// Style sheets evaluate dynamic-property selectors only at polish time, so after setProperty the
// frame must be unpolished and polished again for the new state to show.
void AmountField::repolish() {
    style()->unpolish(this);
    style()->polish(this);
    update();
}

}  // namespace tarvo
