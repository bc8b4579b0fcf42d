#pragma once

// The tables grid: a list model of the restaurant's tables and a delegate that paints each tile
// (name, status chip, zone and guests, amount due), so a floor of hundreds of tables costs one
// paint per visible tile and no widget per table.

#include "backend/restaurant_records.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

class RestaurantTablesModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Same tables in the same order: the tiles are repainted in place; otherwise a reset.
    void setTables(const std::vector<RestaurantTable>& tables,
                   std::optional<std::int64_t> selectedId);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const RestaurantTable& tableAt(int row) const { return _tables.at(row); }
    std::optional<std::int64_t> selectedId() const { return _selectedId; }

private:
    std::vector<RestaurantTable> _tables;
    std::optional<std::int64_t> _selectedId;
};

class RestaurantTableTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Two columns of tiles 1.2 times as wide as high, 10 points apart, whatever the panel's width.
class RestaurantTableGridView : public QListView {
    Q_OBJECT

public:
    static constexpr int kSpacing = 10;
    // Name, status chip, zone and amount one under the other.
    static constexpr int kMinimumTileHeight = 112;

    explicit RestaurantTableGridView(QWidget* parent = nullptr);

    QSize tileSize() const { return _tile; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateGrid();
    QSize _tile;
};

}  // namespace tarvo
