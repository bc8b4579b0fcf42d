/*
 * Draws the tappable choice tiles of the checkout and arranges them in a grid that wraps to the
 * width it is given. Each tile paints itself and knows only whether it is selected; the grid
 * creates one tile per item, turns clicks into chosen(index), and marks one index as selected. The
 * column count, from a fixed value or from the width, drives both heightForWidth, which the layout
 * uses, and the tile positions set on each resize.
 */
#include "retail/checkout_choice_grid.h"

#include "ui/icons.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace tarvo::detail {

namespace {

constexpr int kTileHeight = 56;
constexpr int kGap = 8;
constexpr int kIconSize = 22;

}  // namespace

// Tab focus only, so tapping a tile does not take the focus.
CheckoutChoiceTile::CheckoutChoiceTile(const QString& label, const QString& iconName,
                                       QWidget* parent)
    : QAbstractButton(parent), _iconName(iconName) {
    setText(label);
    setFont(ui::appFont(15, QFont::DemiBold));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kTileHeight);
}

// Skips the update when nothing changes; the accessible description marks the selected tile for
// screen readers.
void CheckoutChoiceTile::setSelected(bool selected) {
    if (_selected == selected) return;
    _selected = selected;
    setAccessibleDescription(selected ? QStringLiteral("seleccionado") : QString());
    update();
}

QSize CheckoutChoiceTile::sizeHint() const {
    // The label width plus the icon plus 40 for padding and the gap.
    return {fontMetrics().horizontalAdvance(text()) + kIconSize + 40, kTileHeight};
}

void CheckoutChoiceTile::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor red = ui::color(ui::colors::brandRed);
    const QColor ink = _selected ? red : ui::color(ui::colors::onSurface);
    const qreal border = _selected ? 2.0 : 1.0;
    // Moves the outline in by half the pen width so the stroke stays inside the widget; the
    // selected tile's 2-pixel border moves in by 1.
    const QRectF box = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
    QPainterPath outline;
    outline.addRoundedRect(box, 10, 10);
    QColor fill = _selected ? QColor(red.red(), red.green(), red.blue(), 22) : QColor(Qt::white);
    // A pressed tile takes a stronger tint than a selected one.
    if (isDown()) fill = QColor(red.red(), red.green(), red.blue(), 40);
    painter.fillPath(outline, fill);
    painter.setPen(QPen(_selected ? red : QColor(0, 0, 0, 40), border));
    painter.drawPath(outline);

    painter.setPen(ink);
    painter.setFont(font());
    const QPixmap icon = ui::iconPixmap(_iconName, ink, kIconSize, devicePixelRatioF());
    const int textWidth = fontMetrics().horizontalAdvance(text());
    const int rowWidth = kIconSize + 10 + textWidth;
    // Icon and label sit in one row when it fits with 8 spare on each side. For example, a tile
    // 150 wide with a 90-wide label needs 22 + 10 + 90 = 122, which is at most 134, so the row
    // starts at (150 - 122) / 2 = 14.
    if (rowWidth <= width() - 16) {
        // Icon and label side by side, centred.
        const int left = (width() - rowWidth) / 2;
        painter.drawPixmap(left, (height() - kIconSize) / 2, icon);
        painter.drawText(QRect(left + kIconSize + 10, 0, textWidth + 1, height()),
                         Qt::AlignLeft | Qt::AlignVCenter, text());
        return;
    }
    // A narrow tile stacks the icon over a smaller label rather than cutting the label.
    const int small = 18;
    painter.drawPixmap(QRect((width() - small) / 2, 8, small, small), icon);
    QFont labelFont = font();
    // The stacked layout uses a fixed 13-pixel font and elides the label with "..." if it is still
    // too wide.
    labelFont.setPixelSize(13);
    painter.setFont(labelFont);
    const QFontMetrics metrics(labelFont);
    painter.drawText(QRect(4, 8 + small + 2, width() - 8, height() - small - 12),
                     Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(text(), Qt::ElideRight, width() - 8));
}

CheckoutChoiceGrid::CheckoutChoiceGrid(QList<Item> items, std::optional<int> columns,
                                       QWidget* parent)
    : QWidget(parent), _columns(columns) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    for (int i = 0; i < items.size(); ++i) {
        auto* tile = new CheckoutChoiceTile(items[i].label, items[i].iconName, this);
        tile->setObjectName(items[i].objectName);
        // The index sent is the tile's position in items, so the receiver maps it back through the
        // same list.
        connect(tile, &QAbstractButton::clicked, this, [this, i] { emit chosen(i); });
        _tiles.append(tile);
    }
}

// An index outside the tiles, such as -1, clears every tile.
void CheckoutChoiceGrid::setSelected(int index) {
    _selected = index;
    for (int i = 0; i < _tiles.size(); ++i) _tiles[i]->setSelected(i == index);
}

int CheckoutChoiceGrid::columnsFor(int width) const {
    const int count = static_cast<int>(_tiles.size());
    // A fixed column count wins and is never less than 1; otherwise the width decides, capped at
    // the item count but never below 1 even with no items.
    if (_columns.has_value()) return std::max(1, *_columns);
    if (width >= 520) return std::max(1, std::min(count, 4));
    if (width >= 360) return std::max(1, std::min(count, 2));
    return 1;
}

int CheckoutChoiceGrid::heightForWidth(int width) const {
    const int columns = columnsFor(width);
    // Rounds the rows up: 5 tiles in 2 columns make 3 rows, 3 * 56 + 2 * 8 = 184 high. No tiles
    // give height 0.
    const int rows = (static_cast<int>(_tiles.size()) + columns - 1) / columns;
    return rows == 0 ? 0 : rows * kTileHeight + (rows - 1) * kGap;
}

QSize CheckoutChoiceGrid::sizeHint() const {
    // Uses at least 320 as the width before the widget has one of its own.
    const int width = std::max(this->width(), 320);
    return {width, heightForWidth(width)};
}

QSize CheckoutChoiceGrid::minimumSizeHint() const {
    return {120, kTileHeight};
}

void CheckoutChoiceGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeTiles();
}

// Tiles share the width evenly after the gaps; at width 400 with 2 columns each tile is (400 - 8)
// / 2 = 196 wide.
void CheckoutChoiceGrid::placeTiles() {
    const int columns = columnsFor(width());
    const int tileWidth = (width() - (columns - 1) * kGap) / columns;
    for (int i = 0; i < _tiles.size(); ++i) {
        const int row = i / columns;
        const int column = i % columns;
        _tiles[i]->setGeometry(column * (tileWidth + kGap), row * (kTileHeight + kGap), tileWidth,
                               kTileHeight);
    }
    // When the height no longer matches the new column count, the layout is asked to query
    // heightForWidth again.
    if (height() != heightForWidth(width())) updateGeometry();
}

}  // namespace tarvo::detail
