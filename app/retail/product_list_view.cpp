/*
 * Paints products without a widget per item. One QListView switches between two delegates: a card
 * delegate in a wrapping grid, and a row delegate with columns sized by flex. A header widget is
 * painted from the same column set. relayout ties these together: it reads the viewport width,
 * gets ProductTableColumns or ProductGridMetrics for that width, passes them to the delegate (and
 * to the header in table mode), sets the grid size and lays the items out again. It runs on
 * resize, on a mode switch and on a compact change.
 */
#include "retail/product_list_view.h"

#include "core/value_helpers.h"
#include "retail/product_list_model.h"
#include "ui/icons.h"
#include "ui/product_image.h"
#include "ui/theme.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Row height; each row is one pixel taller to hold its bottom rule.
constexpr int kRowHeight = 52;
constexpr int kHeaderHeight = 42;
// Flex of the action column, shared by the header and the rows so both columns get the same width.
constexpr int kActionFlex = 11;
constexpr int kCellPadding = 10;

// Returns null for an index from another model type or a row out of range; the paint methods then
// draw nothing.
const Product* productAt(const QModelIndex& index) {
    const auto* model = qobject_cast<const ProductListModel*>(index.model());
    if (model == nullptr || index.row() < 0 || index.row() >= model->rowCount()) return nullptr;
    return &model->product(index.row());
}

QFont pixelFont(double size, QFont::Weight weight) {
    // The clamped sizes from the card are fractional; rounding gives a whole font size, so 13.8
    // becomes 14.
    QFont font = ui::appFont(int(std::lround(size)), weight);
    return font;
}

// Draws text in rect on at most maxLines lines, the last one cut with an ellipsis. Returns the
// height used.
double drawLines(QPainter& painter, const QRectF& rect, const QString& text, const QFont& font,
                 int maxLines, double lineHeight = 1.04) {
    const QFontMetricsF metrics(font);
    const double step = metrics.height() * lineHeight;
    QTextLayout layout(text, font);
    layout.beginLayout();
    QStringList lines;
    int consumed = 0;
    // Every line but the last takes its laid-out text, trimmed. The last allowed line takes all
    // the remaining text, elided to the width. With maxLines 2 and a name that would wrap to three
    // lines, the second line shows the rest of the name ending in an ellipsis. The loop stops
    // early once the text is used up.
    for (int i = 0; i < maxLines; ++i) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(rect.width());
        if (i == maxLines - 1) {
            lines << metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, rect.width());
        } else {
            lines << text.mid(line.textStart(), line.textLength()).trimmed();
        }
        consumed = line.textStart() + line.textLength();
        if (consumed >= text.size()) break;
    }
    layout.endLayout();
    painter.setFont(font);
    double y = rect.top();
    for (const QString& line : lines) {
        painter.drawText(QRectF(rect.left(), y, rect.width(), step),
                         Qt::AlignLeft | Qt::AlignVCenter, line);
        y += step;
    }
    // The height used is the line count times step; for example, two lines with a step of 20 use
    // 40.
    return y - rect.top();
}

}  // namespace

// --- Cards -------------------------------------------------------------------------------

ProductTileDelegate::ProductTileDelegate(ui::ProductPictureCache& pictures, QObject* parent)
    : QStyledItemDelegate(parent), _pictures(pictures) {}

QSize ProductTileDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // Every index gets the same size, which setUniformItemSizes in the view relies on.
    return {int(_cellWidth), int(std::lround(_cardHeight + _spacing))};
}

void ProductTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                const QModelIndex& index) const {
    const Product* product = productAt(index);
    if (product == nullptr) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    // Cells are whole pixels wide; the card of column c starts at c x (card + spacing), so the
    // columns fill the width exactly with the spacing between them.
    const int column = int(std::lround(option.rect.x() / std::max(1.0, _cellWidth)));
    const QRectF card(column * (_cardWidth + _spacing), option.rect.y(), _cardWidth, _cardHeight);
    const bool pressed = option.state & QStyle::State_Sunken;
    painter->setPen(QPen(QColor(0, 0, 0, 22), 1));
    painter->setBrush(pressed ? ui::color(ui::colors::page) : QColor(Qt::white));
    // A half-pixel inset puts the one-pixel border on pixel centres, so it is drawn crisp.
    painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    const QRectF inner = card.adjusted(7, 7, -7, -7);
    const double w = inner.width();
    const double h = inner.height();
    // The picture is square: the smaller of the inner height and 38% of the width, kept within 62
    // to 92. For an inner area of 300 x 80, the side is min(80, 114) = 80, the gap is 9, and the
    // badge is 0.42 x 80 = 33.6, clamped up to 34.
    const double side = std::clamp(std::min(h, 0.38 * w), 62.0, 92.0);
    const double gap = std::clamp(0.03 * w, 8.0, 12.0);
    const double badge = std::clamp(0.42 * h, 34.0, 42.0);

    const QRectF picture(inner.left(), inner.center().y() - side / 2, side, side);
    ui::paintProductImage(*painter, picture, product->imageUrl, _pictures);

    const QRectF badgeRect(inner.right() - badge, inner.center().y() - badge / 2, badge, badge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(ui::color(ui::colors::brandYellow));
    painter->drawRoundedRect(badgeRect, 8, 8);
    const double plus = badge * 0.62;
    const QPixmap plusIcon =
        ui::iconPixmap(QStringLiteral("add"), ui::color(ui::colors::onSurface),
                       int(std::lround(plus)), painter->device()->devicePixelRatioF());
    painter->drawPixmap(
        QRectF(badgeRect.center().x() - plus / 2, badgeRect.center().y() - plus / 2, plus, plus),
        plusIcon, QRectF(plusIcon.rect()));

    const double left = picture.right() + gap;
    // The text column runs between the picture and the add badge, and is never narrower than 10
    // pixels.
    const double right = badgeRect.left() - 0.82 * gap;
    const double textWidth = std::max(10.0, right - left);
    // Font sizes follow the inner height within fixed bounds. At h = 80 the name is 13.6, raised
    // to 13.8; the category is 10.4, raised to 11.2; the price is 15.2.
    const QFont nameFont = pixelFont(std::clamp(0.17 * h, 13.8, 16.4), QFont::ExtraBold);
    const QFont categoryFont = pixelFont(std::clamp(0.13 * h, 11.2, 12.8), QFont::Normal);
    const QFont priceFont = pixelFont(std::clamp(0.19 * h, 15.2, 18.2), QFont::ExtraBold);
    const double gapOne = h >= 88 ? 3 : 2;
    const double gapTwo = h >= 88 ? 4 : 3;

    // Measure the column first so it can be centred vertically.
    const QFontMetricsF nameMetrics(nameFont);
    // The name gets two lines only when it is wider than the column on one line. This estimate
    // sets the height used for vertical centring.
    const int nameLines = nameMetrics.horizontalAdvance(product->name) > textWidth ? 2 : 1;
    const double nameHeight = nameLines * nameMetrics.height() * 1.04;
    const double categoryHeight = QFontMetricsF(categoryFont).height();
    const double priceHeight = QFontMetricsF(priceFont).height();
    const double total = nameHeight + gapOne + categoryHeight + gapTwo + priceHeight;
    double y = inner.center().y() - total / 2;

    painter->setPen(ui::color(ui::colors::onSurface));
    y += drawLines(*painter, QRectF(left, y, textWidth, nameHeight), product->name, nameFont, 2);
    y += gapOne;

    // A missing or blank category shows as "Producto".
    const QString category = product->categoryName && !product->categoryName->trimmed().isEmpty()
                                 ? *product->categoryName
                                 : QStringLiteral("Producto");
    double categoryWidth = textWidth;
    // For a weighted product, the category text gives up the icon's side plus 4 pixels. The scale
    // icon is then placed right after the elided text's real width, not at the column's end.
    if (product->isWeighted) categoryWidth -= categoryHeight + 4;
    painter->setFont(categoryFont);
    painter->setPen(ui::color(ui::colors::onSurfaceMuted));
    const QString categoryText =
        QFontMetricsF(categoryFont).elidedText(category, Qt::ElideRight, categoryWidth);
    painter->drawText(QRectF(left, y, categoryWidth, categoryHeight),
                      Qt::AlignLeft | Qt::AlignVCenter, categoryText);
    if (product->isWeighted) {
        const double used = QFontMetricsF(categoryFont).horizontalAdvance(categoryText);
        const double iconSide = categoryHeight;
        const QPixmap scale =
            ui::iconPixmap(QStringLiteral("scale"), ui::color(ui::colors::brandRed),
                           int(std::lround(iconSide)), painter->device()->devicePixelRatioF());
        painter->drawPixmap(QRectF(left + used + 4, y, iconSide, iconSide), scale,
                            QRectF(scale.rect()));
    }
    y += categoryHeight + gapTwo;

    // The catalogue's stock, right of the price when the card has room for both.
    double priceWidth = textWidth;
    if (const std::optional<QString> stock = product->stockLabel()) {
        const QFontMetricsF stockMetrics(categoryFont);
        const double stockWidth = stockMetrics.horizontalAdvance(*stock);
        const double needed =
            QFontMetricsF(priceFont).horizontalAdvance(formatClp(product->price)) + gap;
        // Stock is drawn only if the price, a gap and the stock text all fit. Otherwise it is left
        // out and the price keeps the full width. The stock is red when stockDisplay is missing or
        // not above zero.
        if (needed + stockWidth <= textWidth) {
            priceWidth = textWidth - stockWidth - gap;
            painter->setFont(categoryFont);
            painter->setPen(product->stockDisplay.value_or(0) > 0
                                ? ui::color(ui::colors::onSurfaceMuted)
                                : ui::color(ui::colors::brandRed));
            painter->drawText(QRectF(right - stockWidth, y, stockWidth, priceHeight),
                              Qt::AlignRight | Qt::AlignVCenter, *stock);
        }
    }
    painter->setFont(priceFont);
    painter->setPen(ui::color(ui::colors::brandRed));
    painter->drawText(
        QRectF(left, y, priceWidth, priceHeight), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(priceFont).elidedText(formatClp(product->price), Qt::ElideRight, priceWidth));
    painter->restore();
}

// --- Table -------------------------------------------------------------------------------

std::vector<ProductTableCell> productTableHeaderCells(const ProductTableColumns& columns) {
    // The header must push the same cells, with the same flexes and in the same order, as
    // productTableCells, or its labels drift from the row columns. Price and action always come
    // last and are right-aligned.
    std::vector<ProductTableCell> cells;
    cells.push_back({QStringLiteral("PRODUCTO"), columns.productFlex});
    if (columns.showCategory) cells.push_back({QStringLiteral("CATEGORIA"), 14});
    if (columns.showSku) cells.push_back({QStringLiteral("SKU"), 11});
    if (columns.showCode) cells.push_back({QStringLiteral("CODIGO"), 15});
    if (columns.showType) cells.push_back({QStringLiteral("TIPO"), 9});
    cells.push_back({QStringLiteral("PRECIO"), 13, false, false, true});
    cells.push_back({QStringLiteral("ACCION"), kActionFlex, false, false, true});
    return cells;
}

std::vector<ProductTableCell> productTableCells(const Product& product,
                                                const ProductTableColumns& columns) {
    const auto orDash = [](const std::optional<QString>& text) {
        // A missing or blank value shows as "-".
        return text && !text->trimmed().isEmpty() ? *text : QStringLiteral("-");
    };
    std::vector<ProductTableCell> cells;
    cells.push_back({product.name, columns.productFlex, true});
    if (columns.showCategory) cells.push_back({orDash(product.categoryName), 14});
    if (columns.showSku) cells.push_back({orDash(product.sku), 11});
    if (columns.showCode) cells.push_back({orDash(product.barcode), 15});
    if (columns.showType)
        cells.push_back({product.isWeighted ? QStringLiteral("Pesable") : QStringLiteral("Unidad"),
                         9, false, true});
    cells.push_back(
        {formatClp(product.price) + (product.isWeighted ? QStringLiteral("/kg") : QString()), 13,
         true, false, true});
    cells.push_back({QStringLiteral("Agregar"), kActionFlex, false, false, true});
    return cells;
}

namespace {

// Splits width among cells by their flex.
std::vector<QRectF> cellRects(const QRectF& row, const std::vector<ProductTableCell>& cells) {
    int flexSum = 0;
    for (const auto& cell : cells) flexSum += cell.flex;
    std::vector<QRectF> rects;
    double x = row.left();
    for (const auto& cell : cells) {
        // Each cell's width is its share of the flex sum. For flexes 20, 13 and 11 (sum 44) in a
        // 440-pixel row, the widths are 200, 130 and 110. max(1, ...) guards against an empty set.
        const double width = row.width() * cell.flex / std::max(1, flexSum);
        rects.emplace_back(x, row.top(), width, row.height());
        x += width;
    }
    return rects;
}

}  // namespace

ProductRowDelegate::ProductRowDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize ProductRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // The width comes from the option, which follows the grid size relayout sets to the full
    // viewport width.
    return {option.rect.width(), kRowHeight + 1};
}

void ProductRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    const Product* product = productAt(index);
    if (product == nullptr) return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The row is inset 8 pixels on each side and leaves its last pixel for the rule below.
    const QRectF row = QRectF(option.rect).adjusted(8, 0, -8, -1);
    if (option.state & QStyle::State_Sunken)
        painter->fillRect(option.rect, ui::color(ui::colors::page));
    painter->setPen(QPen(QColor(0, 0, 0, 20), 1));
    painter->drawLine(QPointF(option.rect.left(), option.rect.bottom() + 0.5),
                      QPointF(option.rect.right(), option.rect.bottom() + 0.5));

    const auto cells = productTableCells(*product, _columns);
    const auto rects = cellRects(row, cells);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto& cell = cells[i];
        const QRectF rect = rects[i].adjusted(4, 0, -4, 0);
        if (i + 1 == cells.size()) {
            // The dark "Agregar" button (at least 78 x 38), right-aligned.
            const double width = std::max(78.0, std::min(rect.width(), 96.0));
            const QRectF button(rect.right() - width, rect.center().y() - 19, width, 38);
            painter->setPen(Qt::NoPen);
            painter->setBrush(ui::color(ui::colors::onSurface));
            painter->drawRoundedRect(button, 8, 8);
            painter->setPen(Qt::white);
            painter->setFont(ui::appFont(13, QFont::ExtraBold));
            painter->drawText(button, Qt::AlignCenter, cell.text);
            continue;
        }
        const QFont font = ui::appFont(14, cell.emphasised ? QFont::ExtraBold : QFont::Bold);
        painter->setFont(font);
        painter->setPen(cell.muted ? ui::color(ui::colors::onSurfaceMuted)
                                   : ui::color(ui::colors::onSurface));
        painter->drawText(rect,
                          (cell.rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                          QFontMetricsF(font).elidedText(cell.text, Qt::ElideRight, rect.width()));
    }
    painter->restore();
}

