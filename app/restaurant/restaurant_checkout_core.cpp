/*
 * Computes the restaurant payment panel's figures from the bill amount, the chosen tip and the
 * typed amounts, and turns them into a checkout body. Every amount field is kept as text in
 * _amountTexts under its method code. Figures are parsed from that text on each call, so nothing
 * derived is cached. Changing the amount, the tip or the payment choice calls fillPrimary, which
 * resets all fields and puts the rounded total into the primary method's field, while setContext
 * and setAmountText keep typed amounts. submit checks the text and the sums in a fixed order and
 * returns a message, a request for the factura receiver, or a body built from payments().
 */
#include "restaurant/restaurant_checkout_core.h"

#include "core/input_bounds.h"
#include "core/value_helpers.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Amounts are typed in whole pesos while a percentage tip may leave a fraction of a peso.
constexpr double kTolerance = 0.01;

const std::vector<QString>& knownMethods() {
    // Built once on first use; these five codes always come first in amountMethods, in this order.
    static const std::vector<QString> methods{
        RestaurantCheckoutCore::kCash, RestaurantCheckoutCore::kDebit,
        RestaurantCheckoutCore::kCredit, RestaurantCheckoutCore::kTransfer,
        RestaurantCheckoutCore::kOther};
    return methods;
}

}  // namespace

RestaurantCheckoutCore::RestaurantCheckoutCore(double amount, RestaurantPosContext context,
                                               Json extraBodyFields)
    : _amount(amount),
      _context(std::move(context)),
      _extraBodyFields(extraBodyFields.is_object() ? std::move(extraBodyFields) : Json::object()) {
    if (!_context.voucherTypes.empty()) _selectedVoucherType = _context.voucherTypes.front().value;
    const std::vector<RestaurantOption> primary = primaryPaymentMethods();
    // With no non-"otro" method in the context, the primary method stays efectivo.
    if (!primary.empty()) _primaryMethod = primary.front().value;
    for (const QString& method : amountMethods()) {
        _amountTexts.emplace_back(method, QStringLiteral("0"));
    }
    fillPrimary();
}

void RestaurantCheckoutCore::setAmount(double amount) {
    // Exact comparison: setting the same amount again keeps whatever the cashier typed.
    if (amount == _amount) return;
    _amount = amount;
    fillPrimary();
}

void RestaurantCheckoutCore::setContext(RestaurantPosContext context) {
    _context = std::move(context);
    // Methods new to the context get a field of their own; typed amounts stay.
    for (const QString& method : amountMethods()) {
        const bool known = std::any_of(_amountTexts.begin(), _amountTexts.end(),
                                       [&](const auto& entry) { return entry.first == method; });
        if (!known) _amountTexts.emplace_back(method, QStringLiteral("0"));
    }
}

std::vector<QString> RestaurantCheckoutCore::amountMethods() const {
    std::vector<QString> methods = knownMethods();
    for (const RestaurantOption& option : _context.paymentMethods) {
        // Duplicates of the known codes and the combined choice are left out. Example: a context
        // offering efectivo, cheque and __combined__ gives the five known codes followed by
        // cheque.
        if (std::find(methods.begin(), methods.end(), option.value) == methods.end() &&
            option.value != kCombined) {
            methods.push_back(option.value);
        }
    }
    return methods;
}

QString RestaurantCheckoutCore::amountText(const QString& method) const {
    for (const auto& [code, text] : _amountTexts) {
        if (code == method) return text;
    }
    return QStringLiteral("0");
}

void RestaurantCheckoutCore::setAmountText(const QString& method, const QString& text) {
    for (auto& [code, value] : _amountTexts) {
        if (code == method) {
            value = text;
            return;
        }
    }
    // An unknown method gets a new field, which counts only if amountMethods lists that method.
    _amountTexts.emplace_back(method, text);
}

void RestaurantCheckoutCore::selectTip(const QString& value) {
    _selectedTip = value;
    fillPrimary();
}

void RestaurantCheckoutCore::setTipText(const QString& text) {
    _tipText = text;
    fillPrimary();
}

void RestaurantCheckoutCore::choosePayment(const QString& value) {
    if (value == kCombined) {
        // Choosing combined keeps _primaryMethod, so fillPrimary still prefills that method's
        // field with the total.
        _combined = true;
    } else {
        _primaryMethod = value;
        _combined = false;
    }
    fillPrimary();
}

