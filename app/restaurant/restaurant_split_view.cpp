/*
 * Builds the split widget tree once and keeps it in step with a RestaurantSplitCore. Every action
 * changes the core and then calls `sync()`, which reads the core back into the tabs, panels,
 * totals, list model and checkout view, and ends with `arrange()`, which resizes things for the
 * current width and height. Page 0 of `_pages` is the no-order label and page 1 is the content:
 * the tabs, the step-1 selection panel, and a work row that puts the `_work` stack (amount panel
 * or product payment panel) next to the checkout view. The checkout view calls back `submit`,
 * which asks the core for the final body and hands it to the split-checkout callback or shows the
 * refusal as a snack bar.
 */
#include "restaurant/restaurant_split_view.h"

#include "core/value_helpers.h"
#include "restaurant/restaurant_checkout_view.h"
#include "restaurant/restaurant_order_lines_model.h"
#include "ui/icons.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvo {

namespace {

// Word wrap is on for every label made here, so long Spanish texts wrap instead of widening the
// panel.
QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::appFont(size, weight));
    label->setWordWrap(true);
    return label;
}

QPushButton* makeButton(const QString& text, const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(objectName);
    button->setMinimumHeight(44);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// Re-applied on every sync: the active tab is filled yellow, and the other is transparent with a
// border.
void styleTab(QPushButton* tab, bool active) {
    tab->setFont(ui::appFont(15, QFont::Bold));
    tab->setStyleSheet(active ? QStringLiteral("QPushButton { background: #FFC72C; color: #181818; "
                                               "border: none; border-radius: 10px; }")
                              : QStringLiteral("QPushButton { background: transparent; color: "
                                               "#3A2F2C; border: 1px solid #C9BEBA; "
                                               "border-radius: 10px; }"));
}

}  // namespace

RestaurantSplitTotals::RestaurantSplitTotals(const QString& objectName, QWidget* parent)
    : QWidget(parent) {
    setObjectName(objectName);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Each card's stylesheet is scoped to the frame's own object name (name + "Card"), and the
    // amount label is returned so the caller can keep it.
    auto card = [this, row](const QString& text, const QString& name) {
        auto* frame = new QFrame(this);
        frame->setObjectName(name + QStringLiteral("Card"));
        frame->setStyleSheet(QStringLiteral("QFrame#%1 { background: #FBF8F3; border: 1px solid "
                                            "#E8DFD6; border-radius: 10px; }")
                                 .arg(frame->objectName()));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(10, 6, 10, 6);
        layout->setSpacing(2);
        QLabel* label = makeLabel(text, 12, QFont::Normal, frame);
        label->setStyleSheet(QStringLiteral("color: #5F5854; border: none;"));
        QLabel* amount = makeLabel(formatClp(0), 18, QFont::Bold, frame);
        amount->setObjectName(name);
        amount->setStyleSheet(QStringLiteral("border: none;"));
        layout->addWidget(label);
        layout->addWidget(amount);
        row->addWidget(frame, 1);
        return amount;
    };
    // The suffixes keep the label names distinct across the three totals widgets (selection,
    // amount, payment).
    _now = card(QStringLiteral("Cobrar ahora"), objectName + QStringLiteral("Now"));
    _remaining =
        card(QStringLiteral("Por pagar en mesa"), objectName + QStringLiteral("Remaining"));
}

// `sync` passes `!_wide` as compact, so narrow layouts use 16-point amounts and wide ones 20.
void RestaurantSplitTotals::setAmounts(double now, double remaining, bool compact) {
    _now->setText(formatClp(now));
    _remaining->setText(formatClp(remaining));
    _now->setFont(ui::appFont(compact ? 16 : 20, QFont::Bold));
    _remaining->setFont(ui::appFont(compact ? 16 : 20, QFont::Bold));
}

