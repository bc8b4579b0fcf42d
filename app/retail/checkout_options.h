#pragma once

#include "backend/customer_info.h"
#include "backend/payment_types.h"

#include <QMetaType>

#include <optional>

namespace tarvo {

// What the cashier chose in the checkout panel, handed to the sale submission.
struct CheckoutOptions {
    PaymentMethod paymentMethod = PaymentMethod::cash;
    VoucherType voucherType = VoucherType::receipt;
    bool autoPrint = true;
    double amountPaid = 0;  // cash received for cash; the total for every other method
    std::optional<CustomerFiscalInfo> customer;  // set only for a factura

    bool operator==(const CheckoutOptions&) const = default;
};

}  // namespace tarvo

Q_DECLARE_METATYPE(tarvo::CheckoutOptions)
