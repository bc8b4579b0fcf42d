/*
 * Lays out the counter screen and keeps it in step with its PosScreenState. PosScreen creates the
 * state as its child, hands the state and its cash-register flow their dialog owners, and builds a
 * stack of pages: a boot page, the working page (header above a PosWorkingArea holding products
 * and cart) and, while scanning, a scanner page. Every changed signal from the state runs sync(),
 * which chooses the page and passes sync on to the header, products and cart before the working
 * area redoes its split. The destructor detaches the dialog owners from the state before they are
 * destroyed.
 */
#include "retail/pos_screen.h"

#include "cash_register/cash_register_flow.h"
#include "cash_register/cash_register_widget_dialogs.h"
#include "retail/cart_panel.h"
#include "retail/free_sale_dialog.h"
#include "retail/pos_header.h"
#include "retail/pos_screen_widget_dialogs.h"
#include "retail/product_area.h"
#include "retail/quotation_flow.h"
#include "retail/quotation_panel.h"
#include "ui/boot_screen.h"
#include "ui/product_image.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QResizeEvent>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tarvo {

// Takes in the product area and cart, created without parent, by reparenting them to itself.
PosWorkingArea::PosWorkingArea(PosScreenState& state, ProductArea* products, CartPanel* cart,
                               QWidget* parent)
    : QWidget(parent), _state(state), _products(products), _cart(cart) {
    setObjectName(QStringLiteral("posWorkingArea"));
    _products->setParent(this);
    _cart->setParent(this);
}

void PosWorkingArea::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

// Runs on resize and from PosScreen::sync(), so opening or closing checkout or a quote changes the
// split without a resize. Narrow with checkout or a quote open, the cart fills everything;
// otherwise the cart gets 44% of the height, at most 500: at height 700 it is 308 and products get
// 392, at 1200 it is capped at 500.
void PosWorkingArea::relayout() {
    // The cart is shown every time, and products are shown again in every case except the narrow
    // checkout or quote one.
    _cart->show();
    const int width = this->width();
    const int height = this->height();
    if (width < kWideFrom) {
        if (_state.checkoutOpen() || _state.quoteOpen()) {
            _products->hide();
            _cart->setGeometry(0, 0, width, height);
        } else {
            const int cartHeight = std::min(int(std::lround(0.44 * height)), 500);
            _products->show();
            _products->setGeometry(0, 0, width, height - cartHeight);
            _cart->setGeometry(0, height - cartHeight, width, cartHeight);
        }
    } else {
        const int cartWidth = width >= kLargeFrom ? 460 : 410;
        _products->show();
        _products->setGeometry(0, 0, width - cartWidth, height);
        _cart->setGeometry(width - cartWidth, 0, cartWidth, height);
    }
}

PosScreen::PosScreen(Till& till, std::function<void()> onOpenTables, QWidget* parent)
    : PosScreen(till, std::move(onOpenTables), Options{}, parent) {}

PosScreen::~PosScreen() {
    // The state outlives this body (it is a child); its flow must not reach the dialogs' owner.
    _state->cashRegisterFlow().setDialogs(nullptr);
    _state->setDialogs(nullptr);
}

