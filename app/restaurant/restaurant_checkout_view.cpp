/*
 * Collects a restaurant payment's choices (tip, document type, invoice receiver, payment method
 * and amounts) in one of two layouts and shows a live summary of what is charged. Every choice and
 * keystroke goes into a RestaurantCheckoutCore, and sync() then writes the core's whole state back
 * into the widgets, so the core is the one place the choices live. The compact layout puts
 * labelled rows in a grid with the summary tiles inside the scroll area. The full layout stacks
 * titled sections in a scroll area and keeps the summary and submit button fixed below it,
 * regrouping the summary rows by height on every resize. Submitting asks the core for a body,
 * which may first require an invoice receiver from _receiverPrompt, may end in a snack-bar
 * message, or is handed to the onSubmit callback.
 */
#include "restaurant/restaurant_checkout_view.h"

#include "core/value_helpers.h"
#include "restaurant/restaurant_option_row.h"
#include "sales/invoice_customer_summary.h"
#include "sales/restaurant_invoice_dialog.h"
#include "ui/snack_bar.h"
#include "ui/theme.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Height in pixels under which the compact layout tightens its margins, submit button and row
// labels; a height of 0 (not laid out yet) never counts as dense.
constexpr int kDenseBelowHeight = 450;
// Below this height the full layout's summary puts its rows two by two.
constexpr int kTallSummaryFrom = 700;
// 88 leaves "Comprobante" no room in a compact button: such a row wraps instead.
constexpr int kCompactVoucherWidth = 104;
// 130 wraps the five tips at the width a 1024 window leaves; 120 keeps one row.
constexpr int kFullTipWidth = 120;

// The new label belongs to `parent` and is deleted with it; `size` and `weight` go to the app
// font.
QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::appFont(size, weight));
    return label;
}

// A 15-point bold section heading with 2 pixels of extra space above it, used to title each
// section of the full layout.
QLabel* title(const QString& text, QWidget* parent) {
    QLabel* label = makeLabel(text, 15, QFont::Bold, parent);
    label->setContentsMargins(0, 2, 0, 0);
    return label;
}

// The digits hint only asks an on-screen keyboard for digits; no validator is set, so whatever is
// typed reaches the core's setters as text and the core parses it.
QLineEdit* numericField(const QString& objectName, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setObjectName(objectName);
    field->setMinimumHeight(44);
    field->setFont(ui::appFont(16, QFont::Bold));
    field->setInputMethodHints(Qt::ImhDigitsOnly);
    field->setStyleSheet(
        QStringLiteral("QLineEdit { background: white; border: 1px solid #C9BEBA; "
                       "border-radius: 8px; padding: 0 12px; }"
                       "QLineEdit:focus { border: 2px solid #D71920; }"));
    return field;
}

// A labelled numeric field; the label above it.
QWidget* labelledField(const QString& text, QLineEdit* field, QWidget* parent) {
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(makeLabel(text, 13, QFont::Medium, box));
    // The field was created under another parent; moving it into `box` means hiding the box also
    // hides the field, which is how sync() shows or hides _tipBox and _cashBox in the full layout.
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

// The core's fixed method keys get fixed Spanish labels; any other key is looked up by value in
// the context's payment methods, and a key found nowhere is shown as it stands, so a custom method
// "giftcard" with no entry is labelled "giftcard".
QString fieldLabel(const QString& method, const RestaurantPosContext& context) {
    if (method == RestaurantCheckoutCore::kCash) return QStringLiteral("Efectivo recibido");
    if (method == RestaurantCheckoutCore::kDebit) return QStringLiteral("Debito");
    if (method == RestaurantCheckoutCore::kCredit) return QStringLiteral("Credito");
    if (method == RestaurantCheckoutCore::kTransfer) return QStringLiteral("Transferencia");
    if (method == RestaurantCheckoutCore::kOther) return QStringLiteral("Otro");
    for (const RestaurantOption& option : context.paymentMethods) {
        if (option.value == method) return option.label;
    }
    return method;
}

}  // namespace

