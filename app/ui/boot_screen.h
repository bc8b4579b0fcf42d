#pragma once

#include <QWidget>

class QLabel;

namespace tarvo {

// A blank page with a centred red spinner: what the app shows while it reads the stored
// session, and what the counter shows while its catalogue loads. The optional status line under
// the spinner says what is being loaded and how far it is.
class BootScreen : public QWidget {
    Q_OBJECT

public:
    explicit BootScreen(QWidget* parent = nullptr);

    void setStatus(const QString& text);
    QString status() const;

private:
    QLabel* _status;
};

}  // namespace tarvo