ProductTableHeader::ProductTableHeader(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("productTableHeader"));
    setFixedHeight(kHeaderHeight);
}

void ProductTableHeader::setColumns(const ProductTableColumns& columns) {
    // Repaints only when the column set really changes.
    if (columns == _columns) return;
    _columns = columns;
    update();
}

QStringList ProductTableHeader::labels() const {
    QStringList labels;
    for (const auto& cell : productTableHeaderCells(_columns)) labels << cell.text;
    return labels;
}

void ProductTableHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::color(ui::colors::brandYellow));
    painter.drawRoundedRect(QRectF(rect()), 8, 8);
    // The 8-pixel inset here and the 4-pixel cell padding match the rows, so the labels line up
    // with the row cells.
    const QRectF row = QRectF(rect()).adjusted(8, 0, -8, 0);
    const auto cells = productTableHeaderCells(_columns);
    const auto rects = cellRects(row, cells);
    const QFont font = ui::appFont(12, QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(ui::color(ui::colors::onSurface));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const QRectF rect = rects[i].adjusted(4, 0, -4, 0);
        painter.drawText(
            rect, (cells[i].rightAligned ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(cells[i].text, Qt::ElideRight, rect.width()));
    }
}

// --- The list ----------------------------------------------------------------------------

ProductListView::ProductListView(ProductListModel* model, ui::ProductPictureCache& pictures,
                                 QWidget* parent)
    : QListView(parent),
      _model(model),
      _tiles(new ProductTileDelegate(pictures, this)),
      _rows(new ProductRowDelegate(this)) {
    setObjectName(QStringLiteral("productList"));
    setModel(model);
    // Every index has the same size hint, so uniform sizes hold.
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setMouseTracking(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A scroll bar that comes and goes would change the width, and with it the columns.
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalScrollBar()->setSingleStep(24);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    viewport()->setAutoFillBackground(false);
    // SinglePass lays out all items in one go.
    setLayoutMode(QListView::SinglePass);
    connect(this, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit productTapped(index.row());
    });
    // When a picture finishes loading, the viewport repaints so the cards show it.
    connect(&pictures, &ui::ProductPictureCache::pictureReady, viewport(),
            qOverload<>(&QWidget::update));
    // The list starts as cards.
    setAsTable(false);
}