// _core is built from the inputs' amount, context and extra body fields; every later edit goes
// through _core, and sync() reads it back.
RestaurantCheckoutView::RestaurantCheckoutView(RestaurantCheckoutViewInputs inputs, QWidget* parent)
    : QWidget(parent),
      _inputs(std::move(inputs)),
      _core(_inputs.amount, _inputs.context, _inputs.extraBodyFields) {
    setObjectName(_inputs.compact ? QStringLiteral("restaurantCheckoutViewCompact")
                                  : QStringLiteral("restaurantCheckoutView"));
    // The default receiver prompt opens the invoice dialog as a child of this view, deletes it
    // when it closes and answers the dialog's saved receiver on Accept, or none on any other
    // result.
    _receiverPrompt = [this](std::optional<CustomerFiscalInfo> current,
                             std::function<void(std::optional<CustomerFiscalInfo>)> done) {
        auto* dialog = new RestaurantInvoiceDialog(std::move(current), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &QDialog::finished, this, [dialog, done](int result) {
            done(result == QDialog::Accepted ? dialog->savedReceiver() : std::nullopt);
        });
        dialog->open();
    };
    if (_inputs.compact) {
        buildCompact();
    } else {
        buildFull();
    }
    // The snack bar is created after the layout is built, and the first sync() fills every widget
    // from the core's starting state.
    _snack = new ui::SnackBar(this);
    sync();
}

RestaurantCheckoutView::~RestaurantCheckoutView() = default;

// Creates the controls both layouts share under `parent`; the layout built afterwards arranges
// them, so this must run before buildFull or buildCompact place _tips, _tipField, _voucherTypes,
// _payments or _cashField.
void RestaurantCheckoutView::buildControls(QWidget* parent) {
    const bool compact = _inputs.compact;
    // Compact rows keep 44-point buttons: a finger does not get smaller with the panel.
    _tips = new RestaurantOptionRow(
        QStringLiteral("tipOptions"), compact ? 96 : kFullTipWidth, compact ? 6 : 8,
        compact ? 44 : 48, RestaurantOptionRow::Unselected::outlined, true, compact, parent);
    _tipField = numericField(QStringLiteral("customTipField"), parent);
    _voucherTypes = new RestaurantOptionRow(
        QStringLiteral("voucherTypeOptions"), compact ? kCompactVoucherWidth : 130, compact ? 6 : 8,
        compact ? 44 : 54, RestaurantOptionRow::Unselected::tonal, false, compact, parent);
    _payments = new RestaurantOptionRow(
        QStringLiteral("paymentOptions"), compact ? 86 : 96, compact ? 4 : 6, compact ? 44 : 48,
        RestaurantOptionRow::Unselected::tonal, false, true, parent);
    _cashField = numericField(QStringLiteral("cashReceivedField"), parent);
    // A label that does not fit takes a second line before it is cut.
    for (RestaurantOptionRow* row : {_tips, _voucherTypes, _payments}) row->setLabelLines(2);

    // Picking a tip goes to the core, and sync() then shows the custom amount field only when the
    // choice is the custom tip.
    connect(_tips, &RestaurantOptionRow::chosen, this, [this](const QString& value) {
        _core.selectTip(value);
        sync();
    });
    connect(_tipField, &QLineEdit::textEdited, this, [this](const QString& text) {
        _core.setTipText(text);
        sync();
    });
    connect(_voucherTypes, &RestaurantOptionRow::chosen, this,
            &RestaurantCheckoutView::chooseVoucherType);
    connect(_payments, &RestaurantOptionRow::chosen, this, [this](const QString& value) {
        _core.choosePayment(value);
        sync();
        // The focus move is deferred and checks the state again when it runs, so it only lands on
        // the cash field when cash is the selected single method at that moment.
        if (value == RestaurantCheckoutCore::kCash || value == RestaurantCheckoutCore::kCombined) {
            focusCashField();
        }
    });
    // Each keystroke is written to the core as raw text and the summary is recomputed at once by
    // sync().
    connect(_cashField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // In the compact layout a combined payment is typed in the primary method's field.
        const QString method = _inputs.compact && _core.combined() ? _core.primaryMethod()
                                                                   : RestaurantCheckoutCore::kCash;
        _core.setAmountText(method, text);
        sync();
    });
    // Enter in the cash field submits just as the button does, with the same checks in the core.
    connect(_cashField, &QLineEdit::returnPressed, this, &RestaurantCheckoutView::submit);
}

