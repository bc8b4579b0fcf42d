/*
 * Shows the point-of-sale cart as a panel that redraws itself from a shared PosScreenState each
 * time sync() is called. CartLine shows one cart item and sends every change through its Actions
 * callbacks, which CartPanel binds to state methods, so a line never changes the cart itself.
 * CartPanel reuses lines by position, rebuilds them on each sync, and puts a stacked body on the
 * page: the empty-cart view, the list of lines, or the checkout or quotation panel when the state
 * has one open. The checkout panel is created when the state opens checkout and is discarded when
 * it closes, so each checkout starts again from the cart.
 */
#include "retail/cart_panel.h"

#include "core/input_bounds.h"
#include "core/value_helpers.h"
#include "retail/checkout_dialog.h"
#include "retail/pos_screen_state.h"
#include "retail/quotation_panel.h"
#include "ui/busy_button.h"
#include "ui/icons.h"
#include "ui/product_image.h"
#include "ui/theme.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QStackedLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace tarvo {

namespace {

// Builds the 44x44 flat icon button used for the line controls and the clear button; the object
// name lets code and style sheets find it, and the label goes only into the tooltip.
QToolButton* cartIconButton(const QString& iconName, const QColor& color, const QString& label,
                            const QString& name, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setIcon(ui::icon(iconName, color, 30));
    button->setIconSize(QSize(30, 30));
    button->setFixedSize(44, 44);
    button->setToolTip(label);
    button->setAutoRaise(true);
    button->setStyleSheet(QStringLiteral("QToolButton { padding: 0; border: none; }"));
    return button;
}

// Gives a one-property style sheet that sets the text colour to the theme colour rgb.
QString colored(QRgb rgb) {
    return QStringLiteral("color: %1;").arg(ui::color(rgb).name());
}

}  // namespace

// --- CartLine ----------------------------------------------------------------------------

QString CartLine::quantityText(const CartItem& item) {
    // Weighted products show three decimals and others a rounded whole number; for example 1.5 kg
    // becomes "1.500" and a unit quantity of 2.6 becomes "3".
    if (item.product.isWeighted) return QString::number(item.quantity, 'f', 3);
    return QString::number(std::llround(item.quantity));
}

