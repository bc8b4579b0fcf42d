#pragma once

// RestaurantCheckoutCore: what the payment panel of the restaurant mode knows and decides, without
// widgets. It holds the chosen tip, document type, payment method(s) and the typed amounts, works
// out total, paid amount and change, checks a submit and builds the checkout body that the owner
// sends. It calls no server operation.
//
// Money rules that keep a payment honest:
// - change is handed out in cash only: in a payment over several methods the non-cash parts may
//   not exceed the total (their surplus would be change nobody can give back);
// - every payment method of the context keeps its own amount under its own code; a method this
//   panel does not know by name (a "cheque" offered by the server) is never counted as cash.

#include "backend/customer_info.h"
#include "backend/restaurant_records.h"
#include "core/json_value.h"

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace tarvo {

class RestaurantCheckoutCore {
public:
    static inline const QString kCash = QStringLiteral("efectivo");
    static inline const QString kDebit = QStringLiteral("tarjeta_debito");
    static inline const QString kCredit = QStringLiteral("tarjeta_credito");
    static inline const QString kTransfer = QStringLiteral("transferencia");
    static inline const QString kOther = QStringLiteral("otro");
    static inline const QString kCombined = QStringLiteral("__combined__");
    static inline const QString kInvoice = QStringLiteral("factura");
    static inline const QString kCustomTip = QStringLiteral("custom");

    // What a submit ends in: a body for the owner, a message for the cashier, or the receiver of
    // the factura that must be asked for first.
    struct SubmitResult {
        enum class Kind { body, message, needsReceiver };
        Kind kind = Kind::message;
        Json body;
        QString message;
    };

    RestaurantCheckoutCore(double amount, RestaurantPosContext context,
                           Json extraBodyFields = Json::object());

    // --- Inputs. A new amount refills the primary method's field.
    double amount() const { return _amount; }
    void setAmount(double amount);
    const RestaurantPosContext& context() const { return _context; }
    void setContext(RestaurantPosContext context);

    // --- Choices.
    const QString& selectedVoucherType() const { return _selectedVoucherType; }
    const QString& selectedTip() const { return _selectedTip; }
    const QString& primaryMethod() const { return _primaryMethod; }
    bool combined() const { return _combined; }
    const std::optional<CustomerFiscalInfo>& invoiceCustomer() const { return _invoiceCustomer; }

    void selectTip(const QString& value);
    void setTipText(const QString& text);
    const QString& tipText() const { return _tipText; }
    // A payment choice: a method value or kCombined.
    void choosePayment(const QString& value);
    // False for "factura" without a stored receiver: the caller asks for one and calls
    // chooseInvoice with it.
    bool selectVoucherType(const QString& value);
    void chooseInvoice(CustomerFiscalInfo receiver);
    void setInvoiceCustomer(std::optional<CustomerFiscalInfo> receiver);

    // The typed amount of a method ("efectivo" is the cash received).
    QString amountText(const QString& method) const;
    void setAmountText(const QString& method, const QString& text);
    // Every method with an amount field, in payment order: the five known ones, then the
    // context's other methods in its order.
    std::vector<QString> amountMethods() const;

    // --- Derived.
    std::vector<RestaurantOption> primaryPaymentMethods() const;
    std::vector<RestaurantOption> paymentChoices() const;
    double tipAmount() const;
    double totalToPay() const;
    double cashReceived() const;
    std::vector<std::pair<QString, double>> amounts() const;
    double paid() const;
    double change() const;

    // Checks the input and builds the body with a new client UUID.
    SubmitResult submit() const;

    // "Debito", "Credito", "Transfer.", "Efectivo", "Combinado", else the option's label.
    static QString shortPaymentLabel(const RestaurantOption& option);

private:
    // Sets every amount field to "0" and the primary method's to the rounded total.
    void fillPrimary();
    double amountOf(const QString& method) const;
    double nonCashTotal() const;
    Json payments() const;

    double _amount;
    RestaurantPosContext _context;
    Json _extraBodyFields;
    QString _selectedVoucherType = QStringLiteral("comprobante");
    QString _selectedTip = QStringLiteral("none");
    QString _primaryMethod = kCash;
    bool _combined = false;
    QString _tipText = QStringLiteral("0");
    std::vector<std::pair<QString, QString>> _amountTexts;
    std::optional<CustomerFiscalInfo> _invoiceCustomer;
};

}  // namespace tarvo
