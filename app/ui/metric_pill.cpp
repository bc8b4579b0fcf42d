/*
 * Builds a header figure from an icon label and a box holding the label and value. setCompact
 * turns that box from top-to-bottom to left-to-right and shrinks height, margins, spacing, value
 * font and icon together. preferredWidth repeats those same sizes from font metrics, so a header
 * can measure either form before switching.
 */
#include "ui/metric_pill.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QLabel>

#include <algorithm>

namespace tarvo::ui {

MetricPill::MetricPill(const QString& iconName, const QString& label, QWidget* parent)
    : QFrame(parent),
      _icon(new QLabel(this)),
      _label(new QLabel(label, this)),
      _value(new QLabel(this)) {
    setObjectName(QStringLiteral("metricPill"));
    // Called with none so the style sheet gets set; setAccent skips work only once a style sheet
    // exists.
    setAccent(std::nullopt);
    setFixedHeight(50);
    setIcon(iconName);
    _label->setObjectName(QStringLiteral("metricLabel"));
    _value->setObjectName(QStringLiteral("metricValue"));
    _label->setFont(appFont(11, QFont::Medium));
    _label->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::onSurfaceMuted).name()));
    _value->setFont(appFont(17, QFont::Black));
    _value->setStyleSheet(QStringLiteral("color: %1;").arg(color(colors::onSurface).name()));

    // Created without a parent; adding it to the row below hands it to the pill's layout.
    _text = new QBoxLayout(QBoxLayout::TopToBottom);
    _text->setContentsMargins(0, 0, 0, 0);
    _text->setSpacing(0);
    _text->addWidget(_label);
    _text->addWidget(_value);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 4, 14, 4);
    row->setSpacing(8);
    row->addWidget(_icon);
    row->addLayout(_text);
}

void MetricPill::setCompact(bool compact) {
    if (compact == _compact) return;
    _compact = compact;
    setFixedHeight(compact ? 32 : 50);
    _text->setDirection(compact ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _text->setSpacing(compact ? 6 : 0);
    // Compact centres the label vertically beside the larger value; the default alignment restores
    // the stacked form.
    _text->setAlignment(_label, compact ? Qt::AlignVCenter : Qt::Alignment());
    _value->setFont(appFont(compact ? 15 : 17, QFont::Black));
    layout()->setContentsMargins(compact ? 8 : 10, compact ? 2 : 4, compact ? 10 : 14,
                                 compact ? 2 : 4);
    layout()->setSpacing(compact ? 6 : 8);
    // Redraws the icon from the stored name at the new size, 18 compact and 22 otherwise.
    setIcon(_iconName);
    updateGeometry();
}

int MetricPill::preferredWidth(bool compact) const {
    const QFontMetrics label(appFont(11, QFont::Medium));
    const QFontMetrics value(appFont(compact ? 15 : 17, QFont::Black));
    const int labelWidth = label.horizontalAdvance(_label->text());
    const int valueWidth = value.horizontalAdvance(_value->text());
    // Margins, icon and the gap after it, then the texts (beside or over each other); a few
    // pixels more than the exact advance, as the layout rounds.
    if (compact) return 8 + 18 + 6 + labelWidth + 6 + valueWidth + 10 + 4;
    return 10 + 22 + 8 + std::max(labelWidth, valueWidth) + 14 + 4;
}

void MetricPill::setIcon(const QString& iconName) {
    _iconName = iconName;
    _icon->setPixmap(
        iconPixmap(iconName, color(colors::brandRed), _compact ? 18 : 22, devicePixelRatioF()));
}

void MetricPill::setValue(const QString& value) {
    _value->setText(value);
}

void MetricPill::setLabel(const QString& label) {
    _label->setText(label);
}

void MetricPill::setAccent(std::optional<QColor> background) {
    // The empty style sheet check lets the constructor's first call apply white although none
    // equals the initial none.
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
