/*
 * Switches a push button between its idle icon and label and a busy state, where a 16 ms timer
 * redraws a white spinner icon six degrees further each tick.
 */
#include "ui/busy_button.h"

#include "ui/progress_spinner.h"

#include <QPainter>
#include <QTimer>

namespace tarvo::ui {

namespace {
constexpr int kSpinnerSize = 18;
constexpr int kFrameMs = 16;
}  // namespace

BusyButton::BusyButton(const QIcon& icon, const QString& text, QWidget* parent)
    : QPushButton(icon, text, parent), _idleIcon(icon), _idleText(text), _timer(new QTimer(this)) {
    setIconSize(QSize(20, 20));
    setCursor(Qt::PointingHandCursor);
    _timer->setInterval(kFrameMs);
    connect(_timer, &QTimer::timeout, this, &BusyButton::advanceSpinner);
}

void BusyButton::setBusy(bool busy, const QString& busyText) {
    // Nothing to do when the state is unchanged; a second busy call with another text still goes
    // through, so the label can change while the action runs.
    if (busy == _busy && (!busy || text() == busyText)) return;
    _busy = busy;
    setEnabled(!busy);
    if (busy) {
        setText(busyText);
        setIconSize(QSize(kSpinnerSize, kSpinnerSize));
        _angle = 0;
        // Draws the first frame at once so the spinner shows before the timer's first tick.
        advanceSpinner();
        _timer->start();
    } else {
        _timer->stop();
        setIconSize(QSize(20, 20));
        setIcon(_idleIcon);
        setText(_idleText);
    }
}

void BusyButton::advanceSpinner() {
    // Six degrees each 16 ms frame makes a full turn in 60 frames, 960 ms.
    _angle = (_angle + 6) % 360;
    const qreal ratio = devicePixelRatioF();
    QPixmap frame(qCeil(kSpinnerSize * ratio), qCeil(kSpinnerSize * ratio));
    frame.setDevicePixelRatio(ratio);
    frame.fill(Qt::transparent);
    QPainter painter(&frame);
    ProgressSpinner::paintFrame(painter, QRectF(0, 0, kSpinnerSize, kSpinnerSize), _angle,
                                Qt::white, 2.0);
    painter.end();
    QIcon icon;
    // The button is disabled while busy; keep the spinner white instead of the disabled wash.
    icon.addPixmap(frame, QIcon::Normal);
    icon.addPixmap(frame, QIcon::Disabled);
    setIcon(icon);
}

}  // namespace tarvo::ui