// Builds the full layout: the controls scroll inside _scroll, while the summary frame and the
// submit button sit outside it in _outerLayout.
void RestaurantCheckoutView::buildFull() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("checkoutScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The option rows wrap to the width they get: the panel only ever scrolls down.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The panel's white shows through.
    _scroll->viewport()->setAutoFillBackground(false);
    _scrollBody = new QWidget(_scroll);
    _scrollBody->setObjectName(QStringLiteral("checkoutScrollBody"));
    _scrollBody->setStyleSheet(
        QStringLiteral("QWidget#checkoutScrollBody { background: transparent; }"));
    // The shared controls are created under _scrollBody before the layout exists, so the layout
    // below only arranges widgets that are already its children.
    buildControls(_scrollBody);
    auto* body = new QVBoxLayout(_scrollBody);
    body->setContentsMargins(0, 0, 4, 0);
    body->setSpacing(6);

    body->addWidget(title(QStringLiteral("Propina / servicio"), _scrollBody));
    body->addWidget(_tips);
    _tipBox = labelledField(QStringLiteral("Monto propina"), _tipField, _scrollBody);
    body->addWidget(_tipBox);
    body->addWidget(title(QStringLiteral("Documento"), _scrollBody));
    body->addWidget(_voucherTypes);
    // An empty holder for the invoice receiver's summary; sync() creates that summary the first
    // time an invoice with a receiver is chosen.
    _receiverBox = new QWidget(_scrollBody);
    auto* receiverLayout = new QVBoxLayout(_receiverBox);
    receiverLayout->setContentsMargins(0, 0, 0, 0);
    body->addWidget(_receiverBox);
    body->addWidget(title(QStringLiteral("Medio principal"), _scrollBody));
    body->addWidget(_payments);
    _cashBox = labelledField(QStringLiteral("Efectivo recibido"), _cashField, _scrollBody);
    body->addWidget(_cashBox);

    _combinedBox = new QWidget(_scrollBody);
    auto* combined = new QVBoxLayout(_combinedBox);
    combined->setContentsMargins(0, 0, 0, 0);
    combined->setSpacing(6);
    combined->addWidget(title(QStringLiteral("Montos por medio de pago"), _combinedBox));
    // One field per amount method of the core, kept in _combinedFields under its method key; each
    // field writes only its own method's amount, and sync() writes each back from the core.
    for (const QString& method : _core.amountMethods()) {
        QLineEdit* field = numericField(QStringLiteral("combinedField_") + method, _combinedBox);
        combined->addWidget(
            labelledField(fieldLabel(method, _core.context()), field, _combinedBox));
        _combinedFields[method] = field;
        connect(field, &QLineEdit::textEdited, this, [this, method](const QString& text) {
            _core.setAmountText(method, text);
            sync();
        });
        connect(field, &QLineEdit::returnPressed, this, &RestaurantCheckoutView::submit);
    }
    body->addWidget(_combinedBox);
    body->addStretch(1);
    _scroll->setWidget(_scrollBody);

    // The summary and "Cobrar ..." stay under the controls, never scrolled away. Where the view
    // is short of height the summary's rows go two by two.
    _summary = new QFrame(this);
    _summary->setObjectName(QStringLiteral("checkoutSummary"));
    _summary->setStyleSheet(
        QStringLiteral("QFrame#checkoutSummary { background: #FBF8F3; border: 1px solid #E8DFD6; "
                       "border-radius: 12px; }"));
    _summaryGrid = new QGridLayout(_summary);
    _summaryGrid->setContentsMargins(14, 8, 14, 8);
    _summaryGrid->setHorizontalSpacing(24);
    _summaryGrid->setVerticalSpacing(4);
    // Builds one summary line, a label stretched to the left and a right-aligned amount, returns
    // the amount label for sync() and hands back the line itself through `rowOut` so placeSummary
    // can rearrange the lines without building them again.
    auto row = [this](const QString& text, const QString& name, bool emphasised, QWidget** rowOut) {
        auto* line = new QWidget(_summary);
        line->setObjectName(name + QStringLiteral("Row"));
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(
            makeLabel(text, emphasised ? 20 : 14, emphasised ? QFont::Bold : QFont::Normal, line),
            1);
        QLabel* amount = makeLabel(formatClp(0), emphasised ? 22 : 14, QFont::Bold, line);
        amount->setObjectName(name);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(amount);
        *rowOut = line;
        return amount;
    };
    _fiscal = row(QStringLiteral("Venta fiscal"), QStringLiteral("summaryFiscal"), false,
                  &_summaryRows[0]);
    _tip = row(QStringLiteral("Propina"), QStringLiteral("summaryTip"), false, &_summaryRows[1]);
    _total = row(QStringLiteral("Total a pagar"), QStringLiteral("summaryTotal"), true,
                 &_summaryRows[2]);
    _paid = row(QStringLiteral("Pagado"), QStringLiteral("summaryPaid"), false, &_summaryRows[3]);
    _change =
        row(QStringLiteral("Vuelto"), QStringLiteral("summaryChange"), false, &_summaryRows[4]);
    // The "Por pagar en mesa" line is kept in _remainingBox so sync() can hide it when no
    // remaining amount was given.
    _remaining = row(QStringLiteral("Por pagar en mesa"), QStringLiteral("summaryRemaining"), false,
                     &_remainingBox);
    _summaryDivider = new QFrame(_summary);
    _summaryDivider->setFrameShape(QFrame::HLine);
    _summaryDivider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 28);"));

    _submit = new QPushButton(_inputs.submitLabel, this);
    _submit->setObjectName(QStringLiteral("checkoutSubmitButton"));
    _submit->setFixedHeight(58);
    _submit->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(_submit, ui::ButtonKind::filled);
    connect(_submit, &QPushButton::clicked, this, &RestaurantCheckoutView::submit);

    // The scroll area takes all spare height (stretch 1), keeping the summary and the 58-pixel
    // submit button at the bottom of the view.
    _outerLayout = new QVBoxLayout(this);
    _outerLayout->setSpacing(12);
    _outerLayout->addWidget(_scroll, 1);
    _outerLayout->addWidget(_summary);
    _outerLayout->addWidget(_submit);
    // The first call fills the empty grid with one line per row; applyDensity then switches to two
    // by two when the view is already short.
    placeSummary(false);
    applyDensity();
}

