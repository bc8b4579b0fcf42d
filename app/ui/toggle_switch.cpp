/*
 * Draws a checkable row by hand: an icon on the left, the elided label, and a rounded track on the
 * right whose colour and thumb side follow isChecked(). The constructor makes the button
 * checkable, so QAbstractButton toggles it on a click anywhere in the row and calls for a repaint.
 * sizeHint() adds up the same icon, gap, text and track widths that paintEvent() lays out.
 */
#include "ui/toggle_switch.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>

namespace tarvo::ui {

namespace {

constexpr int kRowHeight = 48;
constexpr int kIconSize = 22;
constexpr int kTrackWidth = 46;
constexpr int kTrackHeight = 26;

}  // namespace

ToggleSwitch::ToggleSwitch(const QString& label, const QString& iconName, QWidget* parent)
    : QAbstractButton(parent), _iconName(iconName) {
    setText(label);
    setCheckable(true);
    setFont(appFont(15, QFont::Medium));
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(kRowHeight);
}

QSize ToggleSwitch::sizeHint() const {
    // Width is the text advance plus 100 (22 + 16 + 16 + 46), so a label 120 px wide asks for 220
    // x 48.
    return {kIconSize + 16 + fontMetrics().horizontalAdvance(text()) + 16 + kTrackWidth,
            kRowHeight};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor ink = color(colors::onSurface);
    painter.drawPixmap(
        0, (height() - kIconSize) / 2,
        iconPixmap(_iconName, color(colors::onSurfaceMuted), kIconSize, devicePixelRatioF()));
    painter.setPen(ink);
    painter.setFont(font());
    // The label starts 12 px past the icon and stops short of the track: a 220 px row leaves 220 -
    // 92 = 128 px, and longer labels are elided on the right rather than drawn under the switch.
    const QRect textRect(kIconSize + 12, 0, width() - kIconSize - 24 - kTrackWidth, height());
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textRect.width()));

    // The track sits 2 px in from the right edge and is centred vertically: in a 48 px row its top
    // is at 11.
    const QRectF track(width() - kTrackWidth - 2, (height() - kTrackHeight) / 2.0, kTrackWidth,
                       kTrackHeight);
    const QColor red = color(colors::brandRed);
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? red : QColor(0, 0, 0, 60));
    painter.drawRoundedRect(track, kTrackHeight / 2.0, kTrackHeight / 2.0);
    // The thumb is 20 px across with a 3 px margin, so it spans right-23 to right-3 when checked
    // and left+3 to left+23 when not.
    const qreal thumb = kTrackHeight - 6;
    const qreal x = isChecked() ? track.right() - thumb - 3 : track.left() + 3;
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 3, thumb, thumb));
}

}  // namespace tarvo::ui
