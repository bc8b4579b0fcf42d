#pragma once

#include <QLabel>

class QTimer;

namespace tarvo::ui {

// The floating transient bar at the bottom of a window: brand red, white text, gone after a few
// seconds or when the next message replaces it. It floats over its parent's children.
class SnackBar : public QLabel {
    Q_OBJECT

public:
    explicit SnackBar(QWidget* parent);

    void showMessage(const QString& text, int milliseconds = 4000);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QTimer* _timer;
};

}  // namespace tarvo::ui
