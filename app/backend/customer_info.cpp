/*
 * Builds the "customer_*" members of request bodies from factura and quotation customer data,
 * trimming each text and normalising the RUT with normalizeRut. Optional texts that are blank are
 * left out instead of being sent empty.
 */
#include "backend/customer_info.h"

#include "core/value_helpers.h"

namespace tarvo {

namespace {

bool hasText(const std::optional<QString>& text) {
    return text && !text->trimmed().isEmpty();
}

std::optional<QString> trimmedOrNone(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    return trimmed;
}

}  // namespace

Json CustomerFiscalInfo::toApiJson() const {
    Json json = Json::object();
    // The five factura keys are written even when blank; only city and e-mail may be absent.
    json["customer_rut"] = toStd(normalizeRut(rut));
    json["customer_name"] = toStd(businessName.trimmed());
    json["customer_giro"] = toStd(giro.trimmed());
    json["customer_address"] = toStd(address.trimmed());
    json["customer_commune"] = toStd(commune.trimmed());
    if (hasText(city)) json["customer_city"] = toStd(city->trimmed());
    if (hasText(email)) json["customer_email"] = toStd(email->trimmed());
    return json;
}

QuotationCustomerInfo QuotationCustomerInfo::fromControllers(
    const QString& rut, const QString& businessName, const QString& giro, const QString& email,
    const QString& phone, const QString& address, const QString& commune, const QString& city) {
    // Aggregate initialisation, so the arguments must stay in the order the members are declared.
    return {trimmedOrNone(rut),     trimmedOrNone(businessName), trimmedOrNone(giro),
            trimmedOrNone(email),   trimmedOrNone(phone),        trimmedOrNone(address),
            trimmedOrNone(commune), trimmedOrNone(city)};
}

bool QuotationCustomerInfo::isEmpty() const {
    return !hasText(rut) && !hasText(businessName) && !hasText(giro) && !hasText(email) &&
           !hasText(phone) && !hasText(address) && !hasText(commune) && !hasText(city);
}

Json QuotationCustomerInfo::toApiJson() const {
    Json json = Json::object();
    if (isEmpty()) return json;
    const auto put = [&json](const char* key, const std::optional<QString>& value,
                             bool isRut = false) {
        // Whitespace-only values are skipped as well, so a phone of "  " yields no
        // "customer_phone" key.
        if (!hasText(value)) return;
        json[key] = toStd(isRut ? normalizeRut(*value) : value->trimmed());
    };
    put("customer_rut", rut, true);
    put("customer_name", businessName);
    put("customer_giro", giro);
    put("customer_email", email);
    put("customer_phone", phone);
    put("customer_address", address);
    put("customer_commune", commune);
    put("customer_city", city);
    return json;
}

}  // namespace tarvo
