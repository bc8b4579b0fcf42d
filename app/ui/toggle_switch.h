#pragma once

#include <QAbstractButton>

namespace tarvo::ui {

// An on/off switch with an icon and a label in one touch-sized row: the whole row toggles it.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    ToggleSwitch(const QString& label, const QString& iconName, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _iconName;
};

}  // namespace tarvo::ui
