#pragma once

// Customer data sent with a factura (required receiver data) or a quotation (all optional).

#include "core/json_value.h"

#include <QString>

#include <optional>

namespace tarvo {

// The receiver of a factura.
struct CustomerFiscalInfo {
    QString rut;
    QString businessName;
    QString giro;
    QString address;
    QString commune;
    std::optional<QString> city;
    std::optional<QString> email;

    // Merged into a sale or checkout body: "customer_rut" (normalised), "customer_name",
    // "customer_giro", "customer_address", "customer_commune", then "customer_city" and
    // "customer_email" only when present and not blank; texts trimmed.
    Json toApiJson() const;
    bool operator==(const CustomerFiscalInfo&) const = default;
};

// Optional customer data of a quotation.
struct QuotationCustomerInfo {
    std::optional<QString> rut;
    std::optional<QString> businessName;
    std::optional<QString> giro;
    std::optional<QString> email;
    std::optional<QString> phone;
    std::optional<QString> address;
    std::optional<QString> commune;
    std::optional<QString> city;

    // From the eight form texts, in the order of the fields: trimmed, empty ones as none.
    static QuotationCustomerInfo fromControllers(const QString& rut, const QString& businessName,
                                                 const QString& giro, const QString& email,
                                                 const QString& phone, const QString& address,
                                                 const QString& commune, const QString& city);

    bool isEmpty() const;

    // One "customer_*" key per present, non-blank field, trimmed (the RUT normalised); an empty
    // object for an empty customer.
    Json toApiJson() const;
    bool operator==(const QuotationCustomerInfo&) const = default;
};

}  // namespace tarvo