// Builds the widgets, wires the buttons to the actions, sets the field's rules and text, and then
// fills the labels through setItem.
CartLine::CartLine(CartItem item, Actions actions, QWidget* parent)
    : QFrame(parent), _item(std::move(item)), _actions(std::move(actions)) {
    setObjectName(QStringLiteral("cartLine"));
    setStyleSheet(QStringLiteral("#cartLine { background: %1; border-radius: 8px; }")
                      .arg(ui::color(ui::colors::page).name()));
    _image = new ui::ProductImage(42, this);
    _name = new QLabel(this);
    _name->setObjectName(QStringLiteral("cartLineName"));
    _name->setFont(ui::appFont(14, QFont::ExtraBold));
    _name->setWordWrap(true);
    // Caps the name at two lines, plus a little slack, so a long product name wraps once and does
    // not make the row taller.
    _name->setMaximumHeight(QFontMetrics(_name->font()).lineSpacing() * 2 + 2);
    _detail = new QLabel(this);
    _detail->setObjectName(QStringLiteral("cartLineDetail"));
    _detail->setFont(ui::appFont(12));
    _detail->setStyleSheet(colored(ui::colors::onSurfaceMuted));
    _amount = new QLabel(this);
    _amount->setObjectName(QStringLiteral("cartLineAmount"));
    _amount->setFont(ui::appFont(14, QFont::Bold));
    _amount->setStyleSheet(colored(ui::colors::brandRed));

    _minus = cartIconButton(QStringLiteral("remove"), ui::color(ui::colors::onSurface),
                            QStringLiteral("Restar"), QStringLiteral("cartLineMinus"), this);
    _plus = cartIconButton(QStringLiteral("add"), ui::color(ui::colors::onSurface),
                           QStringLiteral("Sumar"), QStringLiteral("cartLinePlus"), this);
    _delete = cartIconButton(QStringLiteral("delete"), ui::color(ui::colors::brandRed),
                             QStringLiteral("Eliminar"), QStringLiteral("cartLineDelete"), this);
    _quantity = new QLineEdit(this);
    _quantity->setObjectName(QStringLiteral("cartLineQuantity"));
    _quantity->setFixedSize(58, 44);
    _quantity->setAlignment(Qt::AlignCenter);
    _quantity->setFont(ui::appFont(15, QFont::Bold));
    // The line filters the field's events so that focus-in can select the text and focus-out can
    // commit it.
    _quantity->installEventFilter(this);

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(_name);
    texts->addWidget(_detail);
    texts->addWidget(_amount);
    auto* controls = new QWidget(this);
    // A fixed width keeps the controls of every line lined up in one column, however long the
    // names are.
    controls->setFixedWidth(196);
    auto* controlRow = new QHBoxLayout(controls);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->setSpacing(2);
    controlRow->addWidget(_minus);
    controlRow->addWidget(_quantity);
    controlRow->addWidget(_plus);
    controlRow->addWidget(_delete);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(_image, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(controls, 0, Qt::AlignVCenter);

    // The plus and minus buttons pass the item's step as a signed change; the state applies it,
    // and the new quantity comes back through setItem.
    connect(_minus, &QToolButton::clicked, this, [this] {
        if (_actions.changeQuantity) _actions.changeQuantity(_item, -_item.step());
    });
    connect(_plus, &QToolButton::clicked, this, [this] {
        if (_actions.changeQuantity) _actions.changeQuantity(_item, _item.step());
    });
    connect(_delete, &QToolButton::clicked, this, [this] {
        if (_actions.remove) _actions.remove(_item);
    });
    // Enter commits first, then drops the focus so that setItem may rewrite the field again.
    connect(_quantity, &QLineEdit::returnPressed, this, [this] {
        commitQuantity();
        _quantity->clearFocus();
    });

    // Input rules come before the first text so the field starts out with the validator that fits
    // the product kind.
    applyInputRules();
    _quantity->setText(quantityText(_item));
    setItem(_item);
}

void CartLine::applyInputRules() {
    // Signs and exponents get through, so that they are refused with a reason, not dropped.
    const QString pattern = QStringLiteral("[0-9.,eE+-]*");
    // The validator is parented to the field, so it is destroyed along with the field.
    _quantity->setValidator(
        new QRegularExpressionValidator(QRegularExpression(pattern), _quantity));
    // Weighted products get a numeric keyboard with decimals and unit products a digits-only one;
    // only an on-screen keyboard uses these hints.
    _quantity->setInputMethodHints(_item.product.isWeighted ? Qt::ImhFormattedNumbersOnly
                                                            : Qt::ImhDigitsOnly);
}

void CartLine::setItem(const CartItem& item) {
    // Both comparisons are made before _item is overwritten, because they compare the old item
    // with the new one.
    const bool quantityChanged = item.quantity != _item.quantity;
    const bool kindChanged = item.product.isWeighted != _item.product.isWeighted;
    _item = item;
    if (kindChanged) applyInputRules();
    _image->setProduct(item.product);
    _name->setText(item.product.name);
    _detail->setText(item.quantityLabel() + QStringLiteral(" x ") + formatClp(item.product.price));
    _amount->setText(formatClp(item.lineAmount()));
    // A focused field keeps what the cashier is typing. It is rewritten only without focus, and
    // only when the quantity really changed or the field is empty, so a resync with the same item
    // leaves the text alone.
    if (!_quantity->hasFocus() && (quantityChanged || _quantity->text().isEmpty()))
        _quantity->setText(quantityText(item));
}

// Watches only the quantity field; every event is still passed on to the base class, so none is
// swallowed here.
bool CartLine::eventFilter(QObject* watched, QEvent* event) {
    if (watched == _quantity) {
        if (event->type() == QEvent::FocusIn) {
            // Tapping the field selects all of it, so typing replaces the quantity.
            QTimer::singleShot(0, _quantity, [field = _quantity] { field->selectAll(); });
        } else if (event->type() == QEvent::FocusOut) {
            // Leaving the field counts as a commit, just like Enter.
            commitQuantity();
        }
    }
    // Handing the event on with no filtering keeps the field's normal focus handling.
    return QFrame::eventFilter(watched, event);
}

// Called before the line is deleted later. Removing the filter stops a focus-out during teardown
// from committing, and empty actions turn any late tap into a no-op.
void CartLine::retire() {
    _quantity->removeEventFilter(this);
    _actions = {};
}

// Reads the typed text as kilograms or units. A failed read restores the current quantity, and a
// valid one is rounded for unit products and handed to setQuantity only if it differs.
void CartLine::commitQuantity() {
    const QuantityKind kind =
        _item.product.isWeighted ? QuantityKind::kilograms : QuantityKind::units;
    const QString typed = _quantity->text();
    const InputReading reading = readQuantity(typed, kind);
    if (!reading.ok()) {
        // Any failed read puts the last good quantity back in the field.
        _quantity->setText(quantityText(_item));
        // An empty or blank field is quietly restored; only text that was actually typed and
        // refused produces a notice.
        if (_actions.refuse && !typed.trimmed().isEmpty()) _actions.refuse(reading.error);
        return;
    }
    double value = *reading.value;
    // Unit products round to whole units, so typing "2.6" commits 3.
    if (!_item.product.isWeighted) value = std::round(value);
    const CartItem committed{_item.product, value};
    // The action may replace this line's item (or drop the line); the text follows the value.
    _quantity->setText(quantityText(committed));
    // Committing the unchanged value, for example by leaving the field without typing, calls no
    // action.
    if (value != _item.quantity && _actions.setQuantity) _actions.setQuantity(_item, value);
}

// --- EmptyCart ---------------------------------------------------------------------------

EmptyCart::EmptyCart(QWidget* parent) : QWidget(parent) {
    // A faint logo and a hint, both centred, with a stretch above and below that keeps them in the
    // middle vertically.
    setObjectName(QStringLiteral("emptyCart"));
    auto* logo = new QLabel(this);
    const QPixmap pixmap(QStringLiteral(":/assets/images/tarvopos_logo.png"));
    logo->setPixmap(pixmap.scaledToHeight(56, Qt::SmoothTransformation));
    auto* faint = new QGraphicsOpacityEffect(logo);
    faint->setOpacity(0.28);
    logo->setGraphicsEffect(faint);
    auto* text = new QLabel(QStringLiteral("Toca productos para iniciar"), this);
    text->setFont(ui::appFont(15, QFont::Medium));
    text->setStyleSheet(colored(ui::colors::onSurfaceMuted));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(logo, 0, Qt::AlignHCenter);
    column->addSpacing(10);
    column->addWidget(text, 0, Qt::AlignHCenter);
    column->addStretch(1);
}

// --- CartPanel ---------------------------------------------------------------------------

CartPanel::CartPanel(PosScreenState& state, QWidget* parent) : QFrame(parent), _state(state) {
    setObjectName(QStringLiteral("cartPanel"));
    setStyleSheet(
        QStringLiteral("#cartPanel { background: white; border-left: 1px solid "
                       "rgba(0,0,0,20); }"));

    auto* bag = new QLabel(this);
    bag->setPixmap(ui::iconPixmap(QStringLiteral("shopping_bag"), ui::color(ui::colors::brandRed),
                                  24, devicePixelRatioF()));
    auto* title = new QLabel(QStringLiteral("Orden actual"), this);
    title->setFont(ui::appFont(18, QFont::Black));
    _badge = new QLabel(this);
    _badge->setObjectName(QStringLiteral("cartLineCount"));
    _badge->setFont(ui::appFont(12, QFont::Bold));
    _badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 10px; padding: 2px 10px;")
                              .arg(ui::color(ui::colors::brandYellow).name()));
    _clear =
        cartIconButton(QStringLiteral("delete"), ui::color(ui::colors::brandRed),
                       QStringLiteral("Vaciar carrito"), QStringLiteral("clearCartButton"), this);
    auto* header = new QHBoxLayout;
    header->setSpacing(8);
    header->addWidget(bag);
    header->addWidget(title);
    header->addWidget(_badge);
    header->addStretch(1);
    header->addWidget(_clear);

    _notice = new QFrame(this);
    _notice->setObjectName(QStringLiteral("cartNotice"));
    _noticeIcon = new QLabel(_notice);
    _noticeText = new QLabel(_notice);
    _noticeText->setObjectName(QStringLiteral("cartNoticeText"));
    _noticeText->setWordWrap(true);
    _noticeText->setFont(ui::appFont(14, QFont::Bold));
    _noticeText->setMaximumHeight(QFontMetrics(_noticeText->font()).lineSpacing() * 2 + 4);
    auto* noticeRow = new QHBoxLayout(_notice);
    noticeRow->setContentsMargins(12, 8, 12, 8);
    noticeRow->addWidget(_noticeIcon, 0, Qt::AlignTop);
    noticeRow->addWidget(_noticeText, 1);
    // The notice and the last-change box start hidden; sync shows them only while the state holds
    // a value for them.
    _notice->hide();

    // The change of the last cash sale stays until the next action.
    _lastChange = new QFrame(this);
    _lastChange->setObjectName(QStringLiteral("lastChangeBox"));
    _lastChange->setStyleSheet(
        QStringLiteral("#lastChangeBox { background: rgba(0,143,58,22); border-radius: 8px; }"));
    auto* changeIcon = new QLabel(_lastChange);
    changeIcon->setPixmap(ui::iconPixmap(QStringLiteral("payments"), ui::color(ui::colors::success),
                                         24, devicePixelRatioF()));
    _lastChangeText = new QLabel(_lastChange);
    _lastChangeText->setObjectName(QStringLiteral("lastChangeAmount"));
    _lastChangeText->setFont(ui::appFont(22, QFont::Black));
    _lastChangeText->setStyleSheet(colored(ui::colors::success));
    auto* changeRow = new QHBoxLayout(_lastChange);
    changeRow->setContentsMargins(12, 6, 12, 6);
    changeRow->setSpacing(10);
    changeRow->addWidget(changeIcon);
    changeRow->addWidget(_lastChangeText, 1);
    _lastChange->hide();

    _emptyCart = new EmptyCart(this);
    _linesArea = new QScrollArea(this);
    _linesArea->setObjectName(QStringLiteral("cartLines"));
    _linesArea->setFrameShape(QFrame::NoFrame);
    _linesArea->setWidgetResizable(true);
    _linesArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Created with no parent; setWidget hands it to the scroll area.
    _linesBox = new QWidget;
    _linesLayout = new QVBoxLayout(_linesBox);
    _linesLayout->setContentsMargins(0, 0, 0, 0);
    _linesLayout->setSpacing(8);
    // The trailing stretch keeps the lines at the top; new lines are inserted in front of it.
    _linesLayout->addStretch(1);
    _linesArea->setWidget(_linesBox);
    auto* bodyBox = new QWidget(this);
    // Page order: the empty view, then the lines, then the checkout and quotation panels as they
    // are added.
    _body = new QStackedLayout(bodyBox);
    _body->addWidget(_emptyCart);
    _body->addWidget(_linesArea);

    _footer = new QWidget(this);
    auto* totalLabel = new QLabel(QStringLiteral("Total"), _footer);
    totalLabel->setFont(ui::appFont(18, QFont::Bold));
    _total = new QLabel(_footer);
    _total->setObjectName(QStringLiteral("cartTotal"));
    _total->setFont(ui::appFont(28, QFont::Black));
    _total->setStyleSheet(colored(ui::colors::brandRed));
    auto* totalRow = new QHBoxLayout;
    totalRow->addWidget(totalLabel);
    totalRow->addStretch(1);
    totalRow->addWidget(_total);
    _continue = new ui::BusyButton(ui::icon(QStringLiteral("check"), Qt::white),
                                   QStringLiteral("Continuar"), _footer);
    _continue->setObjectName(QStringLiteral("continueButton"));
    _continue->setFixedHeight(58);
    _quoteButton = new ui::BusyButton(ui::icon(QStringLiteral("request_quote"), Qt::white),
                                      QStringLiteral("COTIZAR"), _footer);
    _quoteButton->setObjectName(QStringLiteral("quoteButton"));
    _quoteButton->setFixedHeight(54);
    _quoteButton->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; }")
                                    .arg(ui::color(ui::colors::onSurface).name()));
    auto* footerColumn = new QVBoxLayout(_footer);
    footerColumn->setContentsMargins(0, 0, 0, 0);
    footerColumn->setSpacing(10);
    footerColumn->addLayout(totalRow);
    footerColumn->addWidget(_continue);
    footerColumn->addWidget(_quoteButton);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(_notice);
    column->addWidget(_lastChange);
    column->addWidget(bodyBox, 1);
    column->addWidget(_footer);

    // Clearing goes straight to the state; the panel shows the result on the next sync.
    connect(_clear, &QToolButton::clicked, this, [this] { _state.clearCart(); });
    connect(_continue, &QPushButton::clicked, this, [this] {
        // Continuar and COTIZAR do nothing until their actions have been set with
        // setCheckoutAction and setQuoteAction.
        if (_checkout) _checkout();
    });
    connect(_quoteButton, &QPushButton::clicked, this, [this] {
        if (_quote) _quote();
    });
    sync();
}

