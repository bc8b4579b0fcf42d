#pragma once

#include <QColor>
#include <QFrame>

#include <optional>

class QBoxLayout;
class QLabel;

namespace tarvo::ui {

// A header figure: an icon, a small label above and the value in large type, 50 high. Compact,
// where the header is short of width, it is 32 high with the label beside the value.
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
    void setCompact(bool compact);
    // The width the pill needs to show its label and value whole, in either form.
    int preferredWidth(bool compact) const;
    bool isCompact() const { return _compact; }

private:
    QString _iconName;
    QBoxLayout* _text;
    bool _compact = false;
    QLabel* _icon;
    QLabel* _label;
    QLabel* _value;
    std::optional<QColor> _accent;
};

}  // namespace tarvo::ui
