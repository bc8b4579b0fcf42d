/*
 * A 16 ms timer that runs only while the widget is shown advances _angle by 6 degrees and
 * repaints; one turn takes 60 frames, about 0.96 s. paintFrame is static and draws the arc for any
 * angle, so other widgets can reuse it.
 */
#include "ui/progress_spinner.h"

#include <QPainter>
#include <QTimer>

namespace tarvo::ui {

namespace {
constexpr int kFrameMs = 16;
constexpr int kDegreesPerFrame = 6;
}  // namespace

ProgressSpinner::ProgressSpinner(int diameter, const QColor& color, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _color(color), _timer(new QTimer(this)) {
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TranslucentBackground);
    _timer->setInterval(kFrameMs);
    connect(_timer, &QTimer::timeout, this, [this] {
        // The modulo keeps the angle in 0..354.
        _angle = (_angle + kDegreesPerFrame) % 360;
        update();
    });
}

void ProgressSpinner::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize ProgressSpinner::sizeHint() const {
    return {_diameter, _diameter};
}

void ProgressSpinner::paintFrame(QPainter& painter, const QRectF& rect, int angle,
                                 const QColor& color, qreal lineWidth) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, lineWidth);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const qreal inset = lineWidth / 2.0;
    // The arc's length breathes with the turn so that it reads as motion, not a static ring.
    const int phase = (angle * 2) % 360;
    // The span runs from 60 to 240 degrees and back twice per turn: angle 45 gives phase 90 and
    // span 150, angle 90 gives phase 180 and span 240, and angle 135 gives phase 270 and span 150.
    const int span = 60 + (phase < 180 ? phase : 360 - phase);
    // QPainter angles are in sixteenths of a degree; a start of -angle moves clockwise as the
    // angle grows. The inset keeps the whole pen stroke inside rect.
    painter.drawArc(rect.adjusted(inset, inset, -inset, -inset), -angle * 16, span * 16);
    painter.restore();
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The line is a tenth of the diameter with a floor of 2: 24 px gives 2.4, 16 px gives 2.
    paintFrame(painter, QRectF(rect()), _angle, _color, qMax(2.0, _diameter / 10.0));
}

void ProgressSpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Paired with the stop in hideEvent, so a hidden spinner does no work.
    _timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent* event) {
    _timer->stop();
    QWidget::hideEvent(event);
}

}  // namespace tarvo::ui
