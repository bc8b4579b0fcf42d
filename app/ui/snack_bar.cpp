/*
 * SnackBar is a word-wrapped label child of its parent, hidden until showMessage sets the text,
 * places it at the bottom centre, raises it above its siblings and starts a single-shot timer that
 * hides it. A new message replaces the text and restarts the timer. While visible, it is placed
 * again whenever its parent is resized.
 */
#include "ui/snack_bar.h"

#include "ui/theme.h"

#include <QEvent>
#include <QTimer>

namespace tarvo::ui {

SnackBar::SnackBar(QWidget* parent) : QLabel(parent), _timer(new QTimer(this)) {
    setObjectName(QStringLiteral("snackBar"));
    setWordWrap(true);
    setFont(appFont(15, QFont::Bold));
    setMinimumHeight(48);
    setContentsMargins(18, 12, 18, 12);
    setStyleSheet(QStringLiteral("tarvo--ui--SnackBar { background: %1; color: white; "
                                 "border-radius: 8px; }")
                      .arg(color(colors::brandRed).name()));
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &QWidget::hide);
    // The parent is used directly here, so it must not be null.
    parent->installEventFilter(this);
    hide();
}

void SnackBar::showMessage(const QString& text, int milliseconds) {
    setText(text);
    place();
    show();
    raise();
    _timer->start(milliseconds);
}

bool SnackBar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent() && event->type() == QEvent::Resize && isVisible()) place();
    return QLabel::eventFilter(watched, event);
}

void SnackBar::place() {
    const QWidget* host = parentWidget();
    // A host 800 wide gives width 640 at x 80; a host 400 wide gives 368 at x 16.
    const int width = std::min(host->width() - 32, 640);
    // heightForWidth gives the wrapped text's height, and the bar is never lower than 48.
    const int height = std::max(48, heightForWidth(width));
    setGeometry((host->width() - width) / 2, host->height() - height - 16, width, height);
}

}  // namespace tarvo::ui
