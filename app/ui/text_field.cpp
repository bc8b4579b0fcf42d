/*
 * TextField builds a frame holding an icon and a column with a small label above a frameless line
 * edit, with an error label below the frame. The frame is styled through the dynamic properties
 * tarvoField, focused and invalid, which the application style sheet's selectors match. Each
 * property change is followed by repolishFrame so the sheet applies again. Event filters track the
 * edit's focus and turn presses on the frame into focus on the edit, and the focus proxy sends the
 * field's own focus to the edit.
 */
#include "ui/text_field.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo::ui {

namespace {
constexpr int kIconSize = 22;
constexpr int kTouchTarget = 44;
}  // namespace

TextField::TextField(const QString& label, const QString& iconName, QWidget* parent)
    : QWidget(parent),
      _frame(new QFrame(this)),
      _label(new QLabel(label, _frame)),
      _edit(new QLineEdit(_frame)),
      _error(new QLabel(this)) {
    // The properties are set before the first polish, so the selectors match from the start.
    _frame->setProperty("tarvoField", true);
    _frame->setProperty("focused", false);
    _frame->setProperty("invalid", false);
    _frame->setMinimumHeight(58);
    _frame->setCursor(Qt::IBeamCursor);

    auto* icon = new QLabel(_frame);
    // The icon is rendered once, at the device pixel ratio the widget has when it is built.
    icon->setPixmap(
        iconPixmap(iconName, color(colors::onSurfaceMuted), kIconSize, devicePixelRatioF()));
    icon->setFixedWidth(kIconSize + 4);

    _label->setFont(appFont(12, QFont::Medium));
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::onSurfaceMuted).name()));
    _edit->setFont(appFont(16));
    _edit->setFrame(false);
    // Screen readers get the label text, since the visible label is a separate widget.
    _edit->setAccessibleName(label);
    _edit->installEventFilter(this);
    _frame->installEventFilter(this);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_label);
    column->addWidget(_edit);

    auto* row = new QHBoxLayout(_frame);
    row->setContentsMargins(12, 6, 4, 6);
    row->setSpacing(10);
    row->addWidget(icon);
    row->addLayout(column, 1);

    _error->setObjectName(QStringLiteral("fieldError"));
    _error->setWordWrap(true);
    _error->setFont(appFont(12));
    _error->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::errorText).name()));
    _error->setContentsMargins(12, 4, 12, 0);
    _error->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(_frame);
    layout->addWidget(_error);
    setFocusProxy(_edit);
}

QString TextField::text() const {
    return _edit->text();
}

void TextField::setErrorText(const QString& message) {
    // Returns early when nothing would change; for example, clearing a field whose error is
    // already hidden costs no repolish.
    if (_error->text() == message && _error->isHidden() == message.isEmpty()) return;
    _error->setText(message);
    _error->setVisible(!message.isEmpty());
    _frame->setProperty("invalid", !message.isEmpty());
    repolishFrame();
}

QString TextField::errorText() const {
    // A hidden error reports empty, whatever text the label still holds.
    return _error->isHidden() ? QString() : _error->text();
}

QToolButton* TextField::addTrailingButton(const QString& objectName) {
    // Each call appends another button at the end of the frame's row, after the text column.
    auto* button = new QToolButton(_frame);
    button->setObjectName(objectName);
    button->setAutoRaise(true);
    button->setFixedSize(kTouchTarget, kTouchTarget);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setCursor(Qt::PointingHandCursor);
    // Tab focus only, so tapping the button leaves the cursor in the edit.
    button->setFocusPolicy(Qt::TabFocus);
    button->setStyleSheet(
        QStringLiteral("QToolButton { border: none; border-radius: 22px; background: transparent; }"
                       "QToolButton:pressed { background: rgba(0, 0, 0, 20); }"));
    // The cast holds because the frame's layout is the QHBoxLayout set in the constructor.
    static_cast<QHBoxLayout*>(_frame->layout())->addWidget(button);
    return button;
}

bool TextField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _edit &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
        // The label turns brand red while focused and goes back to muted grey on focus out.
        _frame->setProperty("focused", event->type() == QEvent::FocusIn);
        _label->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(color(event->type() == QEvent::FocusIn ? colors::brandRed
                                                            : colors::onSurfaceMuted)
                         .name()));
        repolishFrame();
    } else if (watched == _frame && event->type() == QEvent::MouseButtonPress) {
        // A tap anywhere on the box puts the cursor in the text, as on a touch terminal.
        _edit->setFocus(Qt::MouseFocusReason);
    }
    // Events are not consumed, so the edit and the frame still handle them normally.
    return QWidget::eventFilter(watched, event);
}

void TextField::repolishFrame() {
    // Unpolish and polish make the style re-read the dynamic properties the sheet's selectors
    // match.
    _frame->style()->unpolish(_frame);
    _frame->style()->polish(_frame);
    _frame->update();
}

}  // namespace tarvo::ui