// Brings every widget in line with the state. Call it after each state change; it is also what
// creates and discards the lines and the checkout panel.
void CartPanel::sync() {
    const auto& cart = _state.cart();
    const auto count = cart.size();
    // The badge counts cart entries, not units: "1 item" and "3 items".
    _badge->setText(QString::number(count) + QStringLiteral(" item") +
                    (count == 1 ? QString() : QStringLiteral("s")));
    // Clearing is disabled on an empty cart and while a sale is being submitted.
    _clear->setEnabled(!cart.empty() && !_state.submittingSale());

    if (const auto& notice = _state.cartNotice()) {
        const QRgb rgb = _state.cartNoticeColor();
        const QColor tint = ui::color(rgb);
        // The notice background is the notice colour at low alpha.
        _notice->setStyleSheet(
            QStringLiteral("#cartNotice { background: rgba(%1,%2,%3,28); border-radius: 8px; }")
                .arg(tint.red())
                .arg(tint.green())
                .arg(tint.blue()));
        // Error notices get the error icon; any other colour gets the check icon.
        _noticeIcon->setPixmap(
            ui::iconPixmap(rgb == notice::error ? QStringLiteral("error") : QStringLiteral("check"),
                           tint, 22, devicePixelRatioF()));
        _noticeText->setStyleSheet(
            QStringLiteral("color: %1;")
                .arg(rgb == notice::warning ? QColor(0xFF8A5A00).name() : tint.name()));
        _noticeText->setText(*notice);
        _notice->show();
    } else {
        _notice->hide();
    }

    if (const std::optional<double>& change = _state.lastChange()) {
        _lastChangeText->setText(QStringLiteral("Vuelto ") + formatClp(*change));
        _lastChange->show();
    } else {
        _lastChange->hide();
    }

    syncLines();
    syncCheckoutPanel();
    const bool quoting = _quotationPanel != nullptr && _state.quoteOpen();
    // Read before the stack changes page, so the test below can tell that the quotation panel has
    // just been left.
    const bool wasQuoting = _quotationPanel != nullptr && _body->currentWidget() == _quotationPanel;
    // Which page shows, in priority order: an open checkout, then an open quotation when a
    // quotation panel exists, then the lines, or the empty view for an empty cart.
    if (_checkoutPanel != nullptr) {
        _body->setCurrentWidget(_checkoutPanel);
    } else if (quoting) {
        _quotationPanel->setCart(_state.cartTotal(), _state.cartCount());
        _quotationPanel->setSubmitting(_state.submittingQuote());
        _body->setCurrentWidget(_quotationPanel);
    } else {
        _body->setCurrentWidget(cart.empty() ? static_cast<QWidget*>(_emptyCart) : _linesArea);
    }
    // The typed customer goes with the closed quotation panel.
    if (wasQuoting && !quoting) _quotationPanel->clear();
    // The total and its buttons belong to the cart view alone, so the footer hides behind checkout
    // or a quotation.
    _footer->setVisible(_checkoutPanel == nullptr && !quoting);

    _total->setText(formatClp(_state.cartTotal()));
    // canSubmit needs a non-empty cart and no sale being submitted; quoting also needs no quote in
    // progress, and each button needs its action.
    const bool canSubmit = !cart.empty() && !_state.submittingSale();
    _continue->setBusy(_state.submittingSale(), QStringLiteral("Procesando..."));
    _continue->setEnabled(canSubmit && _checkout != nullptr);
    // COTIZAR is shown only when the settings enable quotations; the rest of its state is still
    // kept up to date while it is hidden.
    _quoteButton->setVisible(_state.settings().quotationsEnabled);
    _quoteButton->setBusy(_state.submittingQuote(), QStringLiteral("Cotizando..."));
    _quoteButton->setEnabled(canSubmit && !_state.submittingQuote() && _quote != nullptr);
}