// Moves the five summary lines, the divider and the remaining line into one of two arrangements in
// _summaryGrid: two by two in four grid rows without the divider, or one line per row in seven
// grid rows with the divider under the total.
void RestaurantCheckoutView::placeSummary(bool twoByTwo) {
    // The compact layout builds no summary grid, so there is nothing to place there.
    if (_summaryGrid == nullptr) return;
    // Nothing is rearranged when the arrangement is unchanged and the grid already holds it, so
    // repeated resize events do not rebuild the grid each time.
    if (_summaryTwoByTwo == twoByTwo && _summaryGrid->count() > 0) return;
    _summaryTwoByTwo = twoByTwo;
    // Taking every item out empties the grid; the line widgets stay children of _summary and are
    // added back below.
    while (_summaryGrid->takeAt(0) != nullptr) {
    }
    QWidget* fiscal = _summaryRows[0];
    QWidget* tip = _summaryRows[1];
    QWidget* total = _summaryRows[2];
    QWidget* paid = _summaryRows[3];
    QWidget* change = _summaryRows[4];
    if (twoByTwo) {
        _summaryGrid->addWidget(fiscal, 0, 0);
        _summaryGrid->addWidget(tip, 0, 1);
        _summaryGrid->addWidget(total, 1, 0, 1, 2);
        _summaryGrid->addWidget(paid, 2, 0);
        _summaryGrid->addWidget(change, 2, 1);
        _summaryGrid->addWidget(_remainingBox, 3, 0, 1, 2);
        _summaryDivider->hide();
    } else {
        _summaryGrid->addWidget(fiscal, 0, 0, 1, 2);
        _summaryGrid->addWidget(tip, 1, 0, 1, 2);
        _summaryGrid->addWidget(total, 2, 0, 1, 2);
        _summaryGrid->addWidget(_summaryDivider, 3, 0, 1, 2);
        _summaryGrid->addWidget(paid, 4, 0, 1, 2);
        _summaryGrid->addWidget(change, 5, 0, 1, 2);
        _summaryGrid->addWidget(_remainingBox, 6, 0, 1, 2);
        _summaryDivider->show();
    }
}

