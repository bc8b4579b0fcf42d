/*
 * Keeps the checkout panel's choices and enforces its rules without any widgets. The constructor
 * normalises the inputs, each setter records an edit and clears the errors it makes stale, and
 * confirm() checks the cash and then the receiver before producing the options. The panel reads
 * back the errors stored by confirm() through cashError() and receiverErrors().
 */
#include "retail/checkout_form.h"

#include "core/input_bounds.h"
#include "core/value_helpers.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

CheckoutForm::CheckoutForm(const CheckoutInputs& inputs)
    : _total(inputs.total),
      _itemCount(inputs.itemCount),
      _electronicInvoicing(inputs.electronicInvoicing),
      _voucherTypes(inputs.enabledVoucherTypes),
      _paymentMethod(inputs.paymentMethod),
      _voucherType(inputs.voucherType),
      _autoPrint(inputs.autoPrint),
      _offeredCustomer(inputs.offeredCustomer) {
    // An empty enabled list stands for every voucher type. A starting type that is not enabled
    // falls back to the first enabled one, so voucherType() is always in voucherTypes(); after the
    // fallback the list cannot be empty for front().
    if (_voucherTypes.empty()) _voucherTypes.assign(allVoucherTypes.begin(), allVoucherTypes.end());
    if (std::find(_voucherTypes.begin(), _voucherTypes.end(), _voucherType) == _voucherTypes.end())
        _voucherType = _voucherTypes.front();
    // The cash field starts at the total rounded to whole units, so a cash sale can be confirmed
    // untouched.
    _cashText = roundedTotalText();
}

VoucherType startingVoucherType(VoucherType last, const std::vector<VoucherType>& enabled) {
    if (last != VoucherType::invoice) return last;
    const std::vector<VoucherType> choices =
        enabled.empty() ? std::vector<VoucherType>(allVoucherTypes.begin(), allVoucherTypes.end())
                        : enabled;
    // When only the factura is enabled, no other type is found and the factura is kept.
    for (VoucherType type : choices) {
        if (type != VoucherType::invoice) return type;
    }
    return VoucherType::invoice;
}

void CheckoutForm::useOfferedCustomer() {
    if (!_offeredCustomer) return;
    _receiverTexts = ReceiverTexts::of(_offeredCustomer);
    _receiverErrors = {};
}

QString CheckoutForm::itemCountLabel() const {
    return QString::number(_itemCount) +
           (_itemCount == 1 ? QStringLiteral(" producto") : QStringLiteral(" productos"));
}

void CheckoutForm::setCashText(const QString& text) {
    _cashText = text;
    _cashError.clear();
}

// A cash text that is unreadable or out of bounds shows no change rather than an error. For
// example, 5000 received on a 3990 total gives 1010, and 3000 received gives 0.
double CheckoutForm::change() const {
    if (amountInputProblem(_cashText)) return 0;
    const std::optional<double> received = parseClpInput(_cashText);
    if (!received.has_value()) return 0;
    return std::max(0.0, *received - _total);
}

QString CheckoutForm::electronicDocumentNote() const {
    if (!_electronicInvoicing) return {};
    if (_voucherType == VoucherType::ticket)
        return QStringLiteral("Se emitira boleta electronica con receptor generico.");
    if (_voucherType == VoucherType::invoice)
        return QStringLiteral("Se emitira factura electronica con los datos del receptor.");
    return {};
}

void CheckoutForm::setPaymentMethod(PaymentMethod method) {
    _paymentMethod = method;
    _cashError.clear();
    // The check is trimmed, so a field of spaces also gets the total again; an amount the cashier
    // typed is kept.
    if (method == PaymentMethod::cash && _cashText.trimmed().isEmpty())
        _cashText = roundedTotalText();
}

void CheckoutForm::setVoucherType(VoucherType type) {
    _voucherType = type;
    if (type != VoucherType::invoice) _receiverErrors = {};
}

std::optional<CheckoutOptions> CheckoutForm::confirm() {
    const bool cash = _paymentMethod == PaymentMethod::cash;
    // The checks run in order: cash format, then shortfall, then receiver. Only the first failure
    // that applies sets its error and stops.
    if (const auto problem = amountInputProblem(_cashText); cash && problem) {
        _cashError = *problem;
        return std::nullopt;
    }
    // For card or transfer the amount paid is the total itself, so the dereference when building
    // the options always has a value.
    const std::optional<double> received = cash ? parseClpInput(_cashText) : _total;
    if (cash && (!received.has_value() || *received < _total)) {
        _cashError = kCashShortMessage;
        return std::nullopt;
    }
    std::optional<CustomerFiscalInfo> customer = validatedCustomer();
    // Only a factura needs a receiver; for other types validatedCustomer() returns none and the
    // options carry no customer.
    if (_voucherType == VoucherType::invoice && !customer.has_value()) return std::nullopt;
    return CheckoutOptions{_paymentMethod, _voucherType, _autoPrint, *received, customer};
}

std::optional<CustomerFiscalInfo> CheckoutForm::validatedCustomer() {
    if (_voucherType != VoucherType::invoice) return std::nullopt;
    // Each validation replaces the receiver errors wholesale, so a corrected field loses its error
    // at the next confirm.
    ReceiverValidation validation = validateReceiver(_receiverTexts);
    _receiverErrors = validation.errors;
    return validation.receiver;
}

QString CheckoutForm::roundedTotalText() const {
    // std::round rounds halves away from zero: 1990.5 gives "1991".
    return QString::number(static_cast<qint64>(std::round(_total)));
}

}  // namespace tarvo
