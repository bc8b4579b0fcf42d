#pragma once

#include <QColor>
#include <QFrame>

#include <optional>

class QLabel;

namespace tarvo::ui {

// A header figure: an icon, a small label above and the value in large type.
class MetricPill : public QFrame {
    Q_OBJECT

public:
    MetricPill(const QString& iconName, const QString& label, QWidget* parent = nullptr);

    void setValue(const QString& value);
    QString value() const;
    QString label() const;
    void setIcon(const QString& iconName);
    void setLabel(const QString& label);
    // A figure that calls for attention gets a coloured background; none restores white.
    void setAccent(std::optional<QColor> background);

private:
    QLabel* _icon;
    QLabel* _label;
    QLabel* _value;
    std::optional<QColor> _accent;
};

}  // namespace tarvo::ui
