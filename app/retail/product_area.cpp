/*
 * Builds the product panel: a search row, a sideways-scrolling row of category chips, an error
 * banner, and one grid cell that stacks the table header and list, the empty label and the loading
 * overlay. Input goes one way. Edits, submits, chip clicks and product taps call into
 * PosScreenState; the panel does not change its own content. sync(), with syncChips and
 * syncProducts, then reads the state back into the widgets. syncCompact runs from the constructor
 * and on every resize, and switches margins and control sizes at a height threshold. The scan and
 * free-sale buttons stay inactive until their actions are set.
 */
#include "retail/product_area.h"

#include "retail/pos_screen_state.h"
#include "retail/product_list_model.h"
#include "retail/product_list_view.h"
#include "ui/error_banner.h"
#include "ui/icons.h"
#include "ui/progress_spinner.h"
#include "ui/theme.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScroller>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Panel height in pixels below which the compact layout applies; the test is strict, so a height
// of 619 is compact and 620 is not.
constexpr int kCompactHeight = 620;

// One stylesheet on the chips' parent styles every chip; a checked chip takes the brand yellow for
// both background and border, so the selected category stands out.
QString chipStyle() {
    return QStringLiteral(
               "QPushButton { background: white; color: %1; border: 1px solid rgba(0,0,0,30);"
               " border-radius: 22px; padding: 0 16px; font-weight: 700; }"
               "QPushButton:checked { background: %2; border-color: %2; }")
        .arg(ui::color(ui::colors::onSurface).name(), ui::color(ui::colors::brandYellow).name());
}

}  // namespace