// The panel is made from the state's checkout inputs, so opening checkout again later shows the
// cart as it is then.
void CartPanel::syncCheckoutPanel() {
    if (_state.checkoutOpen() && _checkoutPanel == nullptr) {
        // Created with no parent; adding it to the stacked layout puts it inside the body.
        _checkoutPanel = new CheckoutDialog(_state.checkoutInputs());
        _body->addWidget(_checkoutPanel);
        connect(_checkoutPanel, &CheckoutDialog::confirmed, this,
                [this](const CheckoutOptions& options) {
                    // Fire and forget: the submission ends in the state, never in a failure. A
                    // cash sale with the register closed asks first.
                    _state.confirmSale(options);
                });
        connect(_checkoutPanel, &CheckoutDialog::cancelRequested, this,
                [this] { _state.cancelCheckout(); });
    } else if (!_state.checkoutOpen() && _checkoutPanel != nullptr) {
        // Its state lives only while checkout is open; the next one starts from the cart.
        CheckoutDialog* closing = std::exchange(_checkoutPanel, nullptr);
        _body->removeWidget(closing);
        closing->hide();
        // The deletion waits for the event loop, so a call still running inside the dialog, such
        // as the slot of its own cancel signal, finishes first.
        closing->deleteLater();
    }
    // The dialog's buttons follow the sale submission on every sync.
    if (_checkoutPanel != nullptr) _checkoutPanel->setSubmitting(_state.submittingSale());
}

