#pragma once

// The order lines of the selected table: a list model and a delegate that paints each line with
// its minus, quantity, plus and delete controls (44-point targets, 38 when compact) and reports
// which control was tapped. A long order costs one paint per visible line.

#include "backend/restaurant_records.h"

#include <QAbstractListModel>
#include <QStyledItemDelegate>

#include <vector>

namespace tarvo {

class RestaurantOrderLinesModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    // Same line ids in the same order: repainted in place; otherwise a reset.
    void setItems(const std::vector<TableOrderItem>& items);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const TableOrderItem& itemAt(int row) const { return _items.at(row); }

private:
    std::vector<TableOrderItem> _items;
};

// One line: the name in bold, unit price · line total, notes; then minus, the quantity box,
// plus and delete.
class RestaurantOrderLineDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum class Control { none, decrease, quantity, increase, remove };

    explicit RestaurantOrderLineDelegate(bool compact = false, QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    // Where each control sits in a line's rectangle (tests tap them there).
    QRect controlRect(const QRect& lineRect, Control control) const;
    Control controlAt(const QRect& lineRect, const QPoint& point) const;

signals:
    void decreaseRequested(const TableOrderItem& item);
    void increaseRequested(const TableOrderItem& item);
    void deleteRequested(const TableOrderItem& item);

private:
    bool _compact;
};

}  // namespace tarvo