RestaurantSplitView::RestaurantSplitView(std::optional<TableOrder> order,
                                         RestaurantPosContext context,
                                         std::function<void(Json)> splitCheckout, QWidget* parent)
    : QWidget(parent), _core(std::move(order)), _splitCheckout(std::move(splitCheckout)) {
    setObjectName(QStringLiteral("restaurantSplitView"));
    _pages = new QStackedWidget(this);
    auto* none =
        makeLabel(QStringLiteral("La mesa no tiene orden activa."), 16, QFont::Medium, _pages);
    none->setObjectName(QStringLiteral("splitNoOrderLabel"));
    none->setAlignment(Qt::AlignCenter);
    _pages->addWidget(none);
    auto* content = new QWidget(_pages);
    _pages->addWidget(content);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(_pages);

    _content = new QVBoxLayout(content);
    auto* tabs = new QHBoxLayout;
    tabs->setSpacing(8);
    _byProducts =
        makeButton(QStringLiteral("Por productos"), QStringLiteral("splitByProductsTab"), content);
    _byAmount =
        makeButton(QStringLiteral("Por monto"), QStringLiteral("splitByAmountTab"), content);
    tabs->addWidget(_byProducts, 1);
    tabs->addWidget(_byAmount, 1);
    _content->addLayout(tabs);

    // Step 1 by products: the selection.
    _selectionPanel = new QWidget(content);
    _selectionPanel->setObjectName(QStringLiteral("splitSelectionPanel"));
    auto* selection = new QVBoxLayout(_selectionPanel);
    selection->setContentsMargins(0, 0, 0, 0);
    selection->setSpacing(6);
    selection->addWidget(makeLabel(QStringLiteral("Paso 1: elige las unidades que se pagan ahora."),
                                   16, QFont::Bold, _selectionPanel));
    QLabel* rest = makeLabel(QStringLiteral("Lo no seleccionado queda por pagar en mesa."), 13,
                             QFont::Normal, _selectionPanel);
    rest->setStyleSheet(QStringLiteral("color: #5F5854;"));
    selection->addWidget(rest);
    _lines = new QListView(_selectionPanel);
    _lines->setObjectName(QStringLiteral("splitLines"));
    _linesModel = new RestaurantOrderLinesModel(_lines);
    _lines->setModel(_linesModel);
    _lineDelegate = new RestaurantOrderLineDelegate(false, _lines);
    _lines->setItemDelegate(_lineDelegate);
    _lines->setSelectionMode(QAbstractItemView::NoSelection);
    _lines->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _lines->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    _lines->setSpacing(4);
    _lines->setFrameShape(QFrame::NoFrame);
    _lines->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    selection->addWidget(_lines, 1);
    _selectionTotals =
        new RestaurantSplitTotals(QStringLiteral("splitSelectionTotals"), _selectionPanel);
    selection->addWidget(_selectionTotals);
    _continue = makeButton(QStringLiteral("Continuar al pago"),
                           QStringLiteral("splitContinueButton"), _selectionPanel);
    ui::setButtonKind(_continue, ui::ButtonKind::filled);
    selection->addWidget(_continue);
    _content->addWidget(_selectionPanel, 1);

    // By amount, or step 2 by products: the work panel beside (or above) the payment panel.
    _workRow = new QWidget(content);
    _workLayout = new QBoxLayout(QBoxLayout::LeftToRight, _workRow);
    _workLayout->setContentsMargins(0, 0, 0, 0);
    _work = new QStackedWidget(_workRow);

    _amountPanel = new QWidget(_work);
    _amountPanel->setObjectName(QStringLiteral("splitAmountPanel"));
    auto* amountColumn = new QVBoxLayout(_amountPanel);
    amountColumn->setContentsMargins(0, 0, 0, 0);
    amountColumn->setSpacing(8);
    _amountGrid = new QGridLayout;
    _amountGrid->setSpacing(8);
    _amountLabel = makeLabel(QStringLiteral("Cobrar ahora"), 16, QFont::Bold, _amountPanel);
    _amountBox = new QWidget(_amountPanel);
    _amountBox->setObjectName(QStringLiteral("splitAmountBox"));
    auto* amountBoxLayout = new QVBoxLayout(_amountBox);
    amountBoxLayout->setContentsMargins(0, 0, 0, 0);
    amountBoxLayout->setSpacing(2);
    auto* amountCaption = new QLabel(QStringLiteral("Monto"), _amountBox);
    amountCaption->setObjectName(QStringLiteral("splitAmountLabel"));
    amountCaption->setFont(ui::appFont(12, QFont::Medium));
    amountCaption->setStyleSheet(QStringLiteral("color: #5F5854;"));
    amountCaption->setAlignment(Qt::AlignHCenter);
    _amountField = new QLineEdit(_amountBox);
    _amountField->setObjectName(QStringLiteral("splitAmountField"));
    _amountField->setAccessibleName(QStringLiteral("Monto"));
    amountCaption->setBuddy(_amountField);
    amountBoxLayout->addWidget(amountCaption);
    amountBoxLayout->addWidget(_amountField);
    _amountField->setAlignment(Qt::AlignCenter);
    _amountField->setMinimumHeight(48);
    _amountField->setFont(ui::appFont(20, QFont::Bold));
    _amountField->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid #C9BEBA; "
                       "border-radius: 8px; } QLineEdit:focus { border: 2px solid #D71920; }"));
    // `static_cast<int>(p * 100)` gives 25, 50 and 75 for these values, used in the text and in
    // the names "splitPercent25" and so on. The buttons are not placed here; `arrange` puts them
    // in `_amountGrid`.
    for (const double p : {0.25, 0.5, 0.75}) {
        QPushButton* button =
            makeButton(QString::number(static_cast<int>(p * 100)) + QStringLiteral("%"),
                       QStringLiteral("splitPercent") + QString::number(static_cast<int>(p * 100)),
                       _amountPanel);
        button->setMinimumHeight(48);
        ui::setButtonKind(button, ui::ButtonKind::outlined);
        connect(button, &QPushButton::clicked, this, [this, p] { applyPercent(p); });
        _percents.push_back(button);
    }
    // Left empty here: `arrange` fills the grid on each pass.
    amountColumn->addLayout(_amountGrid);
    _amountTotals = new RestaurantSplitTotals(QStringLiteral("splitAmountTotals"), _amountPanel);
    amountColumn->addWidget(_amountTotals);
    _amountNote = makeLabel(
        QStringLiteral("Cobras ahora una parte del total. El resto queda por pagar en mesa."), 13,
        QFont::Normal, _amountPanel);
    _amountNote->setStyleSheet(QStringLiteral("color: #5F5854;"));
    amountColumn->addWidget(_amountNote);
    amountColumn->addStretch(1);
    _work->addWidget(_amountPanel);

    _paymentPanel = new QWidget(_work);
    _paymentPanel->setObjectName(QStringLiteral("splitPaymentPanel"));
    auto* payment = new QVBoxLayout(_paymentPanel);
    payment->setContentsMargins(0, 0, 0, 0);
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(
        makeLabel(QStringLiteral("Paso 2: paga la selección"), 16, QFont::Bold, _paymentPanel), 1);
    QPushButton* edit =
        makeButton(QStringLiteral("Editar"), QStringLiteral("splitEditButton"), _paymentPanel);
    edit->setIcon(ui::icon(QStringLiteral("arrow_back"), ui::color(ui::colors::brandRed)));
    ui::setButtonKind(edit, ui::ButtonKind::outlined);
    stepRow->addWidget(edit);
    payment->addLayout(stepRow);
    _paymentTotals = new RestaurantSplitTotals(QStringLiteral("splitPaymentTotals"), _paymentPanel);
    payment->addWidget(_paymentTotals);
    payment->addStretch(1);
    _work->addWidget(_paymentPanel);

    // Seeded from the core's state at construction; `sync` later overwrites amount, remaining,
    // label and focus request.
    RestaurantCheckoutViewInputs inputs;
    inputs.amount = _core.splitAmount();
    inputs.context = std::move(context);
    inputs.submitLabel = QStringLiteral("Cobrar monto");
    inputs.onSubmit = [this](Json body) { submit(std::move(body)); };
    inputs.focusCashOnStart = false;
    inputs.focusRequest = _core.focusRequest();
    inputs.remainingAmount = _core.remainingAmount();
    inputs.compact = true;
    _checkout = new RestaurantCheckoutView(std::move(inputs), _workRow);
    _workLayout->addWidget(_work, 6);
    _workLayout->addWidget(_checkout, 5);
    _content->addWidget(_workRow, 1);
    _snack = new ui::SnackBar(this);

    // Every handler below changes the core first and then calls sync, so the widgets only ever
    // mirror the core.
    connect(_byProducts, &QPushButton::clicked, this, [this] { chooseByAmount(false); });
    connect(_byAmount, &QPushButton::clicked, this, [this] { chooseByAmount(true); });
    connect(_continue, &QPushButton::clicked, this, &RestaurantSplitView::continueProductSplit);
    connect(edit, &QPushButton::clicked, this, [this] {
        _core.editSelection();
        sync();
    });
    // textEdited fires only on user edits and not on `setText`, so `sync` writing the field back
    // does not loop here.
    connect(_amountField, &QLineEdit::textEdited, this, [this](const QString& text) {
        _core.setAmountText(text);
        sync();
    });
    // Enter only bumps the focus counter; `sync` passes it on to the checkout view.
    connect(_amountField, &QLineEdit::returnPressed, this, [this] {
        _core.requestFocus();
        sync();
    });
    // The delegate sends the list model's copy; the line is looked up again in the core's order,
    // so the caps in increase and decrease use the order's own line. Ids no longer in the order
    // are ignored.
    connect(_lineDelegate, &RestaurantOrderLineDelegate::increaseRequested, this,
            [this](const TableOrderItem& copy) {
                if (const TableOrderItem* line = lineOf(copy.id)) increase(*line);
            });
    connect(_lineDelegate, &RestaurantOrderLineDelegate::decreaseRequested, this,
            [this](const TableOrderItem& copy) {
                if (const TableOrderItem* line = lineOf(copy.id)) decrease(*line);
            });
    connect(_lineDelegate, &RestaurantOrderLineDelegate::deleteRequested, this,
            [this](const TableOrderItem& copy) {
                if (const TableOrderItem* line = lineOf(copy.id)) clearLine(*line);
            });
    // Arranged once before the first sync so the layout sizes exist; `sync` then arranges again.
    arrange();
    sync();
}

