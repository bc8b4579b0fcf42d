#pragma once

// The receiver of a factura as typed in a form, and the rules both checkouts apply before they
// accept it.

#include "backend/customer_info.h"

#include <QString>

#include <optional>

namespace tarvo {

// The seven texts of a receiver form, as typed.
struct ReceiverTexts {
    QString rut;
    QString businessName;
    QString giro;
    QString address;
    QString commune;
    QString city;
    QString email;

    // The texts of a stored receiver (city and e-mail empty when missing); all empty for none.
    static ReceiverTexts of(const std::optional<CustomerFiscalInfo>& receiver);
    bool operator==(const ReceiverTexts&) const = default;
};

// One message per checked field, empty where the field is fine. The city is optional and never
// has one.
struct ReceiverErrors {
    QString rut;
    QString businessName;
    QString giro;
    QString address;
    QString commune;
    QString email;

    bool isEmpty() const;
    bool operator==(const ReceiverErrors&) const = default;
};

inline const QString kReceiverRequiredMessage = QStringLiteral("Obligatorio para factura.");
inline const QString kReceiverEmailMessage = QStringLiteral("Email no valido.");

// Either the receiver (RUT normalised, texts trimmed, city and e-mail none when empty) or the
// errors, all of them at once. The RUT's check digit is the server's to judge.
struct ReceiverValidation {
    std::optional<CustomerFiscalInfo> receiver;
    ReceiverErrors errors;
};
ReceiverValidation validateReceiver(const ReceiverTexts& texts);

}  // namespace tarvo
