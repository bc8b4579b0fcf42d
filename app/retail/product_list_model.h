#pragma once

#include "backend/catalogue_records.h"

#include <QAbstractListModel>

#include <vector>

namespace tarvo {

// The products the product area lists, one row each. The painted delegates read the products
// straight from here; no widget exists per product.
class ProductListModel : public QAbstractListModel {
    Q_OBJECT

public:
    explicit ProductListModel(QObject* parent = nullptr);

    void setProducts(std::vector<Product> products);
    const std::vector<Product>& products() const { return _products; }
    const Product& product(int row) const { return _products[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<Product> _products;
};

}  // namespace tarvo
