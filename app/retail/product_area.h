#pragma once

#include "backend/catalogue_records.h"

#include <QWidget>

#include <functional>

#include <optional>
#include <vector>

class QFrame;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;

namespace tarvo {

class PosScreenState;
class ProductListModel;
class ProductListView;
class ProductTableHeader;

namespace ui {
class ErrorBanner;
class ProductPictureCache;
class ProgressSpinner;
}  // namespace ui

// The left (or upper) panel of the counter: the search row, the category chips, the error
// banner and the product list with its loading overlay. It draws the state and forwards taps.
class ProductArea : public QWidget {
    Q_OBJECT

public:
    ProductArea(PosScreenState& state, ui::ProductPictureCache& pictures,
                QWidget* parent = nullptr);

    // Brings the widgets in line with the state, in place.
    void sync();
    // The search field takes the focus (after the next frame) with its text selected.
    void focusSearchField();
    // What "Escanear codigo" and "Venta libre" open; until one is given its button is inactive.
    void setScanAction(std::function<void()> action);
    void setFreeSaleAction(std::function<void()> action);

    QLineEdit* searchField() const { return _search; }
    ProductListView* list() const { return _list; }
    ProductListModel* model() const { return _model; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void syncChips();
    void syncProducts();
    void syncCompact();
    void submitSearch();

    PosScreenState& _state;
    std::function<void()> _scan;
    std::function<void()> _freeSale;
    QLineEdit* _search;
    QToolButton* _searchButton;
    QToolButton* _scanButton;
    QToolButton* _freeSaleButton;
    QFrame* _searchBox;
    QScrollArea* _chipsArea;
    QWidget* _chips;
    QHBoxLayout* _chipsLayout;
    std::vector<QPushButton*> _chipButtons;
    std::vector<std::optional<Category>> _chipCategories;
    ui::ErrorBanner* _error;
    ProductListModel* _model;
    ProductListView* _list;
    ProductTableHeader* _tableHeader;
    QLabel* _empty;
    QWidget* _overlay;
    ui::ProgressSpinner* _spinner;
    std::vector<Category> _shownCategories;
    // What the model was last filled from.
    quint64 _shownRevision = ~0ULL;
    bool _shownSearchEmpty = true;
    bool _shownCategorySelected = false;
    bool _compact = false;
};

}  // namespace tarvo
