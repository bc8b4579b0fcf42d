/*
 * Builds, places, styles and labels a row of option buttons made from (value, label) pairs.
 * setOptions rebuilds the buttons, while setSelected, setMetrics and resizes feed restyle, place
 * and elideTexts. place is the one geometry routine: it moves the buttons and, with apply false,
 * answers heightForWidth, so the height a layout reserves matches the placement. Each button keeps
 * its full label in the optionLabel property, because its visible text may be cut or broken over
 * two lines. A click only emits chosen with the option's value; the selection changes only through
 * setSelected.
 */
#include "restaurant/restaurant_option_row.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QFontMetrics>
#include <QPushButton>

#include <algorithm>

namespace tarvo {

RestaurantOptionRow::RestaurantOptionRow(const QString& objectName, int minimumWidth, int gap,
                                         int buttonHeight, Unselected unselected, bool checkMark,
                                         bool compactPadding, QWidget* parent)
    : QWidget(parent),
      _minimumWidth(minimumWidth),
      _gap(gap),
      _buttonHeight(buttonHeight),
      _unselected(unselected),
      _checkMark(checkMark),
      _compactPadding(compactPadding) {
    setObjectName(objectName);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height for width makes the parent layout ask heightForWidth, so it reserves room for wrapped
    // lines.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void RestaurantOptionRow::setOptions(const std::vector<std::pair<QString, QString>>& options) {
    // An equal list leaves the existing buttons untouched, so repeated calls with the same options
    // cost nothing.
    if (options == _options) return;
    _options = options;
    // deleteLater defers deletion to the event loop, so a call made from a button's own click
    // handler does not destroy the sender during its emit.
    for (QPushButton* button : _buttons) button->deleteLater();
    _buttons.clear();
    for (const auto& [value, label] : _options) {
        auto* button = new QPushButton(this);
        // Named after the row and the value, e.g. a row named payments with value cash gives
        // payments_cash.
        button->setObjectName(objectName() + QStringLiteral("_") + value);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("optionLabel", label);
        // The value is captured by copy, so the lambda stays valid after _options is replaced.
        connect(button, &QPushButton::clicked, this, [this, value] { emit chosen(value); });
        // Children added to a widget that is already visible stay hidden until shown.
        button->show();
        _buttons.push_back(button);
    }
    restyle();
    updateGeometry();
    place(width(), true);
}

void RestaurantOptionRow::setSelected(const QString& value) {
    if (value == _selected) return;
    _selected = value;
    restyle();
}

void RestaurantOptionRow::setLabelLines(int lines) {
    // Out-of-range values are pulled into 1..2, e.g. 0 gives 1 and 3 gives 2.
    _labelLines = std::clamp(lines, 1, 2);
    elideTexts();
}

void RestaurantOptionRow::setMetrics(int minimumWidth, int gap, int buttonHeight) {
    if (minimumWidth == _minimumWidth && gap == _gap && buttonHeight == _buttonHeight) return;
    _minimumWidth = minimumWidth;
    _gap = gap;
    _buttonHeight = buttonHeight;
    updateGeometry();
    place(width(), true);
}

QPushButton* RestaurantOptionRow::buttonFor(const QString& value) const {
    for (std::size_t i = 0; i < _options.size(); ++i) {
        // _buttons is built in the same order as _options, so one index serves both; an unknown
        // value gives nullptr.
        if (_options[i].first == value) return _buttons[i];
    }
    return nullptr;
}

void RestaurantOptionRow::restyle() {
    // These paddings must match the ones elideTexts subtracts, or the texts are cut to the wrong
    // width.
    const int padding = _compactPadding ? 8 : 12;
    for (std::size_t i = 0; i < _buttons.size(); ++i) {
        QPushButton* button = _buttons[i];
        const bool chosen = _options[i].first == _selected;
        // The row sets each button's height itself; the theme's minimum would make them taller
        // than the lines the row leaves for them.
        const QString base = QStringLiteral(
                                 "QPushButton { border-radius: 10px; padding: 0 %1px; "
                                 "font-weight: 700; min-height: 0px; ")
                                 .arg(padding);
        QString look;
        if (chosen) {
            look = QStringLiteral("background: #FFC72C; color: #181818; border: none; }");
        } else if (_unselected == Unselected::tonal) {
            look = QStringLiteral("background: #F1E6E4; color: #3A2F2C; border: none; }");
        } else {
            look = QStringLiteral(
                "background: transparent; color: #3A2F2C; border: 1px solid #C9BEBA; }");
        }
        button->setStyleSheet(base + look);
        button->setFont(ui::appFont(_compactPadding ? 13 : 14, QFont::Bold));
        // The tooltip carries the full label, since the visible text may be elided.
        button->setToolTip(button->property("optionLabel").toString());
        const bool marked = _checkMark && chosen;
        // elideTexts reserves 24 pixels of text room for this 20-pixel icon on the marked button.
        button->setIcon(marked ? ui::icon(QStringLiteral("check_circle"), QColor(0xFF181818), 20)
                               : QIcon());
        button->setIconSize(QSize(20, 20));
    }
    place(width(), true);
    // Eliding comes after placing because it needs each button's final width.
    elideTexts();
}

int RestaurantOptionRow::place(int width, bool apply) const {
    const int n = static_cast<int>(_buttons.size());
    // An empty row takes no height.
    if (n < 1) return 0;
    // Example: 3 buttons of minimum 100 with gap 8 need 3*100 + 2*8 = 316.
    const int needed = n * _minimumWidth + std::max(n - 1, 0) * _gap;
    if (width >= needed) {
        // At width 401: (401 - 16) / 3 = 128 each, at x 0, 136 and 272; the one leftover pixel
        // stays at the right end.
        const int each = (width - (n - 1) * _gap) / n;
        if (apply) {
            for (int i = 0; i < n; ++i) {
                _buttons[i]->setGeometry(i * (each + _gap), 0, each, _buttonHeight);
            }
        }
        return _buttonHeight;
    }
    const int perLine = std::max(1, (width + _gap) / (_minimumWidth + _gap));
    int line = 0;
    for (int i = 0; i < n; ++i) {
        line = i / perLine;
        const int column = i % perLine;
        if (apply) {
            _buttons[i]->setGeometry(column * (_minimumWidth + _gap), line * (_buttonHeight + _gap),
                                     _minimumWidth, _buttonHeight);
        }
    }
    // line holds the last button's line; in the example with height 48 this gives 2*48 + 8 = 104.
    return (line + 1) * _buttonHeight + line * _gap;
}

void RestaurantOptionRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place(width(), true);
    elideTexts();
}