PosScreen::PosScreen(Till& till, std::function<void()> onOpenTables, Options options,
                     QWidget* parent)
    : QWidget(parent), _state(new PosScreenState(till, options.state, this)) {
    setObjectName(QStringLiteral("posScreen"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(
        QStringLiteral("#posScreen { background: %1; }").arg(ui::color(ui::colors::page).name()));
    _state->setOnOpenTables(std::move(onOpenTables));
    // Both dialog owners are handed over before any sync() or start(), so the flows always find
    // them.
    _cashRegisterDialogs = std::make_unique<CashRegisterWidgetDialogs>(this);
    _state->cashRegisterFlow().setDialogs(_cashRegisterDialogs.get());
    _dialogs = std::make_unique<PosScreenWidgetDialogs>(*_state, this);
    _state->setDialogs(_dialogs.get());

    ui::ProductPictureCache& pictures =
        options.pictures != nullptr ? *options.pictures : ui::ProductPictureCache::shared();
    _pages = new QStackedWidget(this);
    _boot = new BootScreen(_pages);
    _work = new QWidget(_pages);
    _header = new PosHeader(*_state, _work);
    _header->setPrinterPreferences(&till.preferences());
    // Both are created without parent; PosWorkingArea reparents them.
    _products = new ProductArea(*_state, pictures);
    _cart = new CartPanel(*_state);
    _cart->setCheckoutAction([this] { _state->openCheckout(); });
    _area = new PosWorkingArea(*_state, _products, _cart, _work);
    PosScreenState* state = _state;
    QuotationPanel::Actions quoteActions;
    quoteActions.cancel = [state] { state->cancelQuote(); };
    quoteActions.submit = [state](const QuotationCustomerInfo& customer) {
        // Started without waiting; it never fails.
        state->quotations().submitQuotation(customer);
    };
    _quotationPanel = new QuotationPanel(std::move(quoteActions));
    _cart->setQuotationPanel(_quotationPanel);
    _cart->setQuoteAction([state] { state->openQuote(); });
    _products->setFreeSaleAction([this] { openFreeSale(); });
    _products->setScanAction([this] { openScanner(); });
    auto* column = new QVBoxLayout(_work);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(_header);
    column->addWidget(_area, 1);
    _pages->addWidget(_boot);
    _pages->addWidget(_work);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_pages);
    _snackBar = new ui::SnackBar(this);

    // Every state change redoes the whole screen through sync().
    connect(_state, &PosScreenState::changed, this, &PosScreen::sync);
    connect(_state, &PosScreenState::loadProgressChanged, _boot, &BootScreen::setStatus);
    connect(_state, &PosScreenState::messageShown, this,
            [this](const QString& text) { _snackBar->showMessage(text); });
    connect(_state, &PosScreenState::searchFocusRequested, _products,
            &ProductArea::focusSearchField);

    // One sync() before start(), so the pages and header show the current state from the first
    // paint.
    sync();
    if (options.start) _state->start();
}

FreeSaleDialog* PosScreen::openFreeSale() {
    auto* dialog = new FreeSaleDialog(this);
    connect(dialog, &FreeSaleDialog::entryChosen, this,
            [this](const FreeSaleEntry& entry) { _state->addFreeSale(entry.name, entry.price); });
    dialog->open();
    return dialog;
}

BarcodeScannerPage* PosScreen::openScanner(BarcodeScannerPage::FrameSource source) {
    // Only one scanner page at a time: a second call returns the open one and ignores the new
    // source.
    if (_scanner) return _scanner;
    auto* page = new BarcodeScannerPage(_pages, source);
    _scanner = page;
    _pages->addWidget(page);
    _pages->setCurrentWidget(page);
    page->setFocus();
    // Empty code: the scan ended without a result, so only the search field gets focus.
    connect(page, &BarcodeScannerPage::finished, this, [this, page](const QString& code) {
        // The page goes (and the camera with it) before the code is looked up.
        _pages->removeWidget(page);
        page->deleteLater();
        // Cleared before sync(), so sync() goes back to the boot or working page.
        _scanner = nullptr;
        sync();
        if (code.isEmpty()) {
            _state->focusSearch();
            return;
        }
        // Started without waiting; it never fails.
        _state->openScannedCode(code);
    });
    return page;
}

void PosScreen::sync() {
    // While a scan is open its page wins over the boot and working pages.
    if (_scanner) {
        _pages->setCurrentWidget(_scanner);
    } else {
        _pages->setCurrentWidget(_state->loadingInitial() ? static_cast<QWidget*>(_boot) : _work);
    }
    _boot->setStatus(_state->loadProgress());
    _header->sync();
    _products->sync();
    _cart->sync();
    // Last, since the children's sync may follow checkout or a quote opening, which changes the
    // split.
    _area->relayout();
}

}  // namespace tarvo