// Builds the compact layout: label and control pairs in one bordered grid, then the summary tiles,
// both inside the scroll area, with only the submit button outside it.
void RestaurantCheckoutView::buildCompact() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("checkoutScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The option rows wrap to the width they get: the panel only ever scrolls down.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->viewport()->setAutoFillBackground(false);
    _scrollBody = new QWidget(_scroll);
    _scrollBody->setObjectName(QStringLiteral("checkoutScrollBody"));
    _scrollBody->setStyleSheet(
        QStringLiteral("QWidget#checkoutScrollBody { background: transparent; }"));
    buildControls(_scrollBody);
    auto* body = new QVBoxLayout(_scrollBody);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(5);

    auto* box = new QFrame(_scrollBody);
    box->setObjectName(QStringLiteral("checkoutControlsBox"));
    box->setStyleSheet(QStringLiteral(
        "QFrame#checkoutControlsBox { border: 1px solid #E8DFD6; border-radius: 10px; }"));
    _compactGrid = new QGridLayout(box);
    _compactGrid->setContentsMargins(8, 8, 8, 8);
    _compactGrid->setHorizontalSpacing(8);
    _compactGrid->setVerticalSpacing(6);
    // Here the tip and cash fields are their own boxes, so sync() hiding _tipBox or _cashBox hides
    // only the field; the labels beside them are hidden separately through _rowLabels.
    _tipBox = _tipField;
    _cashBox = _cashField;
    _receiverBox = new QWidget(box);
    auto* receiverLayout = new QVBoxLayout(_receiverBox);
    receiverLayout->setContentsMargins(0, 0, 0, 0);
    // The order of these rows fixes the indices sync() relies on: _rowLabels[1] is "Monto",
    // _rowLabels[3] is "Receptor" and the last label is the amount field's.
    const std::vector<std::pair<QString, QWidget*>> rows{
        {QStringLiteral("Propina"), _tips},           {QStringLiteral("Monto"), _tipField},
        {QStringLiteral("Documento"), _voucherTypes}, {QStringLiteral("Receptor"), _receiverBox},
        {QStringLiteral("Medio"), _payments},         {QStringLiteral("Efectivo"), _cashField}};
    int index = 0;
    for (const auto& [text, control] : rows) {
        QLabel* label = makeLabel(text, 13, QFont::Bold, box);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _rowLabels.push_back(label);
        // Controls created under _scrollBody by buildControls are moved into the bordered box so
        // the grid can hold them.
        control->setParent(box);
        _compactGrid->addWidget(label, index, 0);
        _compactGrid->addWidget(control, index, 1);
        ++index;
    }
    _compactGrid->setColumnStretch(1, 1);
    body->addWidget(box);
    body->addStretch(1);

    // The compact summary: two tiles, the total box, then paid, change and what stays unpaid.
    auto tile = [this](const QString& text, const QString& name, QWidget* parent,
                       QWidget** boxOut = nullptr) {
        auto* frame = new QFrame(parent);
        frame->setObjectName(name + QStringLiteral("Tile"));
        // The style selects the frame by its own object name, so the beige background paints the
        // tile but not the labels inside it.
        frame->setStyleSheet(
            QStringLiteral("QFrame#%1 { background: #FBF8F3; border-radius: 8px; }")
                .arg(frame->objectName()));
        auto* layout = new QVBoxLayout(frame);
        layout->setContentsMargins(8, 4, 8, 4);
        layout->setSpacing(0);
        QLabel* label = makeLabel(text, 11, QFont::Normal, frame);
        label->setStyleSheet(QStringLiteral("color: #5F5854;"));
        QLabel* amount = makeLabel(formatClp(0), 14, QFont::Bold, frame);
        amount->setObjectName(name);
        layout->addWidget(label);
        layout->addWidget(amount);
        if (boxOut) *boxOut = frame;
        return amount;
    };
    auto* summary = new QWidget(_scrollBody);
    summary->setObjectName(QStringLiteral("checkoutSummary"));
    auto* summaryLayout = new QVBoxLayout(summary);
    summaryLayout->setContentsMargins(0, 0, 0, 0);
    summaryLayout->setSpacing(5);
    auto* first = new QHBoxLayout;
    first->setSpacing(5);
    _fiscal = tile(QStringLiteral("Venta fiscal"), QStringLiteral("summaryFiscal"), summary);
    _tip = tile(QStringLiteral("Propina"), QStringLiteral("summaryTip"), summary);
    first->addWidget(_fiscal->parentWidget());
    first->addWidget(_tip->parentWidget());
    summaryLayout->addLayout(first);
    // The total gets its own dark box with white labels instead of a tile, so it stands out
    // between the two rows of tiles.
    auto* totalBox = new QFrame(summary);
    totalBox->setObjectName(QStringLiteral("compactTotalBox"));
    totalBox->setStyleSheet(
        QStringLiteral("QFrame#compactTotalBox { background: #1F1B1A; border-radius: 10px; } "
                       "QLabel { color: white; }"));
    auto* totalLayout = new QHBoxLayout(totalBox);
    totalLayout->setContentsMargins(12, 6, 12, 6);
    totalLayout->addWidget(makeLabel(QStringLiteral("Total a pagar"), 14, QFont::Bold, totalBox),
                           1);
    _total = makeLabel(formatClp(0), 24, QFont::Bold, totalBox);
    _total->setObjectName(QStringLiteral("summaryTotal"));
    totalLayout->addWidget(_total);
    summaryLayout->addWidget(totalBox);
    auto* last = new QHBoxLayout;
    last->setSpacing(5);
    _paid = tile(QStringLiteral("Pagado"), QStringLiteral("summaryPaid"), summary);
    _change = tile(QStringLiteral("Vuelto"), QStringLiteral("summaryChange"), summary);
    // Only the remaining tile's frame is kept, in _remainingBox, because sync() shows or hides it
    // depending on whether a remaining amount was given.
    _remaining = tile(QStringLiteral("Por pagar"), QStringLiteral("summaryRemaining"), summary,
                      &_remainingBox);
    last->addWidget(_paid->parentWidget());
    last->addWidget(_change->parentWidget());
    last->addWidget(_remainingBox);
    summaryLayout->addLayout(last);
    body->addWidget(summary);
    _scroll->setWidget(_scrollBody);

    _submit = new QPushButton(_inputs.submitLabel, this);
    _submit->setObjectName(QStringLiteral("checkoutSubmitButton"));
    _submit->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(_submit, ui::ButtonKind::filled);
    connect(_submit, &QPushButton::clicked, this, &RestaurantCheckoutView::submit);

    _outerLayout = new QVBoxLayout(this);
    _outerLayout->setSpacing(5);
    _outerLayout->addWidget(_scroll, 1);
    _outerLayout->addWidget(_submit);
    applyDensity();
}

