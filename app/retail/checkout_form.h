#pragma once

// The checkout panel's state and rules, without widgets: payment method, document type, cash
// received and change, the factura's receiver and the auto-print switch.

#include "retail/checkout_options.h"
#include "sales/receiver_validation.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvo {

struct CheckoutInputs {
    double total = 0;
    int itemCount = 0;
    PaymentMethod paymentMethod = PaymentMethod::cash;
    VoucherType voucherType = VoucherType::receipt;
    bool autoPrint = true;
    std::vector<VoucherType> enabledVoucherTypes;  // empty: all three
    bool electronicInvoicing = false;              // the settings' "sellora_enabled"
    // The last factura's receiver: offered as one tap ("Usar datos de ..."), never filled in by
    // itself, so a tap cannot issue a tax document to the previous company.
    std::optional<CustomerFiscalInfo> offeredCustomer;
};

// The document the next checkout starts on: the last one chosen, except a factura, which gives
// way to the first enabled document that is not one (all three when none is enabled).
VoucherType startingVoucherType(VoucherType last, const std::vector<VoucherType>& enabled);

inline const QString kCashShortMessage = QStringLiteral("El monto recibido debe cubrir el total.");

class CheckoutForm {
public:
    explicit CheckoutForm(const CheckoutInputs& inputs);

    double total() const { return _total; }
    int itemCount() const { return _itemCount; }
    // "1 producto", "3 productos".
    QString itemCountLabel() const;

    PaymentMethod paymentMethod() const { return _paymentMethod; }
    VoucherType voucherType() const { return _voucherType; }
    const std::vector<VoucherType>& voucherTypes() const { return _voucherTypes; }
    bool autoPrint() const { return _autoPrint; }
    void setAutoPrint(bool on) { _autoPrint = on; }

    const QString& cashText() const { return _cashText; }
    // Every edit clears the cash error.
    void setCashText(const QString& text);
    const QString& cashError() const { return _cashError; }
    // The cash received minus the total when above 0, else 0.
    double change() const;

    const ReceiverTexts& receiverTexts() const { return _receiverTexts; }
    void setReceiverTexts(const ReceiverTexts& texts) { _receiverTexts = texts; }
    const ReceiverErrors& receiverErrors() const { return _receiverErrors; }
    const std::optional<CustomerFiscalInfo>& offeredCustomer() const { return _offeredCustomer; }
    // Fills the receiver with the offered one (its errors go).
    void useOfferedCustomer();

    // The green note about the electronic document, empty when none shows.
    QString electronicDocumentNote() const;

    // Switching to cash with an empty cash field fills it again with the rounded total.
    void setPaymentMethod(PaymentMethod method);
    // Leaving the factura clears the receiver's errors; the typed data stays.
    void setVoucherType(VoucherType type);

    // The options to submit, or none with the errors set (cash short, receiver incomplete).
    std::optional<CheckoutOptions> confirm();

private:
    std::optional<CustomerFiscalInfo> validatedCustomer();
    QString roundedTotalText() const;

    double _total;
    int _itemCount;
    bool _electronicInvoicing;
    std::vector<VoucherType> _voucherTypes;
    PaymentMethod _paymentMethod;
    VoucherType _voucherType;
    bool _autoPrint;
    QString _cashText;
    QString _cashError;
    ReceiverTexts _receiverTexts;
    ReceiverErrors _receiverErrors;
    std::optional<CustomerFiscalInfo> _offeredCustomer;
};

}  // namespace tarvo
