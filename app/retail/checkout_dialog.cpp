/*
 * Shows the checkout form that sits inside the cart panel: total due, payment method, cash
 * received and change, document type, invoice receiver and auto-print. All the values and the
 * checks live in the form object (_form). Each widget writes its input into it, and refresh() then
 * copies the form's current state back into every widget. Completing asks the form for
 * CheckoutOptions and emits confirmed only when it returns some; closing emits cancelRequested,
 * and setSubmitting turns both off while a sale is being sent.
 */
#include "retail/checkout_dialog.h"

#include "core/value_helpers.h"
#include "retail/checkout_choice_grid.h"
#include "sales/receiver_form.h"
#include "ui/busy_button.h"
#include "ui/icons.h"
#include "ui/text_field.h"
#include "ui/theme.h"
#include "ui/toggle_switch.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace tarvo {

namespace {

// Passed to ReceiverForm as the width at which its fields go to two columns.
constexpr int kReceiverTwoColumnWidth = 520;

QString paymentIcon(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return QStringLiteral("payments");
        case PaymentMethod::debit:
        // Debit and credit share the card icon.
        case PaymentMethod::credit:
            return QStringLiteral("credit_card");
        case PaymentMethod::transfer:
            return QStringLiteral("account_balance");
    }
    return {};
}

QString voucherIcon(VoucherType type) {
    switch (type) {
        case VoucherType::receipt:
            return QStringLiteral("receipt");
        case VoucherType::ticket:
            return QStringLiteral("confirmation_number");
        case VoucherType::invoice:
            return QStringLiteral("request_quote");
    }
    return {};
}

// Tile object names are the prefix plus the method's or type's API value.
QString tileName(const char* prefix, const QString& apiCode) {
    return QString::fromLatin1(prefix) + apiCode;
}

QLabel* sectionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::appFont(14, QFont::Bold));
    label->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::onSurfaceMuted).name()));
    return label;
}

QLabel* bigRedAmount(QWidget* parent, const char* name) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setFont(ui::appFont(28, QFont::Black));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(ui::color(ui::colors::brandRed).name()));
    return label;
}

}  // namespace