// The widgets are built first; the constructor then ends with syncCompact and sync, so the first
// frame already matches the panel's height and the state.
ProductArea::ProductArea(PosScreenState& state, ui::ProductPictureCache& pictures, QWidget* parent)
    : QWidget(parent), _state(state) {
    setObjectName(QStringLiteral("productArea"));

    // Search row: the field with its icon and arrow, then the scanner and free-sale buttons.
    _searchBox = new QFrame(this);
    _searchBox->setObjectName(QStringLiteral("productSearchBox"));
    _searchBox->setStyleSheet(
        QStringLiteral("#productSearchBox { background: white; border: 1px solid rgba(0,0,0,28); "
                       "border-radius: 8px; }"));
    auto* searchIcon = new QLabel(_searchBox);
    searchIcon->setPixmap(ui::iconPixmap(
        QStringLiteral("search"), ui::color(ui::colors::onSurfaceMuted), 22, devicePixelRatioF()));
    _search = new QLineEdit(_searchBox);
    _search->setObjectName(QStringLiteral("productSearchField"));
    _search->setFrame(false);
    _search->setFont(ui::appFont(16));
    _search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    _search->setClearButtonEnabled(false);
    // The whole height of the box takes the tap, not only the line of text.
    _search->setMinimumHeight(44);
    _searchButton = new QToolButton(_searchBox);
    _searchButton->setObjectName(QStringLiteral("productSearchButton"));
    _searchButton->setToolTip(QStringLiteral("Buscar"));
    _searchButton->setIcon(
        ui::icon(QStringLiteral("arrow_forward"), ui::color(ui::colors::brandRed)));
    _searchButton->setIconSize(QSize(24, 24));
    _searchButton->setFixedSize(44, 44);
    _searchButton->setAutoRaise(true);
    auto* boxLayout = new QHBoxLayout(_searchBox);
    boxLayout->setContentsMargins(12, 0, 4, 0);
    boxLayout->setSpacing(8);
    boxLayout->addWidget(searchIcon);
    boxLayout->addWidget(_search, 1);
    boxLayout->addWidget(_searchButton);

    _scanButton = new QToolButton(this);
    _scanButton->setObjectName(QStringLiteral("scanButton"));
    _scanButton->setToolTip(QStringLiteral("Escanear codigo"));
    _scanButton->setIcon(ui::icon(QStringLiteral("qr_code_scanner"), Qt::white, 26));
    _scanButton->setIconSize(QSize(26, 26));
    _scanButton->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 8px; } "
                                              "QToolButton:disabled { background: "
                                              "rgba(215,25,32,110); }")
                                   .arg(ui::color(ui::colors::brandRed).name()));
    // Inactive until the screen gives it the camera scanner; keyboard-wedge scanners type into
    // the search field anyway.
    _scanButton->setEnabled(false);
    _freeSaleButton = new QToolButton(this);
    _freeSaleButton->setObjectName(QStringLiteral("freeSaleButton"));
    _freeSaleButton->setToolTip(QStringLiteral("Venta libre"));
    _freeSaleButton->setIcon(
        ui::icon(QStringLiteral("add_business"), ui::color(ui::colors::onSurface), 26));
    _freeSaleButton->setIconSize(QSize(26, 26));
    _freeSaleButton->setStyleSheet(
        QStringLiteral("QToolButton { background: rgba(255,199,44,90); border-radius: 8px; }"));
    // Stays inactive until setFreeSaleAction gives it something to run, like the scan button.
    _freeSaleButton->setEnabled(false);

    auto* searchRow = new QHBoxLayout;
    searchRow->setSpacing(8);
    searchRow->addWidget(_searchBox, 1);
    searchRow->addWidget(_scanButton);
    searchRow->addWidget(_freeSaleButton);
    // The handler also checks the action, so a click with an empty function does nothing.
    connect(_scanButton, &QToolButton::clicked, this, [this] {
        if (_scan) _scan();
    });
    connect(_freeSaleButton, &QToolButton::clicked, this, [this] {
        if (_freeSale) _freeSale();
    });

    // Chips.
    _chipsArea = new QScrollArea(this);
    _chipsArea->setObjectName(QStringLiteral("categoryChips"));
    _chipsArea->setFrameShape(QFrame::NoFrame);
    _chipsArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _chipsArea->setWidgetResizable(true);
    _chipsArea->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    // Created without a parent; setWidget below hands it to the scroll area, which then owns it.
    _chips = new QWidget;
    _chips->setStyleSheet(chipStyle());
    _chipsLayout = new QHBoxLayout(_chips);
    _chipsLayout->setContentsMargins(0, 0, 0, 0);
    _chipsLayout->setSpacing(8);
    // The trailing stretch keeps the chips packed to the left; syncChips inserts each chip just
    // before it.
    _chipsLayout->addStretch(1);
    _chipsArea->setWidget(_chips);
    _chips->setAutoFillBackground(false);
    // The row scrolls sideways under the finger when the categories do not fit.
    QScroller::grabGesture(_chipsArea->viewport(), QScroller::LeftMouseButtonGesture);

    // Hidden until sync finds an error in the state.
    _error = new ui::ErrorBanner(this);
    _error->hide();

    // The list area: table header, list, empty text and loading overlay in one cell.
    _model = new ProductListModel(this);
    _list = new ProductListView(_model, pictures, this);
    _tableHeader = new ProductTableHeader(this);
    // The list is told about its header so relayout can push each new column set to it as well.
    _list->setTableHeader(_tableHeader);
    _tableHeader->hide();
    _empty = new QLabel(QStringLiteral("Sin productos para mostrar"), this);
    _empty->setObjectName(QStringLiteral("noProductsLabel"));
    _empty->setAlignment(Qt::AlignCenter);
    _empty->setFont(ui::appFont(16, QFont::Bold));
    _empty->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    _empty->hide();
    _overlay = new QWidget(this);
    _overlay->setObjectName(QStringLiteral("productsLoadingOverlay"));
    _overlay->setAttribute(Qt::WA_StyledBackground);
    _overlay->setStyleSheet(
        QStringLiteral("#productsLoadingOverlay { background: rgba(247,243,236,168); }"));
    _spinner = new ui::ProgressSpinner(36, ui::color(ui::colors::brandRed), _overlay);
    auto* overlayLayout = new QVBoxLayout(_overlay);
    overlayLayout->addWidget(_spinner, 0, Qt::AlignCenter);
    _overlay->hide();

    auto* listBox = new QWidget(this);
    auto* listColumn = new QVBoxLayout;
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(0);
    listColumn->addWidget(_tableHeader);
    listColumn->addWidget(_list, 1);
    // The list column, the empty label and the overlay share cell (0,0), so they overlap instead
    // of stacking; syncProducts decides which of them show.
    auto* stack = new QGridLayout(listBox);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addLayout(listColumn, 0, 0);
    stack->addWidget(_empty, 0, 0);
    stack->addWidget(_overlay, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(searchRow);
    layout->addWidget(_chipsArea);
    layout->addWidget(_error);
    layout->addWidget(listBox, 1);

    // textEdited fires only for user edits, not for setText, so sync writing the field does not
    // feed back into the state.
    connect(_search, &QLineEdit::textEdited, this,
            [this](const QString& text) { _state.setSearchText(text); });
    connect(_search, &QLineEdit::returnPressed, this, &ProductArea::submitSearch);
    connect(_searchButton, &QToolButton::clicked, this, &ProductArea::submitSearch);
    connect(_list, &ProductListView::productTapped, this, [this](int row) {
        // The row is checked against the current model first, because model->product() indexes the
        // vector without a bounds check.
        if (row >= 0 && row < _model->rowCount()) _state.addProduct(_model->product(row));
    });

    syncCompact();
    sync();
}