bool RestaurantCheckoutCore::selectVoucherType(const QString& value) {
    // Returns without changing the choice, so the caller can ask for a receiver first.
    if (value == kInvoice && !_invoiceCustomer) return false;
    _selectedVoucherType = value;
    return true;
}

void RestaurantCheckoutCore::chooseInvoice(CustomerFiscalInfo receiver) {
    _invoiceCustomer = std::move(receiver);
    // Unlike setInvoiceCustomer, this also switches the document type to factura.
    _selectedVoucherType = kInvoice;
}

void RestaurantCheckoutCore::setInvoiceCustomer(std::optional<CustomerFiscalInfo> receiver) {
    _invoiceCustomer = std::move(receiver);
}

std::vector<RestaurantOption> RestaurantCheckoutCore::primaryPaymentMethods() const {
    std::vector<RestaurantOption> methods;
    for (const RestaurantOption& option : _context.paymentMethods) {
        // "otro" is offered only through the combined payment, where it keeps its own amount
        // field.
        if (option.value != kOther) methods.push_back(option);
    }
    return methods;
}

std::vector<RestaurantOption> RestaurantCheckoutCore::paymentChoices() const {
    std::vector<RestaurantOption> choices = primaryPaymentMethods();
    choices.push_back({kCombined, QStringLiteral("Combinado")});
    return choices;
}

double RestaurantCheckoutCore::tipAmount() const {
    RestaurantTipOption chosen;  // "none" without a percent
    for (const RestaurantTipOption& option : _context.tipOptions) {
        // A selected value that matches no option leaves the default option, which gives a tip of
        // 0.
        if (option.value == _selectedTip) {
            chosen = option;
            break;
        }
    }
    if (chosen.value == kCustomTip) return parseClpInput(_tipText).value_or(0);
    // Example: an amount of 10455 at 10% gives a tip of 1045.5, the fraction that kTolerance
    // allows for; custom text that does not parse gives 0.
    return _amount * chosen.percent.value_or(0) / 100;
}

double RestaurantCheckoutCore::totalToPay() const {
    return _amount + tipAmount();
}

double RestaurantCheckoutCore::amountOf(const QString& method) const {
    return parseClpInput(amountText(method)).value_or(0);
}

double RestaurantCheckoutCore::cashReceived() const {
    return amountOf(kCash);
}

std::vector<std::pair<QString, double>> RestaurantCheckoutCore::amounts() const {
    std::vector<std::pair<QString, double>> result;
    for (const QString& method : amountMethods()) result.emplace_back(method, amountOf(method));
    return result;
}

double RestaurantCheckoutCore::nonCashTotal() const {
    double sum = 0;
    for (const auto& [method, value] : amounts()) {
        if (method != kCash) sum += value;
    }
    return sum;
}

double RestaurantCheckoutCore::paid() const {
    if (_combined) {
        double sum = 0;
        for (const auto& entry : amounts()) sum += entry.second;
        return sum;
    }
    // A single non-cash method is taken to pay the exact total, so it never produces change.
    return _primaryMethod == kCash ? cashReceived() : totalToPay();
}

double RestaurantCheckoutCore::change() const {
    if (_combined) {
        // Only cash is given back: a non-cash surplus is refused at submit, not shown as change.
        if (nonCashTotal() > totalToPay() + kTolerance) return 0;
        return std::max(0.0, paid() - totalToPay());
    }
    if (_primaryMethod != kCash) return 0;
    return std::max(0.0, paid() - totalToPay());
}

void RestaurantCheckoutCore::fillPrimary() {
    for (auto& entry : _amountTexts) entry.second = QStringLiteral("0");
    // std::round sends halves away from zero: a total of 11045.5 fills 11046, which in cash then
    // leaves 0.5 of change.
    const double total = std::round(totalToPay());
    setAmountText(_primaryMethod, QString::number(static_cast<qint64>(total)));
}

// Example with total 10000, debit 6000 and cash 5000 (change 1000): debit is listed with amount
// 6000 and received 6000, cash with amount 4000 and received 5000. Empty fields and a cash part
// consumed entirely by change are skipped.
Json RestaurantCheckoutCore::payments() const {
    Json list = Json::array();
    if (!_combined) {
        const double total = totalToPay();
        list.push_back(Json{{"method", _primaryMethod.toStdString()},
                            {"amount", total},
                            {"amount_received", _primaryMethod == kCash ? cashReceived() : total}});
        return list;
    }
    // The cash entry counts what it pays of the bill; the change it hands back stays out of
    // "amount" and in "amount_received", as in a payment in cash alone.
    const double changeGiven = change();
    for (const auto& [method, value] : amounts()) {
        if (value <= 0) continue;
        const double applied = method == kCash ? value - changeGiven : value;
        if (applied <= 0) continue;
        list.push_back(Json{
            {"method", method.toStdString()}, {"amount", applied}, {"amount_received", value}});
    }
    return list;
}

