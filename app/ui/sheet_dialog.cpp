/*
 * SheetDialog is a frameless dialog that, while its parent's window is visible, lies over that
 * window, paints a still picture of it under a black veil and centres the white card inside.
 * cover() chooses the window, takes the picture and sets the dialog's geometry; placeCard() only
 * moves the card, using cardGeometry. Card placement runs on show, on resize, on changes to the
 * size rules and, deferred by a zero-delay timer, after the card's layout changes. Without a
 * visible window the dialog shrinks to the card on the screen and paints nothing itself. A press
 * and release both outside the card reject the dialog unless that is switched off.
 */
#include "ui/sheet_dialog.h"

#include "ui/theme.h"

#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <algorithm>

namespace tarvo::ui {

namespace {
// The dimmed window behind the card.
const QColor kVeil(0, 0, 0, 110);
}  // namespace

SheetDialog::SheetDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), _card(new QFrame(this)) {
    _card->setObjectName(QStringLiteral("sheetCard"));
    _card->setAttribute(Qt::WA_StyledBackground, true);
    _card->setStyleSheet(
        QStringLiteral("QFrame#sheetCard { background: white; border-radius: 14px; }"));
    // The filter catches the card's LayoutRequest events so the card can follow its content.
    _card->installEventFilter(this);
    // Scroll areas inside take the card's white, not the page's colour.
    QPalette white = _card->palette();
    white.setColor(QPalette::Window, Qt::white);
    _card->setPalette(white);
}

void SheetDialog::fitCard() {
    // After the content's layout has settled.
    QTimer::singleShot(0, this, [this] { placeCard(); });
}

void SheetDialog::setCardSizeRule(std::function<QSize(const QSize&)> rule) {
    _sizeRule = std::move(rule);
    placeCard();
}

void SheetDialog::setCardMaximumSize(const QSize& size) {
    _maximum = size;
    placeCard();
}

void SheetDialog::setCardPreferredWidth(int width) {
    _preferredWidth = width;
    placeCard();
}

// Example: for a 1024x768 window, no rule, no preferred width and a hint of 500x400 with no
// height-for-width, room is 992x736, the size is 500x400 and the card goes at (262, 184).
QRect SheetDialog::cardGeometry(const QSize& window) const {
    const QSize room(std::max(0, window.width() - 2 * kWindowMargin),
                     std::max(0, window.height() - 2 * kWindowMargin));
    QSize size;
    if (_sizeRule) {
        // A rule's result is still bounded to the room at the end.
        size = _sizeRule(window);
    } else {
        const QSize hint = _card->sizeHint();
        int width = _preferredWidth > 0 ? _preferredWidth : hint.width();
        width = std::min({width, _maximum.width(), room.width()});
        // heightForWidth returns -1 when the layout has no height-for-width, so the hint's height
        // is used.
        const int forWidth = _card->heightForWidth(width);
        const int height = std::min(forWidth > 0 ? forWidth : hint.height(), _maximum.height());
        size = QSize(width, height);
    }
    size = size.boundedTo(room);
    return QRect(QPoint((window.width() - size.width()) / 2, (window.height() - size.height()) / 2),
                 size);
}

void SheetDialog::cover() {
    QWidget* owner = parentWidget();
    QWidget* window = owner != nullptr ? owner->window() : nullptr;
    // The event filter moves along when the parent or its window changes; _window is a QPointer,
    // so it becomes null if that window is deleted.
    if (window != _window) {
        if (_window) _window->removeEventFilter(this);
        _window = window;
        if (_window) _window->installEventFilter(this);
    }
    _covering = _window != nullptr && _window->isVisible();
    if (_covering) {
        // The backdrop is a still image taken now and renewed only when cover runs again: on show,
        // on a move or resize of the window, and on reparenting.
        _backdrop = _window->grab();
        // The dialog's top-left is the window's top-left on screen, so it lies exactly over the
        // window.
        setGeometry(QRect(_window->mapToGlobal(QPoint(0, 0)), _window->size()));
    } else {
        // Alone: the dialog is its card, as large as the card wants within the screen.
        _backdrop = QPixmap();
        const QScreen* shown = screen() != nullptr ? screen() : QGuiApplication::primaryScreen();
        // 1280x720 is used only when no screen is known.
        const QSize screenSize =
            shown != nullptr ? shown->availableGeometry().size() : QSize(1280, 720);
        // The dialog takes the card's size, and placeCard then makes the card fill the whole
        // dialog.
        resize(cardGeometry(screenSize).size());
    }
    placeCard();
}

void SheetDialog::placeCard() {
    if (_covering) {
        _card->setGeometry(cardGeometry(size()));
    } else {
        _card->setGeometry(rect());
    }
}

void SheetDialog::showEvent(QShowEvent* event) {
    cover();
    QDialog::showEvent(event);
}

void SheetDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    placeCard();
}

void SheetDialog::paintEvent(QPaintEvent*) {
    // Uncovered, the card fills the dialog, so nothing is painted behind it.
    if (!_covering) return;
    QPainter painter(this);
    if (!_backdrop.isNull()) painter.drawPixmap(rect(), _backdrop);
    painter.fillRect(rect(), kVeil);
}

void SheetDialog::mousePressEvent(QMouseEvent* event) {
    // Recording the press means a drag that starts on the card and ends outside does not close the
    // dialog.
    _pressedOutside = _covering && !_card->geometry().contains(event->position().toPoint());
    QDialog::mousePressEvent(event);
}

void SheetDialog::mouseReleaseEvent(QMouseEvent* event) {
    const bool outside = _covering && !_card->geometry().contains(event->position().toPoint());
    const bool tapped = _pressedOutside && outside;
    _pressedOutside = false;
    QDialog::mouseReleaseEvent(event);
    if (tapped && _closesOnOutsideTap) reject();
}

bool SheetDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _card && event->type() == QEvent::LayoutRequest) {
        // The content changed its size: the card follows once the layout has settled.
        QTimer::singleShot(0, this, [this] { placeCard(); });
    } else if (watched == _window && isVisible() &&
               (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        cover();
    }
    return QDialog::eventFilter(watched, event);
}

bool SheetDialog::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange && isVisible()) cover();
    return QDialog::event(event);
}

}  // namespace tarvo::ui
