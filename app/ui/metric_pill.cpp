#include "ui/metric_pill.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace tarvo::ui {

MetricPill::MetricPill(const QString& iconName, const QString& label, QWidget* parent)
    : QFrame(parent),
      _icon(new QLabel(this)),
      _label(new QLabel(label, this)),
      _value(new QLabel(this)) {
    setObjectName(QStringLiteral("metricPill"));
    setAccent(std::nullopt);
    setFixedHeight(50);
    setIcon(iconName);
    _label->setFont(appFont(11, QFont::Medium));
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::onSurfaceMuted).name()));
    _value->setFont(appFont(17, QFont::Black));
    _value->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::onSurface).name()));

    auto* text = new QVBoxLayout;
    text->setContentsMargins(0, 0, 0, 0);
    text->setSpacing(0);
    text->addWidget(_label);
    text->addWidget(_value);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 14, 4);
    row->setSpacing(8);
    row->addWidget(_icon);
    row->addLayout(text);
}

void MetricPill::setIcon(const QString& iconName) {
    _icon->setPixmap(iconPixmap(iconName, color(colors::brandRed), 22, devicePixelRatioF()));
}

void MetricPill::setValue(const QString& value) {
    _value->setText(value);
}

void MetricPill::setLabel(const QString& label) {
    _label->setText(label);
}

void MetricPill::setAccent(std::optional<QColor> background) {
    if (_accent == background && !styleSheet().isEmpty()) return;
    _accent = background;
    const QString fill = background ? background->name() : QStringLiteral("white");
    setStyleSheet(QStringLiteral("tarvo--ui--MetricPill { background: %1; border: 1px solid "
                                 "rgba(0,0,0,24); border-radius: 10px; }")
                      .arg(fill));
}

QString MetricPill::value() const {
    return _value->text();
}

QString MetricPill::label() const {
    return _label->text();
}

}  // namespace tarvo::ui