void ProductListView::setAsTable(bool asTable) {
    _asTable = asTable;
    // Table mode flows top to bottom without wrapping and clears the grid, which relayout then
    // sets to full-width rows. Card mode wraps left to right and re-lays out on resize. Both modes
    // set their own background.
    if (asTable) {
        setItemDelegate(_rows);
        setViewMode(QListView::ListMode);
        setFlow(QListView::TopToBottom);
        setWrapping(false);
        setGridSize(QSize());
        setSpacing(0);
        setStyleSheet(QStringLiteral("QListView { background: white; }"));
    } else {
        setItemDelegate(_tiles);
        setViewMode(QListView::ListMode);
        setFlow(QListView::LeftToRight);
        setWrapping(true);
        setResizeMode(QListView::Adjust);
        setSpacing(0);
        setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    }
    relayout();
}

void ProductListView::setCompact(bool compact) {
    // Lays out again only on a real change.
    if (compact == _compact) return;
    _compact = compact;
    relayout();
}

void ProductListView::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    relayout();
}

void ProductListView::relayout() {
    // The viewport width stays steady because the vertical scroll bar is always shown.
    const int width = viewport()->width();
    if (_asTable) {
        _columns = ProductTableColumns::forWidth(width);
        _rows->setColumns(_columns);
        if (_header != nullptr) _header->setColumns(_columns);
        // Rows take the full width: the delegate's size hint reads it from the option.
        setGridSize(QSize(width, kRowHeight + 1));
    } else {
        _grid = ProductGridMetrics::forWidth(width, _compact);
        // Whole-pixel cells that always fit N to the row; the delegate places the cards.
        // One pixel short of the width: the list wraps a row that reaches its last pixel.
        const int cellWidth = std::max(1, (width - 1) / _grid.columns);
        _tiles->setGrid(cellWidth, _grid.cardWidth, _grid.cardHeight, _grid.spacing);
        setGridSize(QSize(cellWidth, int(std::lround(_grid.cardHeight + _grid.spacing))));
    }
    // doItemsLayout applies the new sizes at once instead of waiting for a delayed layout.
    doItemsLayout();
}

}  // namespace tarvo
