/*
 * Feeds the tables grid. A list model holds the tables and the selected id, and the tile delegate
 * reads both back through the model to paint each tile by hand. The grid view sizes its cells from
 * its own width so two columns always fit, and the delegate asks the view for that cell size
 * through sizeHint. setTables chooses between repainting rows in place and a full reset by
 * comparing the table ids in order.
 */
#include "restaurant/restaurant_tables_model.h"

#include "core/value_helpers.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>

#include <algorithm>

namespace tarvo {

namespace {

constexpr QRgb kOccupiedTile = 0xFFFFF5D9;
constexpr QRgb kTileBorder = 0x24000000;
constexpr QRgb kOccupiedChip = 0xFF181818;
constexpr QRgb kFreeChipText = 0xFF25651F;
constexpr QRgb kFreeChip = 0xFFE7F8DF;

// True when both lists hold the same ids in the same order; no other field is compared, so a
// changed total or status still counts as the same tables.
bool sameTables(const std::vector<RestaurantTable>& a, const std::vector<RestaurantTable>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return false;
    }
    return true;
}

// The largest size from `largest` down to `smallest` at which the text fits the width: a narrow
// tile (a 1024 window) shows "Terraza 1" whole in a smaller font rather than cut.
QFont fittedFont(const QString& text, int width, int largest, int smallest, QFont::Weight weight) {
    // Tries each size from `largest` down to one above `smallest`: with 18 and 13 that is 18 to
    // 14. Size 13 is returned even when the text is still too wide, and the caller then elides it.
    for (int size = largest; size > smallest; --size) {
        QFont font = ui::appFont(size, weight);
        if (QFontMetrics(font).horizontalAdvance(text) <= width) return font;
    }
    return ui::appFont(smallest, weight);
}

}  // namespace

void RestaurantTablesModel::setTables(const std::vector<RestaurantTable>& tables,
                                      std::optional<std::int64_t> selectedId) {
    // With the same ids in order, equal content and selection do nothing; otherwise every row is
    // signalled as changed, so the view keeps its items and scroll position. A table added,
    // removed or reordered takes a full reset instead.
    if (sameTables(tables, _tables)) {
        if (tables == _tables && selectedId == _selectedId) return;
        _tables = tables;
        _selectedId = selectedId;
        // An empty list has no rows to signal, and index(0) would be invalid.
        if (!_tables.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    _tables = tables;
    _selectedId = selectedId;
    endResetModel();
}

int RestaurantTablesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(_tables.size());
}

QVariant RestaurantTablesModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const RestaurantTable& table = _tables[index.row()];
    switch (role) {
        case Qt::DisplayRole:
            return table.name;
        case Qt::AccessibleTextRole:
            // Screen readers get the status with the name, because the tile shows it only as a
            // coloured chip.
            return table.name +
                   (table.isOccupied ? QStringLiteral(" Ocupada") : QStringLiteral(" Libre"));
        default:
            return {};
    }
}

void RestaurantTableTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const {
    const auto* model = qobject_cast<const RestaurantTablesModel*>(index.model());
    if (!model) return;
    const RestaurantTable& table = model->tableAt(index.row());
    // The highlight comes from the model's selected id, since the view itself has selection turned
    // off.
    const bool selected = model->selectedId() == table.id;
    const int half = RestaurantTableGridView::kSpacing / 2;
    // Each cell is shrunk by half the spacing on every side, so two neighbouring tiles end up
    // kSpacing apart.
    const QRectF tile = QRectF(option.rect).adjusted(half, half, -half, -half);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by one so the 2-wide selection pen, which is drawn centred on the path, is not cut off
    // at the tile's edge.
    shape.addRoundedRect(tile.adjusted(1, 1, -1, -1), 12, 12);
    painter->fillPath(shape, ui::color(table.isOccupied ? kOccupiedTile : ui::colors::surface));
    painter->setPen(selected ? QPen(ui::color(ui::colors::brandYellow), 2)
                             : QPen(QColor::fromRgba(kTileBorder), 1));
    painter->drawPath(shape);

    // Narrow tiles give the text more of their width.
    const int inset = tile.width() < 120 ? 8 : 12;
    const QRectF content = tile.adjusted(inset, 10, -inset, -10);
    painter->setPen(ui::color(ui::colors::onSurface));
    const QFont nameFont = fittedFont(table.name, int(content.width()), 18, 13, QFont::Bold);
    painter->setFont(nameFont);
    const QFontMetrics nameMetrics(nameFont);
    painter->drawText(QRectF(content.left(), content.top(), content.width(), nameMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      nameMetrics.elidedText(table.name, Qt::ElideRight, int(content.width())));

    // The status chip: "Ocupada" white on near-black, "Libre" dark green on pale green.
    const QFont chipFont = ui::appFont(12, QFont::Bold);
    const QString chipText = table.isOccupied ? QStringLiteral("Ocupada") : QStringLiteral("Libre");
    const QFontMetrics chipMetrics(chipFont);
    // The chip sits 6 below the name line and is as wide as its text plus 10 on each side; a
    // radius of half its height gives it round ends.
    const QRectF chip(content.left(), content.top() + nameMetrics.height() + 6,
                      chipMetrics.horizontalAdvance(chipText) + 20, chipMetrics.height() + 8);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::color(table.isOccupied ? kOccupiedChip : kFreeChip));
    painter->drawRoundedRect(chip, chip.height() / 2, chip.height() / 2);
    painter->setFont(chipFont);
    painter->setPen(table.isOccupied ? QColor(Qt::white) : ui::color(kFreeChipText));
    painter->drawText(chip, Qt::AlignCenter, chipText);

    const QFont totalFont = ui::appFont(16, QFont::Bold);
    const QFontMetrics totalMetrics(totalFont);
    // The amount is pinned to the bottom of the content and the zone line sits 2 above it, so the
    // two stay together whatever the tile's height.
    const QRectF totalRect(content.left(), content.bottom() - totalMetrics.height(),
                           content.width(), totalMetrics.height());
    painter->setFont(totalFont);
    painter->setPen(ui::color(ui::colors::onSurface));
    painter->drawText(totalRect, Qt::AlignLeft | Qt::AlignVCenter, formatClp(table.total()));

    // A blank zone shows as Salon: a capacity of 4 in zone Terraza reads "Terraza · 4 pax".
    const QString detail = ifBlank(table.zone, QStringLiteral("Salon")) + QStringLiteral(" · ") +
                           QString::number(table.capacity) + QStringLiteral(" pax");
    const QFont detailFont = fittedFont(detail, int(content.width()), 13, 11, QFont::Normal);
    const QFontMetrics detailMetrics(detailFont);
    painter->setFont(detailFont);
    painter->setPen(ui::color(ui::colors::onSurfaceMuted));
    painter->drawText(QRectF(content.left(), totalRect.top() - detailMetrics.height() - 2,
                             content.width(), detailMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(detail, Qt::ElideRight, int(content.width())));
    painter->restore();
}

QSize RestaurantTableTileDelegate::sizeHint(const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const {
    Q_UNUSED(index);
    // The view's cell size includes the spacing, which paint() takes off again; outside that view
    // a fixed 170 by 150 is used.
    if (const auto* view = qobject_cast<const RestaurantTableGridView*>(option.widget)) {
        return view->tileSize();
    }
    return {170, 150};
}

RestaurantTableGridView::RestaurantTableGridView(QWidget* parent) : QListView(parent) {
    // Icon mode with left-to-right wrapping lays the tiles out in rows, and uniform sizes let the
    // view skip measuring each item.
    setViewMode(QListView::IconMode);
    setMovement(QListView::Static);
    setResizeMode(QListView::Adjust);
    setFlow(QListView::LeftToRight);
    setWrapping(true);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    updateGrid();
}

void RestaurantTableGridView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGrid();
}

void RestaurantTableGridView::updateGrid() {
    // Each grid cell carries half the spacing on every side, so tiles sit 10 points apart. The
    // width leaves room for the scroll bar whether it shows or not, so a long floor that brings
    // the bar in never drops to one column.
    const int usable = width() - 2 * frameWidth() - verticalScrollBar()->sizeHint().width() - 1;
    // Half the usable width per cell gives two columns, never narrower than 60. With 600 usable:
    // cell 300, tile 290, height 290 / 1.2 = 241 plus 10 = 251. With 220 usable: a tile of 100
    // would be 83 high, so it becomes 112 + 10 = 122.
    const int cellWidth = qMax(60, usable / 2);
    const int tileWidth = cellWidth - kSpacing;
    // Narrow tiles (a 1024 window) keep the height their four lines need.
    const int cellHeight = std::max(int(tileWidth / 1.2), kMinimumTileHeight) + kSpacing;
    const QSize cell(cellWidth, cellHeight);
    // An unchanged cell size skips setGridSize and the relayout, which would otherwise run on
    // every resize.
    if (cell == _tile) return;
    _tile = cell;
    setGridSize(cell);
    doItemsLayout();
}

}  // namespace tarvo