// Builds the sections from top to bottom inside a scroll area, with the title above and the
// complete button below it, and ends with refresh so that the tiles, cash row, note and receiver
// match the form.
CheckoutDialog::CheckoutDialog(const CheckoutInputs& inputs, QWidget* parent)
    : QWidget(parent), _form(inputs) {
    setObjectName(QStringLiteral("checkoutPanel"));

    // Title row.
    auto* title = new QLabel(QStringLiteral("Finalizar venta"), this);
    title->setFont(ui::appFont(20, QFont::Bold));
    _closeButton = new QToolButton(this);
    _closeButton->setObjectName(QStringLiteral("checkoutCloseButton"));
    _closeButton->setToolTip(QStringLiteral("Volver al carrito"));
    _closeButton->setIcon(ui::icon(QStringLiteral("close"), ui::color(ui::colors::onSurface)));
    _closeButton->setIconSize(QSize(24, 24));
    _closeButton->setFixedSize(44, 44);
    _closeButton->setAutoRaise(true);
    connect(_closeButton, &QToolButton::clicked, this, &CheckoutDialog::cancelRequested);
    // The cart panel around this one keeps the side margins.
    auto* titleRow = new QHBoxLayout;
    titleRow->setContentsMargins(0, 0, 0, 4);
    titleRow->addWidget(title, 1);
    titleRow->addWidget(_closeButton);

    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    // Room on the right for the scroll bar; the sections follow each other 10 apart.
    column->setContentsMargins(0, 4, 4, 8);
    column->setSpacing(10);

    // Amount due.
    auto* summary = new QFrame(body);
    summary->setObjectName(QStringLiteral("checkoutSummary"));
    summary->setStyleSheet(QStringLiteral(
        "QFrame#checkoutSummary { background: rgba(215, 25, 32, 14); border-radius: 12px; }"));
    auto* count = new QLabel(_form.itemCountLabel(), summary);
    count->setObjectName(QStringLiteral("checkoutItemCount"));
    count->setFont(ui::appFont(15, QFont::Medium));
    auto* total = bigRedAmount(summary, "checkoutTotal");
    total->setText(formatClp(_form.total()));
    auto* summaryRow = new QHBoxLayout(summary);
    summaryRow->setContentsMargins(16, 8, 16, 8);
    summaryRow->addWidget(count, 1);
    summaryRow->addWidget(total);
    column->addWidget(summary);

    // Payment method.
    column->addWidget(sectionLabel(QStringLiteral("Medio de pago"), body));
    QList<detail::CheckoutChoiceGrid::Item> methods;
    // Tiles are built in the order of allPaymentMethods, so the grid's index maps straight back
    // into that array.
    for (PaymentMethod method : allPaymentMethods) {
        const QString text =
            method == PaymentMethod::transfer ? QStringLiteral("Transfer.") : label(method);
        methods.append({tileName("paymentTile_", apiValue(method)), text, paymentIcon(method)});
    }
    _paymentGrid = new detail::CheckoutChoiceGrid(methods, std::nullopt, body);
    _paymentGrid->setObjectName(QStringLiteral("paymentMethodGrid"));
    connect(_paymentGrid, &detail::CheckoutChoiceGrid::chosen, this,
            [this](int index) { choosePaymentMethod(allPaymentMethods[index]); });
    column->addWidget(_paymentGrid);

    // Cash received and change, side by side. The row stays for every method, so nothing moves
    // under the finger when the method changes: for a card or a transfer the field is disabled
    // and shows the total, and the change is $0.
    _cashSection = new QWidget(body);
    _cashSection->setObjectName(QStringLiteral("cashSection"));
    _cashField = new ui::TextField(QStringLiteral("Monto recibido"), QStringLiteral("payments"),
                                   _cashSection);
    _cashField->setObjectName(QStringLiteral("cashReceivedField"));
    QLineEdit* cashEdit = _cashField->lineEdit();
    cashEdit->setObjectName(QStringLiteral("cashReceivedInput"));
    cashEdit->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    cashEdit->setText(_form.cashText());
    // textEdited fires only on the user's edits, not on refresh's setText, so this does not loop.
    connect(cashEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        _form.setCashText(text);
        refresh();
    });
    // Enter in the cash field completes the sale just as the button does.
    connect(cashEdit, &QLineEdit::returnPressed, this, &CheckoutDialog::confirm);
    auto* changeLabel = new QLabel(QStringLiteral("Vuelto"), _cashSection);
    changeLabel->setFont(ui::appFont(13, QFont::Medium));
    changeLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    _changeValue = bigRedAmount(_cashSection, "changeAmount");
    _changeValue->setFont(ui::appFont(24, QFont::Black));
    _changeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* changeColumn = new QVBoxLayout;
    changeColumn->setContentsMargins(0, 0, 0, 0);
    changeColumn->setSpacing(0);
    changeColumn->addWidget(changeLabel);
    changeColumn->addWidget(_changeValue);
    auto* cashRow = new QHBoxLayout(_cashSection);
    cashRow->setContentsMargins(0, 0, 0, 0);
    cashRow->setSpacing(12);
    cashRow->addWidget(_cashField, 1, Qt::AlignTop);
    cashRow->addLayout(changeColumn);
    column->addWidget(_cashSection);

    // Document type.
    column->addWidget(sectionLabel(QStringLiteral("Documento"), body));
    QList<detail::CheckoutChoiceGrid::Item> types;
    for (VoucherType type : _form.voucherTypes())
        types.append({tileName("voucherTile_", apiValue(type)), label(type), voucherIcon(type)});
    // The document grid has one column per type, up to 3.
    _voucherGrid = new detail::CheckoutChoiceGrid(
        types, std::min<int>(static_cast<int>(types.size()), 3), body);
    _voucherGrid->setObjectName(QStringLiteral("voucherTypeGrid"));
    connect(_voucherGrid, &detail::CheckoutChoiceGrid::chosen, this,
            [this](int index) { chooseVoucherType(_form.voucherTypes()[index]); });
    column->addWidget(_voucherGrid);

    // Electronic document note.
    _noteBox = new QFrame(body);
    _noteBox->setObjectName(QStringLiteral("electronicDocumentNote"));
    _noteBox->setStyleSheet(QStringLiteral(
        "QFrame#electronicDocumentNote { background: rgba(0, 143, 58, 20); border: 1px solid "
        "rgba(0, 143, 58, 70); border-radius: 10px; }"));
    auto* noteIcon = new QLabel(_noteBox);
    noteIcon->setPixmap(ui::iconPixmap(QStringLiteral("verified"), ui::color(ui::colors::success),
                                       22, devicePixelRatioF()));
    _noteText = new QLabel(_noteBox);
    _noteText->setWordWrap(true);
    _noteText->setFont(ui::appFont(14, QFont::Medium));
    _noteText->setStyleSheet(
        QStringLiteral("color: %1;").arg(ui::color(ui::colors::success).name()));
    auto* noteRow = new QHBoxLayout(_noteBox);
    noteRow->setContentsMargins(12, 10, 12, 10);
    noteRow->setSpacing(10);
    noteRow->addWidget(noteIcon, 0, Qt::AlignTop);
    noteRow->addWidget(_noteText, 1);
    column->addWidget(_noteBox);

    // The factura's receiver.
    _receiverSection = new QWidget(body);
    auto* receiverColumn = new QVBoxLayout(_receiverSection);
    receiverColumn->setContentsMargins(0, 4, 0, 0);
    receiverColumn->setSpacing(10);
    auto* receiverTitle = new QLabel(QStringLiteral("Datos del receptor"), _receiverSection);
    receiverTitle->setFont(ui::appFont(16, QFont::Bold));
    // The last factura's receiver is one tap away, never filled in by itself.
    _useOffered = new QPushButton(_receiverSection);
    _useOffered->setObjectName(QStringLiteral("useLastReceiverButton"));
    _useOffered->setIcon(ui::icon(QStringLiteral("business"), ui::color(ui::colors::brandRed)));
    ui::setButtonKind(_useOffered, ui::ButtonKind::outlined);
    _useOffered->setAutoDefault(false);
    _useOffered->setMinimumHeight(48);
    if (const auto& offered = _form.offeredCustomer()) {
        _useOffered->setText(QStringLiteral("Usar datos de ") + offered->businessName);
        _useOffered->setToolTip(_useOffered->text());
    }
    // Copies the offered customer into the form and pushes its texts into the fields.
    connect(_useOffered, &QPushButton::clicked, this, [this] {
        _form.useOfferedCustomer();
        _receiverForm->setTexts(_form.receiverTexts());
        refresh();
    });
    _receiverForm = new ReceiverForm(kReceiverTwoColumnWidth, _receiverSection);
    _receiverForm->setTexts(_form.receiverTexts());
    // Any edit in the receiver form copies all of its fields back into the form at once.
    for (QLineEdit* edit : _receiverForm->findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textEdited, this,
                [this] { _form.setReceiverTexts(_receiverForm->texts()); });
    receiverColumn->addWidget(receiverTitle);
    receiverColumn->addWidget(_useOffered);
    receiverColumn->addWidget(_receiverForm);
    column->addWidget(_receiverSection);

    _autoPrintSwitch = new ui::ToggleSwitch(QStringLiteral("Imprimir automaticamente"),
                                            QStringLiteral("print"), body);
    _autoPrintSwitch->setObjectName(QStringLiteral("autoPrintSwitch"));
    _autoPrintSwitch->setChecked(_form.autoPrint());
    connect(_autoPrintSwitch, &QAbstractButton::toggled, this,
            [this](bool on) { _form.setAutoPrint(on); });
    column->addWidget(_autoPrintSwitch);
    column->addStretch(1);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("checkoutBody"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(body);

    // Bottom bar.
    _completeButton = new ui::BusyButton(ui::icon(QStringLiteral("check"), Qt::white),
                                         QStringLiteral("COMPLETAR VENTA"), this);
    _completeButton->setObjectName(QStringLiteral("completeSaleButton"));
    _completeButton->setStyleSheet(
        QStringLiteral("QPushButton { min-height: 58px; max-height: 58px; }"));
    _completeButton->setFont(ui::appFont(16, QFont::ExtraBold));
    connect(_completeButton, &QPushButton::clicked, this, &CheckoutDialog::confirm);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 8, 0, 0);
    bottom->addWidget(_completeButton);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(titleRow);
    layout->addWidget(scroll, 1);
    layout->addLayout(bottom);
    // Makes the widgets follow the form's initial state.
    refresh();
}