// The pointer points into the core's stored order and is valid only until the next `setOrder`.
const TableOrderItem* RestaurantSplitView::lineOf(std::int64_t id) const {
    if (!_core.order()) return nullptr;
    for (const TableOrderItem& line : _core.order()->items) {
        if (line.id == id) return &line;
    }
    return nullptr;
}

void RestaurantSplitView::setOrder(std::optional<TableOrder> order) {
    // Only the order is replaced: chosen quantities stay keyed by line id.
    _core.setOrder(std::move(order));
    sync();
}

void RestaurantSplitView::setContext(const RestaurantPosContext& context) {
    // The context only concerns the checkout view; nothing else here uses it.
    _checkout->setContext(context);
}

void RestaurantSplitView::chooseByAmount(bool byAmount) {
    _core.setByAmount(byAmount);
    sync();
}

void RestaurantSplitView::continueProductSplit() {
    // On refusal the core's state is unchanged, so only the snack bar is shown and no sync is
    // needed.
    if (const std::optional<QString> refusal = _core.continueProductSplit()) {
        notice(*refusal);
        return;
    }
    sync();
}

void RestaurantSplitView::applyPercent(double p) {
    _core.applyPercent(p);
    sync();
}

void RestaurantSplitView::increase(const TableOrderItem& line) {
    _core.increase(line);
    sync();
}

