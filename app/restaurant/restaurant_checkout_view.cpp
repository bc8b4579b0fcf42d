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

constexpr int kDenseBelowHeight = 450;

QLabel* makeLabel(const QString& text, int size, QFont::Weight weight, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(ui::appFont(size, weight));
    return label;
}

QLabel* title(const QString& text, QWidget* parent) {
    QLabel* label = makeLabel(text, 15, QFont::Bold, parent);
    label->setContentsMargins(0, 6, 0, 0);
    return label;
}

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
    field->setParent(box);
    layout->addWidget(field);
    return box;
}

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

RestaurantCheckoutView::RestaurantCheckoutView(RestaurantCheckoutViewInputs inputs, QWidget* parent)
    : QWidget(parent),
      _inputs(std::move(inputs)),
      _core(_inputs.amount, _inputs.context, _inputs.extraBodyFields) {
    setObjectName(_inputs.compact ? QStringLiteral("restaurantCheckoutViewCompact")
                                  : QStringLiteral("restaurantCheckoutView"));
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
    _snack = new ui::SnackBar(this);
    sync();
}

RestaurantCheckoutView::~RestaurantCheckoutView() = default;

void RestaurantCheckoutView::buildControls(QWidget* parent) {
    const bool compact = _inputs.compact;
    _tips = new RestaurantOptionRow(
        QStringLiteral("tipOptions"), compact ? 96 : 130, compact ? 6 : 8, compact ? 42 : 48,
        RestaurantOptionRow::Unselected::outlined, true, compact, parent);
    _tipField = numericField(QStringLiteral("customTipField"), parent);
    _voucherTypes = new RestaurantOptionRow(
        QStringLiteral("voucherTypeOptions"), compact ? 88 : 130, compact ? 6 : 8,
        compact ? 42 : 54, RestaurantOptionRow::Unselected::tonal, false, compact, parent);
    _payments = new RestaurantOptionRow(
        QStringLiteral("paymentOptions"), compact ? 86 : 96, compact ? 4 : 6, compact ? 42 : 48,
        RestaurantOptionRow::Unselected::tonal, false, true, parent);
    _cashField = numericField(QStringLiteral("cashReceivedField"), parent);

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
        if (value == RestaurantCheckoutCore::kCash || value == RestaurantCheckoutCore::kCombined) {
            focusCashField();
        }
    });
    connect(_cashField, &QLineEdit::textEdited, this, [this](const QString& text) {
        // In the compact layout a combined payment is typed in the primary method's field.
        const QString method = _inputs.compact && _core.combined() ? _core.primaryMethod()
                                                                   : RestaurantCheckoutCore::kCash;
        _core.setAmountText(method, text);
        sync();
    });
    connect(_cashField, &QLineEdit::returnPressed, this, &RestaurantCheckoutView::submit);
}