// Adapts spacing to the view's current size; it runs after building and on every resize. In the
// full layout, a view 1024 wide and 560 high gets 16-pixel margins and two-by-two summary rows,
// since 560 is under 700.
void RestaurantCheckoutView::applyDensity() {
    const bool dense = _inputs.compact && height() > 0 && height() < kDenseBelowHeight;
    _dense = dense;
    if (!_inputs.compact) {
        const int margin = width() >= 620 ? 16 : 12;
        _outerLayout->setContentsMargins(margin, margin, margin, margin);
        // A height of 0 means the view is not laid out yet, so it keeps one line per row until a
        // real height arrives.
        placeSummary(height() > 0 && height() < kTallSummaryFrom);
        return;
    }
    // Compact margins are 8 only when the view is at least 620 wide and not dense, else 5.
    const int margin = width() >= 620 && !dense ? 8 : 5;
    _outerLayout->setContentsMargins(margin, margin, margin, margin);
    _submit->setFixedHeight(dense ? 44 : 50);
    // 44 points even when dense: 36 or 42 is under a finger's size.
    const int buttons = 44;
    _tips->setMetrics(96, 6, buttons);
    _voucherTypes->setMetrics(kCompactVoucherWidth, 6, buttons);
    _payments->setMetrics(86, 4, buttons);
    for (QLabel* label : _rowLabels) label->setFixedWidth(dense ? 104 : 120);
    // With the 44-pixel minimum height, text margins of vertical-8 give 3 pixels above and below
    // the text normally and none when dense.
    const int vertical = dense ? 8 : 11;
    for (QLineEdit* field : {_tipField, _cashField}) {
        field->setTextMargins(0, vertical - 8, 0, vertical - 8);
        field->setMinimumHeight(44);
    }
}

// Every resize re-checks density and the summary arrangement after Qt has applied the new size.
void RestaurantCheckoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyDensity();
}

// Only the first show moves focus: with focusCashOnStart and an amount above 0 the cash field
// takes the cursor; later shows leave focus where it is.
void RestaurantCheckoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    if (_inputs.focusCashOnStart && _core.amount() > 0) focusCashField();
}

// An equal amount is ignored so the widgets are not resynced for nothing.
void RestaurantCheckoutView::setAmount(double amount) {
    if (amount == _core.amount()) return;
    _core.setAmount(amount);
    sync();
}

void RestaurantCheckoutView::setContext(const RestaurantPosContext& context) {
    _core.setContext(context);
    sync();
}

void RestaurantCheckoutView::setRemainingAmount(std::optional<double> remaining) {
    _inputs.remainingAmount = remaining;
    sync();
}

// Each new request value refocuses the cash field; passing the same value again does nothing, so
// the focus only moves when the value changes.
void RestaurantCheckoutView::setFocusRequest(int request) {
    if (request == _inputs.focusRequest) return;
    _inputs.focusRequest = request;
    focusCashField();
}