void RestaurantSplitView::decrease(const TableOrderItem& line) {
    _core.decrease(line);
    sync();
}

void RestaurantSplitView::clearLine(const TableOrderItem& line) {
    _core.clear(line);
    sync();
}

void RestaurantSplitView::submit(Json body) {
    RestaurantSplitCore::SubmitResult result = _core.submit(std::move(body));
    if (!result.body) {
        notice(result.notice);
        return;
    }
    // A null callback simply drops the finished body.
    if (_splitCheckout) _splitCheckout(std::move(*result.body));
}

void RestaurantSplitView::notice(const QString& text) {
    // Kept for `lastNotice()`; the snack bar shows the text for 4000 ms.
    _lastNotice = text;
    _snack->showMessage(text, 4000);
}

void RestaurantSplitView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Sizes depend on the whole view's width and height, so every resize redoes the layout.
    arrange();
}

void RestaurantSplitView::arrange() {
    // Wide needs both dimensions: 1000 × 500 is not wide because the height is below 520.
    _wide = width() >= 980 && height() >= 520;
    const int margin = _wide ? 16 : (width() >= 620 ? 8 : 6);
    _content->setContentsMargins(margin, margin, margin, margin);
    _content->setSpacing(_wide ? 12 : 6);
    _workLayout->setDirection(_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    _workLayout->setSpacing(_wide ? 12 : 6);
    // Wide, the payment takes the larger part (6 of 11): its rows of options then stay on one
    // line, while the amount panel needs less than it had.
    _workLayout->setStretch(0, _wide ? 5 : 0);
    _workLayout->setStretch(1, _wide ? 6 : 1);
    for (QPushButton* tab : {_byProducts, _byAmount}) tab->setFixedHeight(_wide ? 52 : 44);
    _continue->setFixedHeight(_wide ? 52 : 46);
    // The explanatory note is shown only in the wide layout.
    _amountNote->setVisible(_wide);

    // The amount panel: one row when wide enough, else the buttons on a second row. Its width
    // follows from this view's own (the panel itself is laid out only after this returns).
    const int contentWidth = width() - 2 * margin;
    // In the wide layout, the panel's share is taken after the 12-pixel gap. At width 1200 (margin
    // 16): (1168 − 12) × 5 / 11 = 525, so two rows. At width 1600: 707, so one row. When narrow,
    // 900 wide gives 884 and one row.
    const int panelWidth = _wide ? (contentWidth - 12) * 5 / 11 : contentWidth;
    const bool oneRow = panelWidth >= 660;
    while (QLayoutItem* item = _amountGrid->takeAt(0)) delete item;
    if (oneRow) {
        _amountLabel->setFixedWidth(_wide ? 132 : 116);
    } else {
        // Setting min 0 and max QWIDGETSIZE_MAX undoes an earlier `setFixedWidth` when the layout
        // switches from one row to two.
        _amountLabel->setMinimumWidth(0);
        _amountLabel->setMaximumWidth(QWIDGETSIZE_MAX);
    }
    _amountGrid->addWidget(_amountLabel, 0, 0);
    if (oneRow) {
        _amountGrid->addWidget(_amountBox, 0, 1);
        for (int i = 0; i < 3; ++i) {
            // The percent buttons take columns 2 to 4, after the label in column 0 and the field
            // in column 1; column 1 absorbs the extra width.
            _percents[i]->setFixedWidth(_wide ? 96 : 86);
            _amountGrid->addWidget(_percents[i], 0, 2 + i);
        }
        _amountGrid->setColumnStretch(1, 1);
    } else {
        auto* buttons = new QHBoxLayout;
        for (QPushButton* button : _percents) {
            // Same reset as for the label, so the buttons share the second row evenly.
            button->setMinimumWidth(0);
            button->setMaximumWidth(QWIDGETSIZE_MAX);
            buttons->addWidget(button, 1);
        }
        // The field spans columns 1 to 3 beside the label, and the buttons fill row 1 across all
        // four columns.
        _amountGrid->addWidget(_amountBox, 0, 1, 1, 3);
        _amountGrid->addLayout(buttons, 1, 0, 1, 4);
        _amountGrid->setColumnStretch(1, 1);
    }

    if (_wide) {
        // Wide, the work panel is not height-limited; the side-by-side row gives it the full
        // height.
        _work->setMinimumHeight(0);
        _work->setMaximumHeight(QWIDGETSIZE_MAX);
    } else {
        // A fixed share of the height for the work panel; the payment panel takes the rest.
        const int available = height();
        // Example at height 500: by amount, 155 is clamped up to 160; by products, 110 is clamped
        // up to 136.
        const int share = _core.byAmount()
                              ? std::clamp(static_cast<int>(available * 0.31), 160, 176)
                              : std::clamp(static_cast<int>(available * 0.22), 136, 146);
        // No more than the panel's content as just arranged: the payment below gets the rest.
        QWidget* panel = _work->currentWidget();
        int content = share;
        if (panel != nullptr && panel->layout() != nullptr) {
            // Invalidated so the size reflects the grid just rebuilt above, not cached hints from
            // the previous pass.
            panel->layout()->invalidate();
            content = panel->layout()->hasHeightForWidth()
                          ? panel->layout()->totalHeightForWidth(panelWidth)
                          : panel->layout()->totalSizeHint().height();
        }
        // The smaller of the share and the content's height, never negative, is applied as a fixed
        // height.
        _work->setFixedHeight(std::min(share, std::max(content, 0)));
    }
}

void RestaurantSplitView::sync() {
    const bool hasOrder = _core.order().has_value();
    _pages->setCurrentIndex(hasOrder ? 1 : 0);
    styleTab(_byProducts, !_core.byAmount());
    styleTab(_byAmount, _core.byAmount());
    // The selection panel shows only in step 1 by products; otherwise the work row is visible.
    const bool selecting = !_core.byAmount() && !_core.productPaymentStep();
    _selectionPanel->setVisible(selecting);
    _workRow->setVisible(!selecting);
    // By products, the work stack only matters in step 2, since the work row is hidden while
    // selecting.
    _work->setCurrentWidget(_core.byAmount() ? _amountPanel : _paymentPanel);
    // Compared first, so an unchanged text does not reset the field's cursor while the user types.
    if (_amountField->text() != _core.amountText()) _amountField->setText(_core.amountText());
    // The list model is refilled on every sync with the current chosen quantities.
    _linesModel->setItems(_core.chosenLines());
    _continue->setEnabled(_core.canContinueProductSplit());

    const double now = _core.splitAmount();
    const double remaining = _core.remainingAmount();
    // All three totals are updated, although only the one in the visible panel is seen.
    for (RestaurantSplitTotals* totals : {_amountTotals, _paymentTotals, _selectionTotals}) {
        totals->setAmounts(now, remaining, !_wide);
    }
    _checkout->setSubmitLabel(_core.byAmount() ? QStringLiteral("Cobrar monto")
                                               : QStringLiteral("Cobrar selección"));
    _checkout->setRemainingAmount(remaining);
    _checkout->setAmount(now);
    // The core's counter is bumped by Enter, the percent buttons and continue, and is handed to
    // the checkout view on every sync.
    _checkout->setFocusRequest(_core.focusRequest());
    // Arranged last because the tab and step chosen above change which panel is current and the
    // height share it gets.
    arrange();
}

}  // namespace tarvo