void RestaurantOptionRow::elideTexts() {
    // Texts that do not fit take a second line where the row allows it, then are cut with an
    // ellipsis to the width each button got.
    for (std::size_t i = 0; i < _buttons.size(); ++i) {
        QPushButton* button = _buttons[i];
        const QString label = button->property("optionLabel").toString();
        const bool marked = _checkMark && _options[i].first == _selected;
        // Room is the button width minus the padding on both sides, minus 24 when the check icon
        // is shown.
        const int room = button->width() - 2 * (_compactPadding ? 8 : 12) - (marked ? 24 : 0);
        // A button that has no usable width yet gets the full label; the next resize elides it.
        if (room <= 0) {
            button->setText(label);
            continue;
        }
        const QFontMetrics metrics(button->font());
        // elidedText leaves a fitting label unchanged, so this branch serves both the fitting
        // label and the one-line row.
        if (metrics.horizontalAdvance(label) <= room || _labelLines < 2) {
            button->setText(metrics.elidedText(label, Qt::ElideRight, room));
            continue;
        }
        // The words that fit go on the first line; the rest, cut if need be, on the second.
        const QStringList words = label.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QString first;
        qsizetype used = 0;
        // The first word is always taken, even when it alone is too wide; it is then elided.
        for (; used < words.size(); ++used) {
            const QString next = first.isEmpty() ? words[used] : first + u' ' + words[used];
            if (!first.isEmpty() && metrics.horizontalAdvance(next) > room) break;
            first = next;
        }
        // Empty only when the label holds a single word wider than the room.
        const QString rest = words.mid(used).join(QLatin1Char(' '));
        button->setText(
            metrics.elidedText(first, Qt::ElideRight, room) +
            (rest.isEmpty() ? QString() : u'\n' + metrics.elidedText(rest, Qt::ElideRight, room)));
    }
}

int RestaurantOptionRow::heightForWidth(int width) const {
    // Measures without moving any button, as a const query must.
    return place(width, false);
}

QSize RestaurantOptionRow::sizeHint() const {
    const int n = static_cast<int>(_buttons.size());
    // The width that holds every button on one line at the minimum width.
    return {n * _minimumWidth + std::max(n - 1, 0) * _gap, _buttonHeight};
}

QSize RestaurantOptionRow::minimumSizeHint() const {
    // One button wide; an empty row asks for no height.
    return {_minimumWidth, _buttons.empty() ? 0 : _buttonHeight};
}

}  // namespace tarvo
