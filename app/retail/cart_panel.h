#pragma once

#include "backend/cart_item.h"

#include <QFrame>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace tarvo {

class CheckoutDialog;
class PosScreenState;
class QuotationPanel;

namespace ui {
class BusyButton;
class ProductImage;
}  // namespace ui

// One cart line: picture, name, quantity x unit price, amount, and the quantity controls. The
// quantity field keeps what the cashier types while it has the focus and commits it on Enter or
// when the focus leaves; nothing, zero or text that is not a number brings the old value back.
class CartLine : public QFrame {
    Q_OBJECT

public:
    struct Actions {
        std::function<void(const CartItem&, double)> changeQuantity;
        std::function<void(const CartItem&, double)> setQuantity;
        std::function<void(const CartItem&)> remove;
        std::function<void(const QString&)> refuse;  // why a typed quantity was not taken
    };

    CartLine(CartItem item, Actions actions, QWidget* parent = nullptr);

    // A new item for this line: the texts follow; the field's text only when it has no focus
    // and the quantity changed.
    void setItem(const CartItem& item);
    const CartItem& item() const { return _item; }
    QLineEdit* quantityField() const { return _quantity; }
    // The line is leaving the cart: it no longer acts on focus changes or taps.
    void retire();

    // "1.500" for weighted products, "3" otherwise.
    static QString quantityText(const CartItem& item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void commitQuantity();
    void applyInputRules();

    CartItem _item;
    Actions _actions;
    ui::ProductImage* _image;
    QLabel* _name;
    QLabel* _detail;
    QLabel* _amount;
    QToolButton* _minus;
    QLineEdit* _quantity;
    QToolButton* _plus;
    QToolButton* _delete;
};

// The empty cart: the logo, faint, and "Toca productos para iniciar".
class EmptyCart : public QWidget {
    Q_OBJECT

public:
    explicit EmptyCart(QWidget* parent = nullptr);
};

// The right (or lower) panel: "Orden actual" with its line count and clear button, the notice,
// the lines (or the embedded checkout or quotation panel) and the footer with the total.
class CartPanel : public QFrame {
    Q_OBJECT

public:
    explicit CartPanel(PosScreenState& state, QWidget* parent = nullptr);

    void sync();
    const std::vector<CartLine*>& lines() const { return _lines; }
    // The checkout panel shown in place of the lines while checkout is open, else none.
    CheckoutDialog* checkoutPanel() const { return _checkoutPanel; }

    // What "Continuar" and "COTIZAR" open; until one is given the button stays disabled.
    void setCheckoutAction(std::function<void()> action) { _checkout = std::move(action); }
    void setQuoteAction(std::function<void()> action) { _quote = std::move(action); }
    // The panel shown in place of the lines (and the footer) while a quotation is open.
    void setQuotationPanel(QuotationPanel* panel);

private:
    void syncLines();
    // Opens a fresh checkout panel when checkout opens and discards it when checkout closes.
    void syncCheckoutPanel();

    PosScreenState& _state;
    std::function<void()> _checkout;
    std::function<void()> _quote;
    QLabel* _badge;
    QToolButton* _clear;
    QFrame* _notice;
    QLabel* _noticeIcon;
    QLabel* _noticeText;
    QFrame* _lastChange;
    QLabel* _lastChangeText;
    QStackedLayout* _body;
    EmptyCart* _emptyCart;
    QScrollArea* _linesArea;
    QWidget* _linesBox;
    QVBoxLayout* _linesLayout;
    std::vector<CartLine*> _lines;
    CheckoutDialog* _checkoutPanel = nullptr;
    QWidget* _footer;
    QLabel* _total;
    ui::BusyButton* _continue;
    ui::BusyButton* _quoteButton;
    QuotationPanel* _quotationPanel = nullptr;
};

}  // namespace tarvo
