#pragma once

// The product panel's list: the visible products (at most 80) with a delegate that paints each
// row: picture slot, name on up to two lines, category, and the price or "Agregando..." while the
// product's add is in flight, with the catalogue's stock under it.

#include "backend/catalogue_records.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStyledItemDelegate>

#include <cstdint>
#include <vector>

namespace tarvo {

class RestaurantProductsModel : public QAbstractListModel {
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

    void setProducts(const std::vector<Product>& products, const QSet<std::int64_t>& adding);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    const Product& productAt(int row) const { return _products.at(row); }
    bool isAdding(std::int64_t productId) const { return _adding.contains(productId); }

private:
    std::vector<Product> _products;
    QSet<std::int64_t> _adding;
};

class RestaurantProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    static constexpr int kPictureSize = 52;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace tarvo
