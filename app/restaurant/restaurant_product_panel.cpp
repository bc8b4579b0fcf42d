/*
 * Builds the product side panel: title and product count, a search field with a drawn magnifier,
 * the free-sale box, and a list view over RestaurantProductsModel painted by the row delegate.
 * Field edits are not stored here; they leave as signals, and sync later writes the state's values
 * back, rewriting a field only when its text differs. placeFreeFields lays out the free-sale grid
 * for the wide or the compact arrangement and runs again whenever setCompact changes the mode.
 * Tapping a row emits productTapped with that row's product; the add button or Enter in the
 * quantity field emits addFreeRequested.
 */
#include "restaurant/restaurant_product_panel.h"

#include "restaurant/restaurant_panel_style.h"
#include "restaurant/restaurant_products_model.h"
#include "restaurant/restaurant_tables_state.h"
#include "ui/product_image.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Every text field gets a 44-point minimum height, the tap-target size used on this screen.
QLineEdit* field(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(44);
    return edit;
}

// A magnifier drawn with two strokes, sharp at the screen's scale.
QIcon searchIcon(qreal devicePixelRatio) {
    // Drawn in 20-unit logical coordinates on a pixmap of size times the ratio: at 2.0 it is 40 by
    // 40 pixels, so the ring (3 to 13) and the handle (12,12 to 17,17) land on device pixels.
    const int size = 20;
    QPixmap pixmap(QSize(size, size) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(ui::color(ui::colors::onSurfaceMuted), 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawEllipse(QRectF(3, 3, 10, 10));
    painter.drawLine(QPointF(12, 12), QPointF(17, 17));
    return QIcon(pixmap);
}

// The label's object name is the field's plus "Label", e.g. "freeNameFieldLabel"; the buddy link
// gives the field focus through the label, and the field gets the text as its accessible name
// since its placeholder is empty.
QLabel* fieldLabel(const QString& text, QLineEdit* field, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(field->objectName() + QStringLiteral("Label"));
    label->setFont(ui::appFont(12, QFont::Medium));
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    label->setBuddy(field);
    field->setAccessibleName(text);
    return label;
}

// setText moves the cursor to the end, so an equal text is left untouched and the cursor stays
// where the user is typing.
void setTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

// The model is parented to the panel and lives as long as it.
RestaurantProductPanel::RestaurantProductPanel(QWidget* parent)
    : QFrame(parent), _model(new RestaurantProductsModel(this)) {
    restaurant_style::makePanel(this, QStringLiteral("restaurantProductPanel"));
    // The width is fixed at kWidth; setCompact only rearranges the free-sale grid and never
    // resizes the panel.
    setFixedWidth(kWidth);

    auto* title = new QLabel(QStringLiteral("Carta"), this);
    title->setFont(ui::appFont(20, QFont::Bold));
    _count = new QLabel(this);
    _count->setObjectName(QStringLiteral("productCountLabel"));
    _count->setFont(ui::appFont(13));
    _count->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));

    _search = field(QStringLiteral("productSearchField"),
                    QStringLiteral("Buscar producto o codigo"), this);
    // The icon is drawn once, at the ratio the panel reports while being constructed.
    _search->addAction(searchIcon(devicePixelRatioF()), QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);

    auto* freeBox = new QFrame(this);
    freeBox->setObjectName(QStringLiteral("freeSaleBox"));
    freeBox->setStyleSheet(QStringLiteral(
        "QFrame#freeSaleBox { background: #FFF9EA; border-radius: 10px; border: none; }"));
    _freeTitle = new QLabel(QStringLiteral("Venta libre"), freeBox);
    _freeTitle->setFont(ui::appFont(14, QFont::Bold));
    // Every field has its label above it: what was typed never hides what the field is for.
    _freeName = field(QStringLiteral("freeNameField"), QString(), freeBox);
    _freePrice = field(QStringLiteral("freePriceField"), QString(), freeBox);
    _freePrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _freeQuantity = field(QStringLiteral("freeQuantityField"), QString(), freeBox);
    _freeQuantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _freeQuantity->setFixedWidth(72);
    _freeNameLabel = fieldLabel(QStringLiteral("Nombre"), _freeName, freeBox);
    _freePriceLabel = fieldLabel(QStringLiteral("Precio"), _freePrice, freeBox);
    _freeQuantityLabel = fieldLabel(QStringLiteral("Cant."), _freeQuantity, freeBox);
    _addFree = new QPushButton(QStringLiteral("Agregar libre"), freeBox);
    _addFree->setObjectName(QStringLiteral("addFreeItemButton"));
    _addFree->setMinimumHeight(44);
    _addFree->setStyleSheet(QStringLiteral("QPushButton { padding: 0 12px; }"));

    _freeLayout = new QGridLayout(freeBox);
    _freeLayout->setContentsMargins(10, 8, 10, 10);
    _freeLayout->setHorizontalSpacing(8);
    _freeLayout->setVerticalSpacing(4);
    // First placement uses the wide arrangement, since _compact starts false.
    placeFreeFields();

    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("productList"));
    _list->setModel(_model);
    // The delegate is owned by the list and deleted with it.
    _list->setItemDelegate(new RestaurantProductRowDelegate(_list));
    // Pictures arrive after the first paint; each one repaints the visible rows.
    connect(&ui::ProductPictureCache::shared(), &ui::ProductPictureCache::pictureReady,
            _list->viewport(), qOverload<>(&QWidget::update));
    // Every row has the same sizeHint height, so the view can measure a single row for all of
    // them.
    _list->setUniformItemSizes(true);
    // Rows take the panel's width, also when the panel narrows (a 1024 window): never sideways.
    _list->setResizeMode(QListView::Adjust);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // With no selection, taps still emit clicked, which drives productTapped below.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(14, 14, 14, 14);
    layout->setSpacing(10);
    auto* header = new QVBoxLayout;
    header->setSpacing(0);
    header->addWidget(title);
    header->addWidget(_count);
    layout->addLayout(header);
    layout->addWidget(_search);
    layout->addWidget(freeBox);
    layout->addWidget(_list, 1);

    // textEdited fires only for user input, so the texts that sync writes back do not return as
    // search signals through this connection.
    connect(_search, &QLineEdit::textEdited, this, &RestaurantProductPanel::searchChanged);
    // textChanged also fires for programmatic changes, so sync writing an empty search emits
    // searchChanged(""), and deleting the last character by hand emits it twice, once from each
    // connection.
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button changes the text without an edit.
        if (text.isEmpty()) emit searchChanged(text);
    });
    connect(_freeName, &QLineEdit::textEdited, this, &RestaurantProductPanel::freeNameChanged);
    connect(_freePrice, &QLineEdit::textEdited, this, &RestaurantProductPanel::freePriceChanged);
    connect(_freeQuantity, &QLineEdit::textEdited, this,
            &RestaurantProductPanel::freeQuantityChanged);
    connect(_addFree, &QPushButton::clicked, this, &RestaurantProductPanel::addFreeRequested);
    // Enter in the quantity field adds the free item just like the button.
    connect(_freeQuantity, &QLineEdit::returnPressed, this,
            &RestaurantProductPanel::addFreeRequested);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // The row number indexes the model's product list directly.
        if (index.isValid()) emit productTapped(_model->productAt(index.row()));
    });
}