// The new label is kept in the inputs as well as shown on the button.
void RestaurantCheckoutView::setSubmitLabel(const QString& label) {
    _inputs.submitLabel = label;
    _submit->setText(label);
}

// Writes `text` into `field` only when it differs from what the field already shows.
void RestaurantCheckoutView::setFieldText(QLineEdit* field, const QString& text) {
    // Only a real change is written: the cashier's cursor stays where it is while typing.
    if (field->text() != text) field->setText(text);
}

// Returns the full layout's field for a combined payment method, or null for a method without one;
// the compact layout never fills _combinedFields, so there it is always null.
QLineEdit* RestaurantCheckoutView::amountField(const QString& method) const {
    const auto found = _combinedFields.find(method);
    return found == _combinedFields.end() ? nullptr : found->second;
}

// Rewrites every widget from the core: options, selections, visibility, field texts and summary
// amounts. It runs after each change, so a widget never keeps a value the core no longer has.
void RestaurantCheckoutView::sync() {
    const RestaurantPosContext& context = _core.context();
    std::vector<std::pair<QString, QString>> tips;
    // The tip and document options are rebuilt from the current context each time, so a new
    // context from setContext shows up on the next sync.
    for (const RestaurantTipOption& option : context.tipOptions)
        tips.emplace_back(option.value, option.label);
    _tips->setOptions(tips);
    _tips->setSelected(_core.selectedTip());
    const bool customTip = _core.selectedTip() == RestaurantCheckoutCore::kCustomTip;
    _tipBox->setVisible(customTip);
    setFieldText(_tipField, _core.tipText());

    std::vector<std::pair<QString, QString>> voucherTypes;
    for (const RestaurantOption& option : context.voucherTypes)
        voucherTypes.emplace_back(option.value, option.label);
    _voucherTypes->setOptions(voucherTypes);
    _voucherTypes->setSelected(_core.selectedVoucherType());

    // The receiver summary appears only for an invoice that already has a receiver in the core.
    const bool showReceiver = _core.selectedVoucherType() == RestaurantCheckoutCore::kInvoice &&
                              _core.invoiceCustomer().has_value();
    if (showReceiver) {
        // The summary widget is created once, on the first invoice with a receiver, and afterwards
        // only given the new receiver.
        if (!_receiverSummary) {
            _receiverSummary = new detail::InvoiceCustomerSummary(*_core.invoiceCustomer(),
                                                                  _inputs.compact, _receiverBox);
            _receiverSummary->setObjectName(QStringLiteral("invoiceCustomerSummary"));
            _receiverBox->layout()->addWidget(_receiverSummary);
            connect(_receiverSummary, &detail::InvoiceCustomerSummary::editRequested, this,
                    &RestaurantCheckoutView::editReceiver);
        } else {
            _receiverSummary->setReceiver(*_core.invoiceCustomer());
        }
    }
    _receiverBox->setVisible(showReceiver);

    std::vector<std::pair<QString, QString>> choices;
    for (const RestaurantOption& option : _core.paymentChoices()) {
        choices.emplace_back(option.value, RestaurantCheckoutCore::shortPaymentLabel(option));
    }
    _payments->setOptions(choices);
    // With a combined payment the combined choice is highlighted; otherwise the primary method is.
    _payments->setSelected(_core.combined() ? RestaurantCheckoutCore::kCombined
                                            : _core.primaryMethod());

    const bool cashPrimary = _core.primaryMethod() == RestaurantCheckoutCore::kCash;
    if (_inputs.compact) {
        // The compact layout has one amount field: cash received, or (combined) the primary
        // method's amount.
        const bool showField = cashPrimary || _core.combined();
        // The compact field and its label show for cash or a combined payment, and are hidden for
        // a single card or transfer payment, which needs no typed amount here.
        _cashField->setVisible(showField);
        _rowLabels.back()->setVisible(showField);
        // Combined, the one field holds the primary method's part.
        QString fieldName = QStringLiteral("Efectivo");
        // The label takes the short name of the primary method found among the primary payment
        // methods; if none matches, it stays "Efectivo".
        if (_core.combined()) {
            for (const RestaurantOption& option : _core.primaryPaymentMethods()) {
                if (option.value == _core.primaryMethod()) {
                    fieldName = RestaurantCheckoutCore::shortPaymentLabel(option);
                }
            }
        }
        _rowLabels.back()->setText(fieldName);
        _rowLabels[1]->setVisible(customTip);
        _rowLabels[3]->setVisible(showReceiver);
        setFieldText(_cashField,
                     _core.amountText(_core.combined() ? _core.primaryMethod()
                                                       : RestaurantCheckoutCore::kCash));
    } else {
        // The full layout shows the cash field only for a single cash payment, and the per-method
        // fields only for a combined one.
        _cashBox->setVisible(cashPrimary && !_core.combined());
        setFieldText(_cashField, _core.amountText(RestaurantCheckoutCore::kCash));
        _combinedBox->setVisible(_core.combined());
        for (const auto& [method, field] : _combinedFields)
            setFieldText(field, _core.amountText(method));
    }

    _fiscal->setText(formatClp(_core.amount()));
    _tip->setText(formatClp(_core.tipAmount()));
    _total->setText(formatClp(_core.totalToPay()));
    _paid->setText(formatClp(_core.paid()));
    _change->setText(formatClp(_core.change()));
    // The remaining line is hidden when no remaining amount was given; 0 is then written into the
    // hidden label.
    _remainingBox->setVisible(_inputs.remainingAmount.has_value());
    _remaining->setText(formatClp(_inputs.remainingAmount.value_or(0)));
}

