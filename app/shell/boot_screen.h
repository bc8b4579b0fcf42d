#pragma once

#include <QWidget>

namespace tarvo {

// What the app shows while it reads the stored session: a blank page with a red spinner.
class BootScreen : public QWidget {
    Q_OBJECT

public:
    explicit BootScreen(QWidget* parent = nullptr);
};

}  // namespace tarvo
