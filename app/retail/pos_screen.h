#pragma once

#include "backend/stored_session.h"
#include "retail/barcode_scanner_page.h"
#include "retail/pos_screen_state.h"

#include <QPointer>

#include <QWidget>

#include <functional>
#include <memory>

class QStackedWidget;

namespace tarvo {

class BootScreen;
class CashRegisterWidgetDialogs;
class PosScreenWidgetDialogs;
class CartPanel;
class Clock;
class FreeSaleDialog;
class KeyValueStore;
class PosHeader;
class PosScreenWidgetDialogs;
class ProductArea;
class QuotationPanel;
class VoucherPrinter;

namespace ui {
class ProductPictureCache;
class SnackBar;
}  // namespace ui

// The working area under the header: the product area and the cart panel side by side from
// 840 wide (the cart 410 wide, 460 from 1280), stacked below that (the cart 0.44 of the height,
// at most 500; alone while checkout or a quotation is open).
class PosWorkingArea : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWideFrom = 840;
    static constexpr int kLargeFrom = 1280;

    PosWorkingArea(PosScreenState& state, ProductArea* products, CartPanel* cart,
                   QWidget* parent = nullptr);
    void relayout();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    PosScreenState& _state;
    ProductArea* _products;
    CartPanel* _cart;
};

// The retail counter. It owns its state, draws it and forwards the cashier's actions; it updates
// its widgets in place on every change, so focus, scroll positions and typed text survive.
class PosScreen : public QWidget {
    Q_OBJECT

public:
    struct Options {
        PosScreenState::Options state;
        bool start = true;                            // start the full load at once
        ui::ProductPictureCache* pictures = nullptr;  // none: the shared cache
    };

    // The till is the session's and outlives this screen.
    PosScreen(Till& till, std::function<void()> onOpenTables, Options options,
              QWidget* parent = nullptr);
    PosScreen(Till& till, std::function<void()> onOpenTables, QWidget* parent = nullptr);

    ~PosScreen() override;

    PosScreenState& state() { return *_state; }
    PosHeader* header() const { return _header; }
    ProductArea* productArea() const { return _products; }
    CartPanel* cartPanel() const { return _cart; }
    BootScreen* bootScreen() const { return _boot; }
    QuotationPanel* quotationPanel() const { return _quotationPanel; }

    // "Venta libre": the dialog, modal; the entry it returns becomes a new cart line.
    FreeSaleDialog* openFreeSale();
    // "Escanear codigo": the scanner as a full page over the counter; the code it returns is
    // looked up once the page has closed. A test feeds its own frames with `external`.
    BarcodeScannerPage* openScanner(
        BarcodeScannerPage::FrameSource source = BarcodeScannerPage::FrameSource::camera);
    BarcodeScannerPage* scannerPage() const { return _scanner; }

private:
    void sync();

    PosScreenState* _state;
    std::unique_ptr<CashRegisterWidgetDialogs> _cashRegisterDialogs;
    std::unique_ptr<PosScreenWidgetDialogs> _dialogs;
    QStackedWidget* _pages;
    BootScreen* _boot;
    QWidget* _work;
    PosHeader* _header;
    ProductArea* _products;
    CartPanel* _cart;
    PosWorkingArea* _area;
    QuotationPanel* _quotationPanel;
    QPointer<BarcodeScannerPage> _scanner;
    ui::SnackBar* _snackBar;
};

}  // namespace tarvo
