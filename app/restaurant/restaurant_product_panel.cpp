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

QLineEdit* field(const QString& objectName, const QString& placeholder, QWidget* parent) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(objectName);
    edit->setPlaceholderText(placeholder);
    edit->setMinimumHeight(44);
    return edit;
}

// A magnifier drawn with two strokes, sharp at the screen's scale.
QIcon searchIcon(qreal devicePixelRatio) {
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

void setTextKeepingCursor(QLineEdit* edit, const QString& text) {
    if (edit->text() != text) edit->setText(text);
}

}  // namespace

RestaurantProductPanel::RestaurantProductPanel(QWidget* parent)
    : QFrame(parent), _model(new RestaurantProductsModel(this)) {
    restaurant_style::makePanel(this, QStringLiteral("restaurantProductPanel"));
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
    _search->addAction(searchIcon(devicePixelRatioF()), QLineEdit::LeadingPosition);
    _search->setClearButtonEnabled(true);

    auto* freeBox = new QFrame(this);
    freeBox->setObjectName(QStringLiteral("freeSaleBox"));
    freeBox->setStyleSheet(QStringLiteral(
        "QFrame#freeSaleBox { background: #FFF9EA; border-radius: 10px; border: none; }"));
    auto* freeTitle = new QLabel(QStringLiteral("Venta libre"), freeBox);
    freeTitle->setFont(ui::appFont(14, QFont::Bold));
    _freeName = field(QStringLiteral("freeNameField"), QStringLiteral("Nombre"), freeBox);
    _freePrice = field(QStringLiteral("freePriceField"), QStringLiteral("Precio"), freeBox);
    _freePrice->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _freeQuantity = field(QStringLiteral("freeQuantityField"), QStringLiteral("Cant."), freeBox);
    _freeQuantity->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    _freeQuantity->setFixedWidth(72);
    _addFree = new QPushButton(QStringLiteral("Agregar libre"), freeBox);
    _addFree->setObjectName(QStringLiteral("addFreeItemButton"));
    _addFree->setMinimumHeight(44);

    auto* freeLayout = new QGridLayout(freeBox);
    freeLayout->setContentsMargins(10, 8, 10, 10);
    freeLayout->setHorizontalSpacing(8);
    freeLayout->setVerticalSpacing(6);
    freeLayout->addWidget(freeTitle, 0, 0, 1, 3);
    freeLayout->addWidget(_freeName, 1, 0);
    freeLayout->addWidget(_freePrice, 1, 1);
    freeLayout->addWidget(_freeQuantity, 1, 2);
    // The name takes twice the price's width; the quantity keeps its 72 points.
    freeLayout->setColumnStretch(0, 2);
    freeLayout->setColumnStretch(1, 1);
    freeLayout->addWidget(_addFree, 2, 0, 1, 3);

    _list = new QListView(this);
    _list->setObjectName(QStringLiteral("productList"));
    _list->setModel(_model);
    _list->setItemDelegate(new RestaurantProductRowDelegate(_list));
    // Pictures arrive after the first paint; each one repaints the visible rows.
    connect(&ui::ProductPictureCache::shared(), &ui::ProductPictureCache::pictureReady,
            _list->viewport(), qOverload<>(&QWidget::update));
    _list->setUniformItemSizes(true);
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

    connect(_search, &QLineEdit::textEdited, this, &RestaurantProductPanel::searchChanged);
    connect(_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        // The clear button changes the text without an edit.
        if (text.isEmpty()) emit searchChanged(text);
    });
    connect(_freeName, &QLineEdit::textEdited, this, &RestaurantProductPanel::freeNameChanged);
    connect(_freePrice, &QLineEdit::textEdited, this, &RestaurantProductPanel::freePriceChanged);
    connect(_freeQuantity, &QLineEdit::textEdited, this,
            &RestaurantProductPanel::freeQuantityChanged);
    connect(_addFree, &QPushButton::clicked, this, &RestaurantProductPanel::addFreeRequested);
    connect(_freeQuantity, &QLineEdit::returnPressed, this,
            &RestaurantProductPanel::addFreeRequested);
    connect(_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid()) emit productTapped(_model->productAt(index.row()));
    });
}

void RestaurantProductPanel::sync(const RestaurantTablesState& state) {
    const std::vector<Product> visible = state.visibleProducts();
    _model->setProducts(visible, state.addingProductIds());
    _count->setText(QString::number(visible.size()) + QStringLiteral(" productos"));
    setTextKeepingCursor(_search, state.searchText());
    setTextKeepingCursor(_freeName, state.freeName());
    setTextKeepingCursor(_freePrice, state.freePrice());
    setTextKeepingCursor(_freeQuantity, state.freeQuantity());
}

}  // namespace tarvo