// Adds the quotation panel as one more page of the body and syncs, so an already open quotation
// shows it straight away.
void CartPanel::setQuotationPanel(QuotationPanel* panel) {
    _quotationPanel = panel;
    _body->addWidget(panel);
    sync();
}

void CartPanel::syncLines() {
    const auto& cart = _state.cart();
    // Lines are reused by position, so a focused quantity field keeps its focus and text.
    while (_lines.size() > cart.size()) {
        CartLine* line = _lines.back();
        _lines.pop_back();
        line->retire();
        line->hide();
        line->deleteLater();
    }
    for (std::size_t i = 0; i < cart.size(); ++i) {
        if (i < _lines.size()) {
            // Focus is dropped before setItem because setItem rewrites the text only when the
            // field has no focus.
            if (_lines[i]->item().product.id != cart[i].product.id) {
                // Another product at this position: the field's old text does not belong to it.
                _lines[i]->quantityField()->clearFocus();
            }
            _lines[i]->setItem(cart[i]);
            continue;
        }
        // Every action goes to the state; a refused quantity turns into an error notice on the
        // panel.
        CartLine::Actions actions;
        actions.changeQuantity = [this](const CartItem& item, double delta) {
            _state.changeQuantity(item, delta);
        };
        actions.setQuantity = [this](const CartItem& item, double value) {
            _state.setQuantity(item, value);
        };
        actions.remove = [this](const CartItem& item) { _state.removeItem(item); };
        actions.refuse = [this](const QString& why) { _state.showCartNotice(why, notice::error); };
        auto* line = new CartLine(cart[i], actions, _linesBox);
        // Inserted at count() - 1, that is, just before the trailing stretch.
        _linesLayout->insertWidget(_linesLayout->count() - 1, line);
        _lines.push_back(line);
    }
}

}  // namespace tarvo
