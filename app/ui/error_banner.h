#pragma once

#include <QFrame>

class QLabel;

namespace tarvo::ui {

// The shared error box: a lightly red-tinted, full-width panel with a red error icon and the
// message in bold. Screens show it only while they have an error.
class ErrorBanner : public QFrame {
    Q_OBJECT

public:
    explicit ErrorBanner(QWidget* parent = nullptr);

    void setMessage(const QString& message);
    QString message() const;

private:
    QLabel* _icon;
    QLabel* _message;
};

}  // namespace tarvo::ui
