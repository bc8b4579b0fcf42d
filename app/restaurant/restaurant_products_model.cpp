/*
 * Holds the products listed in the panel and paints each as a rounded card. setProducts compares
 * ids position by position: the same ids only repaint the rows, and a different list resets the
 * model. data offers only the name, for display and accessibility, while the delegate reads the
 * whole Product through productAt and its adding flag through isAdding. paint places the picture
 * on the left, then a right-hand price column as wide as the wider of price and stock text, then
 * the name and category in the width left between them. sizeHint gives every row the same height.
 */
#include "restaurant/restaurant_products_model.h"

#include "core/value_helpers.h"
#include "ui/product_image.h"
#include "ui/theme.h"

#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tarvo {

namespace {

// Space left below each card: it is counted in the row height and cut off the painted card.
constexpr int kGap = 8;
// A QRgb with partial alpha over black, giving a faint card border.
constexpr QRgb kBorder = 0x1F000000;

// Only ids and their order count here; a changed price or stock still counts as the same list.
bool sameProducts(const std::vector<Product>& a, const std::vector<Product>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id) return false;
    }
    return true;
}

// Up to `maxLines` lines of `text` within `width`, the last one cut with an ellipsis.
QStringList wrapLines(const QString& text, const QFont& font, int width, int maxLines) {
    QStringList lines;
    QTextLayout layout(text, font);
    layout.beginLayout();
    while (lines.size() < maxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        // Trimming drops the space a line breaks at.
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        // When the last allowed line still leaves text, it is redrawn as all the remaining text
        // elided to the width: a name that needs three lines shows two, the second ending in an
        // ellipsis.
        if (lines.size() == maxLines && line.textStart() + line.textLength() < text.size()) {
            const QFontMetrics metrics(font);
            lines.last() = metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
        }
    }
    layout.endLayout();
    return lines;
}

}  // namespace

void RestaurantProductsModel::setProducts(const std::vector<Product>& products,
                                          const QSet<std::int64_t>& adding) {
    if (sameProducts(products, _products)) {
        // Nothing changes when both the adding ids and the full product values are equal.
        if (adding == _adding && products == _products) return;
        _products = products;
        _adding = adding;
        // An empty list is skipped, as index(-1) would be invalid.
        if (!_products.empty()) emit dataChanged(index(0), index(rowCount() - 1));
        return;
    }
    beginResetModel();
    _products = products;
    _adding = adding;
    endResetModel();
}

int RestaurantProductsModel::rowCount(const QModelIndex& parent) const {
    // A flat list: only the root has rows.
    return parent.isValid() ? 0 : static_cast<int>(_products.size());
}

QVariant RestaurantProductsModel::data(const QModelIndex& index, int role) const {
    // Invalid or out-of-range rows give an empty value.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const Product& product = _products[index.row()];
    if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return product.name;
    return {};
}

void RestaurantProductRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const {
    // Rows of any other model are left unpainted.
    const auto* model = qobject_cast<const RestaurantProductsModel*>(index.model());
    if (!model) return;
    const Product& product = model->productAt(index.row());
    const QRect card = option.rect.adjusted(0, 0, 0, -kGap);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Inset by half a pixel so the 1-pixel antialiased border lies on whole pixels.
    shape.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    painter->fillPath(shape, ui::color(ui::colors::surface));
    painter->setPen(QPen(QColor::fromRgba(kBorder), 1));
    painter->drawPath(shape);

    // The picture is kPictureSize square, 8 in from the card's left and centred vertically.
    const QRect picture(card.left() + 8, card.center().y() - kPictureSize / 2, kPictureSize,
                        kPictureSize);
    ui::paintProductImage(*painter, picture, product.imageUrl, ui::ProductPictureCache::shared());

    const bool adding = model->isAdding(product.id);
    const QFont priceFont = ui::appFont(15, QFont::Bold);
    const QFontMetrics priceMetrics(priceFont);
    // While the product is being added, "Agregando..." in muted colour stands in for the price.
    const QString price = adding ? QStringLiteral("Agregando...") : formatClp(product.price);
    // The stock the catalogue gives, under the price; none left shows in red.
    const std::optional<QString> stock = product.stockLabel();
    const QFont stockFont = ui::appFont(12);
    const QFontMetrics stockMetrics(stockFont);
    // The column takes the wider of the two texts so both stay right-aligned on the same edge.
    const int priceWidth = qMax(priceMetrics.horizontalAdvance(price),
                                stock ? stockMetrics.horizontalAdvance(*stock) : 0);
    const QRect priceRect(card.right() - 12 - priceWidth, card.top(), priceWidth, card.height());
    painter->setFont(priceFont);
    painter->setPen(adding ? ui::color(ui::colors::onSurfaceMuted)
                           : ui::color(ui::colors::onSurface));
    if (stock) {
        // Price and stock form one block centred in the card's height.
        const int top =
            card.top() + (card.height() - priceMetrics.height() - stockMetrics.height()) / 2;
        painter->drawText(QRect(priceRect.left(), top, priceWidth, priceMetrics.height()),
                          Qt::AlignRight | Qt::AlignVCenter, price);
        painter->setFont(stockFont);
        // A stock display with no value counts as 0 and is painted red.
        painter->setPen(product.stockDisplay.value_or(0) > 0 ? ui::color(ui::colors::onSurfaceMuted)
                                                             : ui::color(ui::colors::brandRed));
        painter->drawText(
            QRect(priceRect.left(), top + priceMetrics.height(), priceWidth, stockMetrics.height()),
            Qt::AlignRight | Qt::AlignVCenter, *stock);
    } else {
        painter->drawText(priceRect, Qt::AlignRight | Qt::AlignVCenter, price);
    }

    const int textLeft = picture.right() + 12;
    // The name area keeps at least 10 wide even when the price column leaves less.
    const int textWidth = qMax(10, priceRect.left() - 12 - textLeft);
    const QFont nameFont = ui::appFont(15, QFont::Bold);
    const QFont categoryFont = ui::appFont(13);
    const QFontMetrics nameMetrics(nameFont);
    const QFontMetrics categoryMetrics(categoryFont);
    const QStringList nameLines = wrapLines(product.name, nameFont, textWidth, 2);
    // Block height is each name line's height, a 2-point gap and one category line: two name lines
    // of height n and a category of height c give 2n + 2 + c.
    const int blockHeight =
        int(nameLines.size()) * nameMetrics.height() + 2 + categoryMetrics.height();
    int y = card.top() + (card.height() - blockHeight) / 2;
    painter->setFont(nameFont);
    painter->setPen(ui::color(ui::colors::onSurface));
    for (const QString& line : nameLines) {
        painter->drawText(QRect(textLeft, y, textWidth, nameMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, line);
        y += nameMetrics.height();
    }
    y += 2;
    painter->setFont(categoryFont);
    painter->setPen(ui::color(ui::colors::onSurfaceMuted));
    // A missing category paints an empty string but still takes its line in the centred block.
    painter->drawText(QRect(textLeft, y, textWidth, categoryMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      categoryMetrics.elidedText(product.categoryName.value_or(QString()),
                                                 Qt::ElideRight, textWidth));
    painter->restore();
}

QSize RestaurantProductRowDelegate::sizeHint(const QStyleOptionViewItem& option,
                                             const QModelIndex& index) const {
    Q_UNUSED(index);
    // Width follows the view; the height is the same for every row, which setUniformItemSizes in
    // the panel depends on.
    return {option.rect.width(), kPictureSize + 20 + kGap};
}

}  // namespace tarvo