RestaurantCheckoutCore::SubmitResult RestaurantCheckoutCore::submit() const {
    auto refuse = [](QString message) {
        SubmitResult result;
        result.kind = SubmitResult::Kind::message;
        result.message = std::move(message);
        return result;
    };
    // Checked first, before any amount, so the cashier is asked for the receiver even when the
    // amounts are also wrong.
    if (_selectedVoucherType == kInvoice && !_invoiceCustomer) {
        SubmitResult result;
        result.kind = SubmitResult::Kind::needsReceiver;
        return result;
    }
    // The tip text is validated only when the custom tip is chosen; every method field is
    // validated whatever the payment choice.
    std::vector<QString> typed = {_selectedTip == kCustomTip ? _tipText : QString()};
    for (const QString& method : amountMethods()) typed.push_back(amountText(method));
    for (const QString& text : typed) {
        if (const auto problem = amountInputProblem(text)) return refuse(*problem);
    }
    const double total = totalToPay();
    if (_selectedTip == kCustomTip && tipAmount() <= 0) {
        return refuse(QStringLiteral("Ingresa el monto de propina libre."));
    }
    if (_primaryMethod == kCash && !_combined) {
        if (cashReceived() <= 0) return refuse(QStringLiteral("Ingresa el efectivo recibido."));
        if (cashReceived() + kTolerance < total) {
            return refuse(QStringLiteral("El efectivo recibido no cubre el total a pagar."));
        }
    }
    const Json paymentList = payments();
    // Only a combined payment with every field at zero or below can leave the list empty; a single
    // method always adds one entry.
    if (paymentList.empty()) return refuse(QStringLiteral("Selecciona al menos un medio de pago."));
    if (_combined && nonCashTotal() > total + kTolerance) {
        return refuse(
            QStringLiteral("Tarjeta, transferencia y otros medios no pueden superar el total a "
                           "pagar: el vuelto se entrega solo en efectivo."));
    }
    const double paidAmount = paid();
    // Example: total 10000 and paid 9995 gives 9995.01 < 10000, so the cashier is told an amount
    // of 5 is missing.
    if (paidAmount + kTolerance < total) {
        return refuse(QStringLiteral("Faltan ") + formatClp(total - paidAmount) +
                      QStringLiteral(" para cubrir el total."));
    }

    // Extra fields go in first, so the computed keys below replace any that clash, and the
    // receiver's keys, added last, replace both.
    Json body = _extraBodyFields;
    body["client_uuid"] = createClientUuid().toStdString();
    body["voucher_type"] = _selectedVoucherType.toStdString();
    body["payment_method"] = _primaryMethod.toStdString();
    body["amount_paid"] = paidAmount;
    // For a non-cash primary method this is the paid amount, which in a combined payment is the
    // sum of all fields.
    body["amount_received"] = _primaryMethod == kCash ? cashReceived() : paidAmount;
    body["cash_received"] = cashReceived();
    body["tip_amount"] = tipAmount();
    body["payments"] = paymentList;
    if (_selectedVoucherType == kInvoice && _invoiceCustomer) {
        const Json receiver = _invoiceCustomer->toApiJson();
        for (const auto& [key, value] : receiver.items()) body[key] = value;
    }
    SubmitResult result;
    result.kind = SubmitResult::Kind::body;
    result.body = std::move(body);
    return result;
}

QString RestaurantCheckoutCore::shortPaymentLabel(const RestaurantOption& option) {
    if (option.value == kDebit) return QStringLiteral("Debito");
    if (option.value == kCredit) return QStringLiteral("Credito");
    if (option.value == kTransfer) return QStringLiteral("Transfer.");
    if (option.value == kCash) return QStringLiteral("Efectivo");
    if (option.value == kCombined) return QStringLiteral("Combinado");
    // Methods outside the five known ones fall back to the label the context gave them.
    return option.label;
}

}  // namespace tarvo
