/*
 * Maps payment methods and voucher types to three texts each: the code used on the API, a Spanish
 * label for the screen, and a qualified "Enum.member" name. labelFromApi turns an API code back
 * into a label by searching the full list of members.
 */
#include "backend/payment_types.h"

namespace tarvo {

QString apiValue(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return QStringLiteral("efectivo");
        case PaymentMethod::debit:
            return QStringLiteral("tarjeta_debito");
        case PaymentMethod::credit:
            return QStringLiteral("tarjeta_credito");
        case PaymentMethod::transfer:
            return QStringLiteral("transferencia");
    }
    // Reached only for a value outside the enumerators, such as one cast from an integer, and it
    // yields an empty text.
    return {};
}

QString label(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return QStringLiteral("Efectivo");
        case PaymentMethod::debit:
            return QStringLiteral("Debito");
        case PaymentMethod::credit:
            return QStringLiteral("Credito");
        case PaymentMethod::transfer:
            return QStringLiteral("Transferencia");
    }
    return {};
}

QString toString(PaymentMethod method) {
    switch (method) {
        case PaymentMethod::cash:
            return QStringLiteral("PaymentMethod.cash");
        case PaymentMethod::debit:
            return QStringLiteral("PaymentMethod.debit");
        case PaymentMethod::credit:
            return QStringLiteral("PaymentMethod.credit");
        case PaymentMethod::transfer:
            return QStringLiteral("PaymentMethod.transfer");
    }
    return {};
}

QString apiValue(VoucherType type) {
    switch (type) {
        case VoucherType::receipt:
            return QStringLiteral("comprobante");
        case VoucherType::ticket:
            return QStringLiteral("boleta");
        case VoucherType::invoice:
            return QStringLiteral("factura");
    }
    return {};
}

QString label(VoucherType type) {
    switch (type) {
        case VoucherType::receipt:
            return QStringLiteral("Comprobante");
        case VoucherType::ticket:
            return QStringLiteral("Boleta");
        case VoucherType::invoice:
            return QStringLiteral("Factura");
    }
    return {};
}

QString toString(VoucherType type) {
    switch (type) {
        case VoucherType::receipt:
            return QStringLiteral("VoucherType.receipt");
        case VoucherType::ticket:
            return QStringLiteral("VoucherType.ticket");
        case VoucherType::invoice:
            return QStringLiteral("VoucherType.invoice");
    }
    return {};
}

namespace {
template <typename Enum, std::size_t N>
QString labelFromApi(const std::array<Enum, N>& members, const QString& code,
                     const QString& blank) {
    // A linear scan with an exact, case-sensitive match, so "Efectivo" matches no code and is
    // returned unchanged.
    for (const Enum member : members) {
        if (apiValue(member) == code) return label(member);
    }
    // An unknown code that is not blank comes back as it was given; a blank or whitespace code
    // gives the fallback. For example, "" gives "Pago" and "cheque" gives "cheque".
    return code.trimmed().isEmpty() ? blank : code;
}
}  // namespace

QString paymentMethodLabelFromApi(const QString& code) {
    return labelFromApi(allPaymentMethods, code, QStringLiteral("Pago"));
}

// The blank fallback is the same text as the receipt's label.
QString voucherTypeLabelFromApi(const QString& code) {
    return labelFromApi(allVoucherTypes, code, QStringLiteral("Comprobante"));
}

}  // namespace tarvo
