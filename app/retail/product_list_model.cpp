/*
 * A flat list model over a vector of Product. setProducts swaps the whole vector inside a model
 * reset. data serves only the name, for display, accessibility and tooltips.
 */
#include "retail/product_list_model.h"

namespace tarvo {

ProductListModel::ProductListModel(QObject* parent) : QAbstractListModel(parent) {}

void ProductListModel::setProducts(std::vector<Product> products) {
    beginResetModel();
    _products = std::move(products);
    endResetModel();
}

int ProductListModel::rowCount(const QModelIndex& parent) const {
    // A valid parent means a child level, which this flat list does not have.
    return parent.isValid() ? 0 : int(_products.size());
}

QVariant ProductListModel::data(const QModelIndex& index, int role) const {
    // Out-of-range or invalid indexes give an empty QVariant.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Product& product = _products[std::size_t(index.row())];
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return product.name;
        case Qt::ToolTipRole:
            return product.name;
        default:
            return {};
    }
}

}  // namespace tarvo