void RestaurantCheckoutView::buildFull() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("checkoutScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The option rows wrap to the width they get: the panel only ever scrolls down.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scrollBody = new QWidget(_scroll);
    _scrollBody->setObjectName(QStringLiteral("checkoutScrollBody"));
    _scrollBody->setStyleSheet(
        QStringLiteral("QWidget#checkoutScrollBody { background: transparent; }"));
    buildControls(_scrollBody);
    auto* body = new QVBoxLayout(_scrollBody);
    body->setContentsMargins(0, 0, 4, 0);
    body->setSpacing(8);

    body->addWidget(title(QStringLiteral("Propina / servicio"), _scrollBody));
    body->addWidget(_tips);
    _tipBox = labelledField(QStringLiteral("Monto propina"), _tipField, _scrollBody);
    body->addWidget(_tipBox);
    body->addWidget(title(QStringLiteral("Documento"), _scrollBody));
    body->addWidget(_voucherTypes);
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
    body->addSpacing(12);

    auto* summary = new QFrame(_scrollBody);
    summary->setObjectName(QStringLiteral("checkoutSummary"));
    summary->setStyleSheet(
        QStringLiteral("QFrame#checkoutSummary { background: #FBF8F3; border: 1px solid #E8DFD6; "
                       "border-radius: 12px; }"));
    auto* rows = new QVBoxLayout(summary);
    rows->setContentsMargins(14, 10, 14, 10);
    rows->setSpacing(6);
    auto row = [&](const QString& text, const QString& name, bool emphasised) {
        auto* line = new QHBoxLayout;
        line->addWidget(makeLabel(text, emphasised ? 20 : 14,
                                  emphasised ? QFont::Bold : QFont::Normal, summary),
                        1);
        QLabel* amount = makeLabel(formatClp(0), emphasised ? 22 : 14, QFont::Bold, summary);
        amount->setObjectName(name);
        amount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(amount);
        rows->addLayout(line);
        return amount;
    };
    _fiscal = row(QStringLiteral("Venta fiscal"), QStringLiteral("summaryFiscal"), false);
    _tip = row(QStringLiteral("Propina"), QStringLiteral("summaryTip"), false);
    _total = row(QStringLiteral("Total a pagar"), QStringLiteral("summaryTotal"), true);
    auto* divider = new QFrame(summary);
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: rgba(0, 0, 0, 28);"));
    rows->addWidget(divider);
    _paid = row(QStringLiteral("Pagado"), QStringLiteral("summaryPaid"), false);
    _change = row(QStringLiteral("Vuelto"), QStringLiteral("summaryChange"), false);
    _remainingBox = new QWidget(summary);
    auto* remainingLine = new QHBoxLayout(_remainingBox);
    remainingLine->setContentsMargins(0, 0, 0, 0);
    remainingLine->addWidget(
        makeLabel(QStringLiteral("Por pagar en mesa"), 14, QFont::Normal, _remainingBox), 1);
    _remaining = makeLabel(formatClp(0), 14, QFont::Bold, _remainingBox);
    _remaining->setObjectName(QStringLiteral("summaryRemaining"));
    remainingLine->addWidget(_remaining);
    rows->addWidget(_remainingBox);
    body->addWidget(summary);
    body->addSpacing(12);

    _submit = new QPushButton(_inputs.submitLabel, _scrollBody);
    _submit->setObjectName(QStringLiteral("checkoutSubmitButton"));
    _submit->setFixedHeight(58);
    _submit->setCursor(Qt::PointingHandCursor);
    ui::setButtonKind(_submit, ui::ButtonKind::filled);
    connect(_submit, &QPushButton::clicked, this, &RestaurantCheckoutView::submit);
    body->addWidget(_submit);
    body->addStretch(1);
    _scroll->setWidget(_scrollBody);

    _outerLayout = new QVBoxLayout(this);
    _outerLayout->addWidget(_scroll);
    applyDensity();
}

void RestaurantCheckoutView::buildCompact() {
    _scroll = new QScrollArea(this);
    _scroll->setObjectName(QStringLiteral("checkoutScroll"));
    _scroll->setWidgetResizable(true);
    _scroll->setFrameShape(QFrame::NoFrame);
    // The option rows wrap to the width they get: the panel only ever scrolls down.
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    _tipBox = _tipField;
    _cashBox = _cashField;
    _receiverBox = new QWidget(box);
    auto* receiverLayout = new QVBoxLayout(_receiverBox);
    receiverLayout->setContentsMargins(0, 0, 0, 0);
    const std::vector<std::pair<QString, QWidget*>> rows{
        {QStringLiteral("Propina"), _tips},           {QStringLiteral("Monto"), _tipField},
        {QStringLiteral("Documento"), _voucherTypes}, {QStringLiteral("Receptor"), _receiverBox},
        {QStringLiteral("Medio"), _payments},         {QStringLiteral("Efectivo"), _cashField}};
    int index = 0;
    for (const auto& [text, control] : rows) {
        QLabel* label = makeLabel(text, 13, QFont::Bold, box);
        label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        _rowLabels.push_back(label);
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

void RestaurantCheckoutView::applyDensity() {
    const bool dense = _inputs.compact && height() > 0 && height() < kDenseBelowHeight;
    _dense = dense;
    if (!_inputs.compact) {
        const int margin = width() >= 620 ? 16 : 12;
        _outerLayout->setContentsMargins(margin, margin, margin, margin);
        return;
    }
    const int margin = width() >= 620 && !dense ? 8 : 5;
    _outerLayout->setContentsMargins(margin, margin, margin, margin);
    _submit->setFixedHeight(dense ? 44 : 50);
    const int buttons = dense ? 36 : 42;
    _tips->setMetrics(96, 6, buttons);
    _voucherTypes->setMetrics(88, 6, buttons);
    _payments->setMetrics(86, 4, buttons);
    for (QLabel* label : _rowLabels) label->setFixedWidth(dense ? 104 : 120);
    const int vertical = dense ? 8 : 11;
    for (QLineEdit* field : {_tipField, _cashField}) {
        field->setTextMargins(0, vertical - 8, 0, vertical - 8);
        field->setMinimumHeight(44);
    }
}

void RestaurantCheckoutView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyDensity();
}

void RestaurantCheckoutView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (_started) return;
    _started = true;
    if (_inputs.focusCashOnStart && _core.amount() > 0) focusCashField();
}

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