void RestaurantProductPanel::setCompact(bool compact) {
    // An unchanged mode returns early, so the grid is not rebuilt for nothing.
    if (compact == _compact) return;
    _compact = compact;
    placeFreeFields();
}

void RestaurantProductPanel::placeFreeFields() {
    // Empties the grid; the widgets remain children of the free-sale box and are placed again
    // below.
    while (_freeLayout->takeAt(0) != nullptr) {
    }
    // Stretches are reset first because the wide arrangement stretches columns 0 and 1 and the
    // compact one only column 0; otherwise column 1's stretch would carry into compact mode.
    for (int column = 0; column < 3; ++column) _freeLayout->setColumnStretch(column, 0);
    _freeLayout->addWidget(_freeTitle, 0, 0, 1, 3);
    if (!_compact) {
        // One row: the name takes twice the price's width; the quantity keeps its 72 points.
        _freeLayout->addWidget(_freeNameLabel, 1, 0);
        _freeLayout->addWidget(_freePriceLabel, 1, 1);
        _freeLayout->addWidget(_freeQuantityLabel, 1, 2);
        _freeLayout->addWidget(_freeName, 2, 0);
        _freeLayout->addWidget(_freePrice, 2, 1);
        _freeLayout->addWidget(_freeQuantity, 2, 2);
        // The button spans all three columns, under the fields.
        _freeLayout->addWidget(_addFree, 3, 0, 1, 3);
        _freeLayout->setColumnStretch(0, 2);
        _freeLayout->setColumnStretch(1, 1);
    } else {
        // The name on its own row, then price and quantity, then the button.
        _freeLayout->addWidget(_freeNameLabel, 1, 0, 1, 2);
        _freeLayout->addWidget(_freeName, 2, 0, 1, 2);
        _freeLayout->addWidget(_freePriceLabel, 3, 0);
        _freeLayout->addWidget(_freeQuantityLabel, 3, 1);
        _freeLayout->addWidget(_freePrice, 4, 0);
        _freeLayout->addWidget(_freeQuantity, 4, 1);
        _freeLayout->addWidget(_addFree, 5, 0, 1, 2);
        // Column 1 keeps no stretch, so the quantity holds its 72 points and the price column
        // takes the rest.
        _freeLayout->setColumnStretch(0, 1);
    }
    // The fixed width is set again after the widgets are re-placed.
    _freeQuantity->setFixedWidth(72);
}

void RestaurantProductPanel::sync(const RestaurantTablesState& state) {
    const std::vector<Product> visible = state.visibleProducts();
    // The model decides between repainting its rows and a full reset.
    _model->setProducts(visible, state.addingProductIds());
    // The count is the number of listed products, e.g. 80 gives "80 productos".
    _count->setText(QString::number(visible.size()) + QStringLiteral(" productos"));
    setTextKeepingCursor(_search, state.searchText());
    setTextKeepingCursor(_freeName, state.freeName());
    setTextKeepingCursor(_freePrice, state.freePrice());
    setTextKeepingCursor(_freeQuantity, state.freeQuantity());
}

}  // namespace tarvo