void CheckoutDialog::setSubmitting(bool submitting) {
    // While the sale is being sent the panel cannot be closed, and the button shows that it is
    // busy.
    _closeButton->setEnabled(!submitting);
    _completeButton->setBusy(submitting, QStringLiteral("Procesando..."));
}

// Drops the field focus, records the choice, then redraws everything that depends on it.
void CheckoutDialog::choosePaymentMethod(PaymentMethod method) {
    dropFieldFocus();
    _form.setPaymentMethod(method);
    refresh();
}

void CheckoutDialog::chooseVoucherType(VoucherType type) {
    dropFieldFocus();
    _form.setVoucherType(type);
    refresh();
}

void CheckoutDialog::confirm() {
    // Enter in the cash field reaches here without the button, so this check also stops it while
    // the button is disabled.
    if (!_completeButton->isEnabled()) return;
    dropFieldFocus();
    // Takes the receiver texts once more, so the form validates exactly what the fields show.
    _form.setReceiverTexts(_receiverForm->texts());
    const std::optional<CheckoutOptions> options = _form.confirm();
    // Refresh runs whatever the result, so a failed confirm shows the form's errors.
    refresh();
    if (options.has_value()) emit confirmed(*options);
}

void CheckoutDialog::dropFieldFocus() {
    // Clears only a focus inside this panel, so an edit in progress ends before the form reads it.
    if (QWidget* focused = QApplication::focusWidget(); focused != nullptr && isAncestorOf(focused))
        focused->clearFocus();
}