void ProductArea::submitSearch() {
    // The field's text is written again before searching, so the search runs on exactly what the
    // field shows.
    _state.setSearchText(_search->text());
    _state.search();  // never fails; not waited for
}

void ProductArea::focusSearchField() {
    // The state's text is copied in only when it differs, before the focus is set.
    if (_search->text() != _state.searchText()) _search->setText(_state.searchText());
    // After the next frame, as a tap that caused it may still move the focus.
    QTimer::singleShot(0, _search, [field = QPointer<QLineEdit>(_search)] {
        // The QPointer stops the deferred call if the field is gone by the time it runs.
        if (!field) return;
        field->setFocus(Qt::OtherFocusReason);
        field->selectAll();
    });
}

void ProductArea::resizeEvent(QResizeEvent* event) {
    // The base class runs first, so height() already holds the new size when syncCompact reads it.
    QWidget::resizeEvent(event);
    syncCompact();
}

void ProductArea::syncCompact() {
    const bool compact = height() < kCompactHeight;
    // Returns early only when the mode is unchanged and the margins were already applied. The left
    // margin is 14 in both modes, so it only tells whether this has run before. Without that
    // check, a panel first built at 620 pixels or taller (not compact, same as the initial
    // _compact) would keep the layout's default margins.
    if (compact == _compact && layout()->contentsMargins().left() == 14) return;
    _compact = compact;
    // layout() is the QVBoxLayout installed in the constructor.
    auto* column = static_cast<QVBoxLayout*>(layout());
    column->setContentsMargins(14, compact ? 10 : 14, 10, compact ? 10 : 14);
    column->setSpacing(compact ? 8 : 10);
    // The search box and both square buttons share one size (50 compact, 56 otherwise), so the row
    // lines up.
    const int square = compact ? 50 : 56;
    _searchBox->setFixedHeight(square);
    _scanButton->setFixedSize(square, square);
    _freeSaleButton->setFixedSize(square, square);
    _search->setPlaceholderText(compact
                                    ? QStringLiteral("Buscar producto")
                                    : QStringLiteral("Buscar producto, SKU o codigo de barras"));
    _chipsArea->setFixedHeight(compact ? 48 : 54);
    _list->setCompact(compact);
}

// Passing an empty function disables the button again.
void ProductArea::setScanAction(std::function<void()> action) {
    _scan = std::move(action);
    _scanButton->setEnabled(_scan != nullptr);
}

