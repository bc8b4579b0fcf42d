#pragma once

// The product list as cards or as a table: one QListView over the product model with painted
// delegates, so 100,000 products scroll as smoothly as ten. The card grid takes its columns and
// card size from the list width; the table takes its columns from the width too.

#include "retail/product_ordering.h"

#include <QListView>
#include <QStyledItemDelegate>
#include <QWidget>

namespace tarvo {

class ProductListModel;

namespace ui {
class ProductPictureCache;
}

// One product card: picture, name, category (with a scale for weighted products), price and
// the yellow add badge.
class ProductTileDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    ProductTileDelegate(ui::ProductPictureCache& pictures, QObject* parent);
    // The grid: cells of cellWidth side by side, cards of cardWidth with spacing between them.
    void setGrid(double cellWidth, double cardWidth, double cardHeight, double spacing) {
        _cellWidth = cellWidth;
        _cardWidth = cardWidth;
        _cardHeight = cardHeight;
        _spacing = spacing;
    }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ui::ProductPictureCache& _pictures;
    double _cellWidth = 250;
    double _cardWidth = 240;
    double _cardHeight = 124;
    double _spacing = 10;
};

// One table row: the cells of the columns the width allows and the "Agregar" button.
class ProductRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit ProductRowDelegate(QObject* parent);
    void setColumns(const ProductTableColumns& columns) { _columns = columns; }
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ProductTableColumns _columns;
};

// The yellow header row of the table.
class ProductTableHeader : public QWidget {
    Q_OBJECT

public:
    explicit ProductTableHeader(QWidget* parent = nullptr);
    void setColumns(const ProductTableColumns& columns);
    const ProductTableColumns& columns() const { return _columns; }
    // The header texts shown, in order.
    QStringList labels() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ProductTableColumns _columns;
};

class ProductListView : public QListView {
    Q_OBJECT

public:
    ProductListView(ProductListModel* model, ui::ProductPictureCache& pictures,
                    QWidget* parent = nullptr);

    void setAsTable(bool asTable);
    bool asTable() const { return _asTable; }
    void setCompact(bool compact);
    // The header the view keeps in step with its columns (owned by the product area).
    void setTableHeader(ProductTableHeader* header) { _header = header; }

    const ProductGridMetrics& gridMetrics() const { return _grid; }
    const ProductTableColumns& tableColumns() const { return _columns; }

signals:
    void productTapped(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout();

    ProductListModel* _model;
    ProductTileDelegate* _tiles;
    ProductRowDelegate* _rows;
    ProductTableHeader* _header = nullptr;
    bool _asTable = false;
    bool _compact = false;
    ProductGridMetrics _grid;
    ProductTableColumns _columns;
};

// The cell texts of a table row (also what the header and tests read).
struct ProductTableCell {
    QString text;
    int flex;
    bool emphasised = false;
    bool muted = false;
    bool rightAligned = false;
};
std::vector<ProductTableCell> productTableCells(const Product& product,
                                                const ProductTableColumns& columns);
std::vector<ProductTableCell> productTableHeaderCells(const ProductTableColumns& columns);

}  // namespace tarvo
