#pragma once

#include <QIcon>
#include <QPushButton>

class QTimer;

namespace tarvo::ui {

// A filled button that can show that its action is running: a small white spinner and a busy
// label, disabled until the action ends.
class BusyButton : public QPushButton {
    Q_OBJECT

public:
    BusyButton(const QIcon& icon, const QString& text, QWidget* parent = nullptr);

    // Busy shows the spinner with busyText and disables the button; otherwise the icon and text
    // given at construction come back.
    void setBusy(bool busy, const QString& busyText = QString());
    bool isBusy() const { return _busy; }

private:
    void advanceSpinner();

    QIcon _idleIcon;
    QString _idleText;
    bool _busy = false;
    int _angle = 0;
    QTimer* _timer;
};

}  // namespace tarvo::ui
