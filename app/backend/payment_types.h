#pragma once

// Payment methods and document types, with their server codes and Spanish labels.

#include <QString>

#include <array>

namespace tarvo {

enum class PaymentMethod { cash, debit, credit, transfer };

enum class VoucherType {
    receipt,  // internal comprobante, no tax document; the only type allowed offline
    ticket,   // electronic boleta
    invoice,  // electronic factura, needs the receiver's tax data
};

inline constexpr std::array<PaymentMethod, 4> allPaymentMethods = {
    PaymentMethod::cash, PaymentMethod::debit, PaymentMethod::credit, PaymentMethod::transfer};

inline constexpr std::array<VoucherType, 3> allVoucherTypes = {
    VoucherType::receipt, VoucherType::ticket, VoucherType::invoice};

QString apiValue(PaymentMethod method);
QString label(PaymentMethod method);
QString toString(PaymentMethod method);  // "PaymentMethod.cash"

QString apiValue(VoucherType type);
QString label(VoucherType type);
QString toString(VoucherType type);  // "VoucherType.invoice"

// The label of the method or type whose code matches exactly; the code itself when none does;
// "Pago" / "Comprobante" for a blank code.
QString paymentMethodLabelFromApi(const QString& code);
QString voucherTypeLabelFromApi(const QString& code);

}  // namespace tarvo
