/*
 * Reads recorded sales and quotations from server JSON and derives their display labels. Both
 * readers share the date and voucher helpers, but a sale's time is turned into local time while a
 * quotation's keeps the zone it was sent in. Missing numbers fall back to the id through idLabel,
 * and missing dates fall back to the clock's current time.
 */
#include "backend/sales_records.h"

#include "backend/payment_types.h"
#include "backend/record_fields.h"
#include "core/date_time.h"

namespace tarvo {

using namespace fields;

namespace {

std::optional<QDateTime> dateTimeAt(const Json& json, std::string_view key) {
    const auto text = optionalText(json, key);
    // A missing or null key gives none without parsing.
    return text ? parseIsoDateTime(*text) : std::nullopt;
}

std::optional<Json> voucherAt(const Json& json) {
    const Json& voucher = objectAt(json, "voucher");
    // The result is none for a missing or null "voucher"; otherwise it is a copy of what objectAt
    // read.
    if (!present(json, "voucher")) return std::nullopt;
    return voucher;
}

}  // namespace

Sale Sale::fromJson(const Json& json) {
    // These lists are only shape-checked; their contents are not kept.
    requireListOrNull(json, "items");
    requireListOrNull(json, "payments");
    Sale sale;
    sale.id = intAt(json, "id").value_or(0);
    sale.voucherNumber = optionalText(json, "voucher_number");
    sale.dteType = intAt(json, "dte_type");
    sale.dteFolio = optionalText(json, "dte_folio");
    sale.total = doubleAt(json, "total");
    sale.paymentMethod = textOr(json, "payment_method", QString());
    sale.voucherType = textOr(json, "voucher_type", QString());
    sale.status = textOr(json, "status", QString());
    if (auto created = dateTimeAt(json, "created_at")) sale.createdAt = created->toLocalTime();
    sale.voucher = voucherAt(json);
    return sale;
}

namespace {

// What the server gave to name a document: its id, or nothing at all (a success reply whose
// "data" is null); never "#0".
QString idLabel(std::int64_t id) {
    // Example: id 17 gives "#17"; 0 or a negative id gives "sin numero".
    return id > 0 ? QStringLiteral("#%1").arg(id) : QStringLiteral("sin numero");
}

}  // namespace

QString Sale::voucherNumberLabel() const {
    if (voucherNumber && !voucherNumber->isEmpty()) return *voucherNumber;
    return idLabel(id);
}

std::optional<QString> Sale::dteLabel() const {
    if (!dteFolio || dteFolio->isEmpty()) return std::nullopt;
    QString label = QStringLiteral("DTE %1 folio %2")
                        .arg(dteType ? QString::number(*dteType) : QString(), *dteFolio);
    while (label.contains(QStringLiteral("  ")))
        label.replace(QStringLiteral("  "), QStringLiteral(" "));
    return label;
}

QString Sale::createdAtLabel(const Clock& clock) const {
    // A record without a date shows the clock's current local time, formatted by shortLabel.
    return shortLabel(createdAt ? *createdAt : clock.nowLocal());
}

QString Sale::paymentMethodLabel() const {
    return paymentMethodLabelFromApi(paymentMethod);
}

QString Sale::voucherTypeLabel() const {
    return voucherTypeLabelFromApi(voucherType);
}

Quotation Quotation::fromJson(const Json& json) {
    requireObjectOrNull(json, "user");
    Quotation quotation;
    quotation.id = intAt(json, "id").value_or(0);
    // "quotation_number" wins when present and not null, else "number", else empty text, which
    // numberLabel turns into the id label.
    quotation.number = present(json, "quotation_number") ? textOr(json, "quotation_number", {})
                                                         : textOr(json, "number", QString());
    quotation.total = doubleAt(json, "total");
    quotation.status = textOr(json, "status", QStringLiteral("issued"));
    for (const Json& item : listAt(json, "items")) {
        // Items that are not objects are dropped.
        if (item.is_object()) quotation.items.push_back(item);
    }
    quotation.customerName = optionalText(json, "customer_name");
    quotation.createdAt = dateTimeAt(json, "created_at");
    quotation.voucher = voucherAt(json);
    return quotation;
}

QString Quotation::numberLabel() const {
    return number.isEmpty() ? idLabel(id) : number;
}

QString Quotation::createdAtLabel(const Clock& clock) const {
    return shortLabel(createdAt ? *createdAt : clock.nowLocal());
}

QString Quotation::customerLabel() const {
    // Blank means empty after trimming; the name itself is returned untrimmed.
    return customerName && !customerName->trimmed().isEmpty() ? *customerName
                                                              : QStringLiteral("Sin cliente");
}

}  // namespace tarvo
