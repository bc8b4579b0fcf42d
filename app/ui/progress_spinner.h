#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

namespace tarvo::ui {

// An indeterminate circular progress indicator: an arc that turns while the widget is shown.
class ProgressSpinner : public QWidget {
    Q_OBJECT

public:
    explicit ProgressSpinner(int diameter, const QColor& color, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    QSize sizeHint() const override;

    // Draws one frame of the spinner in rect; angle in degrees. Shared with widgets that show
    // the spinner inside another control (the busy button).
    static void paintFrame(QPainter& painter, const QRectF& rect, int angle, const QColor& color,
                           qreal lineWidth);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int _diameter;
    QColor _color;
    int _angle = 0;
    QTimer* _timer;
};

}  // namespace tarvo::ui