void ProductArea::setFreeSaleAction(std::function<void()> action) {
    _freeSale = std::move(action);
    _freeSaleButton->setEnabled(_freeSale != nullptr);
}

void ProductArea::sync() {
    // The field is overwritten only while it lacks focus, so typing is not replaced in the middle
    // of an edit; focusSearchField does the copy regardless of focus.
    if (_search->text() != _state.searchText() && !_search->hasFocus())
        _search->setText(_state.searchText());
    syncChips();
    if (const auto& error = _state.error()) {
        _error->setMessage(*error);
        _error->show();
    } else {
        _error->hide();
    }
    const bool asTable = _state.settings().productsAsTable();
    // setAsTable is called only on a real change, because it swaps delegates and lays the list out
    // again.
    if (asTable != _list->asTable()) _list->setAsTable(asTable);
    // Set from the mode alone here; syncProducts narrows it to when rows exist or are loading.
    _tableHeader->setVisible(asTable);
    syncProducts();
}

void ProductArea::syncChips() {
    const auto& categories = _state.categories();
    if (categories != _shownCategories || _chipButtons.empty()) {
        // The chip row changes only when the categories do.
        for (QPushButton* chip : _chipButtons) chip->deleteLater();
        _chipButtons.clear();
        _chipCategories.clear();
        const auto addChip = [this](const QString& text, const QString& iconName,
                                    std::optional<Category> category, const QString& name) {
            auto* chip = new QPushButton(ui::icon(iconName, ui::color(ui::colors::onSurface), 18),
                                         text, _chips);
            chip->setObjectName(name);
            chip->setCheckable(true);
            chip->setFixedHeight(44);
            chip->setCursor(Qt::PointingHandCursor);
            _chipsLayout->insertWidget(_chipsLayout->count() - 1, chip);
            _chipButtons.push_back(chip);
            _chipCategories.push_back(category);
            connect(chip, &QPushButton::clicked, this, [this, category] {
                // The field's current text goes to the state first, so the category filter applies
                // together with what is typed.
                _state.setSearchText(_search->text());
                _state.selectCategory(category);
            });
        };
        addChip(QStringLiteral("Todos"), QStringLiteral("grid_view"), std::nullopt,
                QStringLiteral("categoryChipAll"));
        for (const Category& category : categories)
            addChip(category.name, QStringLiteral("label"), category,
                    QStringLiteral("categoryChip_%1").arg(category.id));
        _shownCategories = categories;
    }
    const auto& selected = _state.selectedCategory();
    for (std::size_t i = 0; i < _chipButtons.size(); ++i) {
        const auto& category = _chipCategories[i];
        const bool on =
            (!category && !selected) || (category && selected && category->id == selected->id);
        _chipButtons[i]->setChecked(on);
    }
}

void ProductArea::syncProducts() {
    const bool searchEmpty = _state.searchText().trimmed().isEmpty();
    const bool categorySelected = _state.selectedCategory().has_value();
    // The model is reset only when the revision, the emptiness of the search or the presence of a
    // category changes, so an ordinary sync does not rebuild the list. The initial revision of ~0
    // forces the first fill.
    if (_state.productsRevision() != _shownRevision || searchEmpty != _shownSearchEmpty ||
        categorySelected != _shownCategorySelected) {
        _model->setProducts(_state.visibleProducts());
        _shownRevision = _state.productsRevision();
        _shownSearchEmpty = searchEmpty;
        _shownCategorySelected = categorySelected;
    }
    const bool loading = _state.loadingProducts();
    // With no rows but loading, the list stays visible under the overlay and the empty label stays
    // hidden. With no rows and no loading, only the empty label shows.
    const bool hasProducts = _model->rowCount() > 0;
    _list->setVisible(hasProducts || loading);
    _tableHeader->setVisible(_list->asTable() && (hasProducts || loading));
    _empty->setVisible(!hasProducts && !loading);
    _overlay->setVisible(loading);
    // The overlay is raised so it paints above the list in the shared cell.
    if (loading) _overlay->raise();
}

}  // namespace tarvo