void RestaurantCheckoutView::setFocusRequest(int request) {
    if (request == _inputs.focusRequest) return;
    _inputs.focusRequest = request;
    focusCashField();
}

void RestaurantCheckoutView::setSubmitLabel(const QString& label) {
    _inputs.submitLabel = label;
    _submit->setText(label);
}

void RestaurantCheckoutView::setFieldText(QLineEdit* field, const QString& text) {
    // Only a real change is written: the cashier's cursor stays where it is while typing.
    if (field->text() != text) field->setText(text);
}

QLineEdit* RestaurantCheckoutView::amountField(const QString& method) const {
    const auto found = _combinedFields.find(method);
    return found == _combinedFields.end() ? nullptr : found->second;
}

void RestaurantCheckoutView::sync() {
    const RestaurantPosContext& context = _core.context();
    std::vector<std::pair<QString, QString>> tips;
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

    const bool showReceiver = _core.selectedVoucherType() == RestaurantCheckoutCore::kInvoice &&
                              _core.invoiceCustomer().has_value();
    if (showReceiver) {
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
    _payments->setSelected(_core.combined() ? RestaurantCheckoutCore::kCombined
                                            : _core.primaryMethod());

    const bool cashPrimary = _core.primaryMethod() == RestaurantCheckoutCore::kCash;
    if (_inputs.compact) {
        // The compact layout has one amount field: cash received, or (combined) the primary
        // method's amount.
        const bool showField = cashPrimary || _core.combined();
        _cashField->setVisible(showField);
        _rowLabels.back()->setVisible(showField);
        // Combined, the one field holds the primary method's part.
        QString fieldName = QStringLiteral("Efectivo");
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
    _remainingBox->setVisible(_inputs.remainingAmount.has_value());
    _remaining->setText(formatClp(_inputs.remainingAmount.value_or(0)));
}

void RestaurantCheckoutView::notice(const QString& text) {
    _lastNotice = text;
    _snack->showMessage(text, 4000);
}

void RestaurantCheckoutView::focusCashField() {
    QTimer::singleShot(0, this, [this] {
        if (!isVisible() || _core.combined() ||
            _core.primaryMethod() != RestaurantCheckoutCore::kCash) {
            return;
        }
        _cashField->setFocus(Qt::OtherFocusReason);
        _cashField->selectAll();
    });
}

void RestaurantCheckoutView::askReceiver(
    std::function<void(std::optional<CustomerFiscalInfo>)> done) {
    QPointer<RestaurantCheckoutView> self(this);
    _receiverPrompt(_core.invoiceCustomer(),
                    [self, done = std::move(done)](std::optional<CustomerFiscalInfo> receiver) {
                        if (!self) return;
                        done(std::move(receiver));
                    });
}

void RestaurantCheckoutView::chooseVoucherType(const QString& value) {
    if (QWidget* focused = focusWidget()) focused->clearFocus();
    if (value != RestaurantCheckoutCore::kInvoice) {
        _core.selectVoucherType(value);
        sync();
        return;
    }
    askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
        if (!receiver) return;  // the previous document type stays
        _core.chooseInvoice(std::move(*receiver));
        sync();
    });
}

void RestaurantCheckoutView::editReceiver() {
    askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
        if (!receiver) return;
        _core.setInvoiceCustomer(std::move(receiver));
        sync();
    });
}

void RestaurantCheckoutView::submit() {
    RestaurantCheckoutCore::SubmitResult result = _core.submit();
    switch (result.kind) {
        case RestaurantCheckoutCore::SubmitResult::Kind::needsReceiver:
            askReceiver([this](std::optional<CustomerFiscalInfo> receiver) {
                if (!receiver) return;  // cancelled: the submit ends silently
                _core.setInvoiceCustomer(std::move(receiver));
                sync();
                submit();
            });
            return;
        case RestaurantCheckoutCore::SubmitResult::Kind::message:
            notice(result.message);
            return;
        case RestaurantCheckoutCore::SubmitResult::Kind::body:
            if (_inputs.onSubmit) _inputs.onSubmit(std::move(result.body));
            return;
    }
}

}  // namespace tarvo