// Keeps the last message shown and displays it in the snack bar for 4000 milliseconds.
void RestaurantCheckoutView::notice(const QString& text) {
    _lastNotice = text;
    _snack->showMessage(text, 4000);
}

void RestaurantCheckoutView::focusCashField() {
    // Deferred to the next event-loop turn, so a cash field that sync() made visible in this same
    // turn is visible when the check runs; the check reads the core's state at that later moment.
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || _core.combined() ||
            _core.primaryMethod() != RestaurantCheckoutCore::kCash) {
            return;
        }
        _cashField->setFocus(Qt::OtherFocusReason);
        _cashField->selectAll();
        // The field the cashier types in next is brought into view.
        if (_scroll != nullptr) _scroll->ensureWidgetVisible(_cashField);
    });
}

// Asks the receiver prompt for an invoice receiver, starting from the core's current one, and
// passes the answer to `done`.
void RestaurantCheckoutView::askReceiver(
    std::function<void(std::optional<CustomerFiscalInfo>)> done) {
    // The guard makes the answer do nothing when this view was destroyed while the prompt was
    // open.
    QPointer<RestaurantCheckoutView> self(this);
    _receiverPrompt(_core.invoiceCustomer(),
                    [self, done = std::move(done)](std::optional<CustomerFiscalInfo> receiver) {
                        if (!self) return;
                        done(std::move(receiver));
                    });
}

void RestaurantCheckoutView::chooseVoucherType(const QString& value) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    // Any document type other than an invoice is applied at once.
    if (value != RestaurantCheckoutCore::kInvoice) {
        _core.selectVoucherType(value);
        sync();
        return;
    }
    // An invoice is applied only once a receiver is confirmed; cancelling leaves the earlier
    // document type selected.
    askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
        if (!receiver) return;  // the previous document type stays
        _core.chooseInvoice(std::move(*receiver));
        sync();
    });
}

void RestaurantCheckoutView::editReceiver() {
    askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
        // A cancelled edit keeps the current receiver.
        if (!receiver) return;
        _core.setInvoiceCustomer(std::move(receiver));
        sync();
    });
}

// Asks the core for the payment body and acts on one of three outcomes: a missing invoice receiver
// is asked for, a message is shown, or the body goes to the onSubmit callback.
void RestaurantCheckoutView::submit() {
    RestaurantCheckoutCore::SubmitResult result = _core.submit();
    switch (result.kind) {
        case RestaurantCheckoutCore::SubmitResult::Kind::needsReceiver:
            askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
                if (!receiver) return;  // cancelled: the submit ends silently
                _core.setInvoiceCustomer(std::move(receiver));
                sync();
                // Submits again with the new receiver, so the core re-checks everything; if it
                // still needs a receiver, the prompt opens once more.
                submit();
            });
            return;
        case RestaurantCheckoutCore::SubmitResult::Kind::message:
            notice(result.message);
            return;
        case RestaurantCheckoutCore::SubmitResult::Kind::body:
            // Without an onSubmit callback the body is dropped, and nothing is shown.
            if (_inputs.onSubmit) _inputs.onSubmit(std::move(result.body));
            return;
    }
}

}  // namespace tarvo