void CheckoutDialog::refresh() {
    // The index of the form's method in allPaymentMethods; a method not in the list gives an index
    // past the end, and no tile is selected.
    const auto methodIndex =
        std::find(allPaymentMethods.begin(), allPaymentMethods.end(), _form.paymentMethod()) -
        allPaymentMethods.begin();
    _paymentGrid->setSelected(static_cast<int>(methodIndex));
    const auto& types = _form.voucherTypes();
    _voucherGrid->setSelected(static_cast<int>(
        std::find(types.begin(), types.end(), _form.voucherType()) - types.begin()));

    const bool cash = _form.paymentMethod() == PaymentMethod::cash;
    QLineEdit* cashEdit = _cashField->lineEdit();
    // Outside cash the field is disabled and shows the total, and the change reads $0.
    cashEdit->setEnabled(cash);
    _cashField->setEnabled(cash);
    const QString shown = cash ? _form.cashText() : formatClp(_form.total());
    // Text is set only when it differs, so a cashier's typing keeps its cursor.
    if (cashEdit->text() != shown) cashEdit->setText(shown);
    _cashField->setErrorText(cash ? _form.cashError() : QString());
    _changeValue->setText(formatClp(cash ? _form.change() : 0));

    const QString note = _form.electronicDocumentNote();
    _noteText->setText(note);
    // The note box shows only when the form has a note.
    _noteBox->setVisible(!note.isEmpty());

    // The receiver section shows only for an invoice.
    _receiverSection->setVisible(_form.voucherType() == VoucherType::invoice);
    // The offer button hides once the fields already hold the offered customer.
    _useOffered->setVisible(_form.offeredCustomer().has_value() &&
                            _form.receiverTexts() != ReceiverTexts::of(_form.offeredCustomer()));
    _receiverForm->setErrors(_form.receiverErrors());
}

}  // namespace tarvo
