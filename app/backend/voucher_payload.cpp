/*
 * Turns the loosely shaped voucher JSON from the server into a VoucherPayload ready for printing.
 * VoucherPayload::unwrap first finds the voucher inside the reply wrapper. fromJson then fills
 * each field through the voucher_reading helpers, which take the first usable value from an
 * ordered list of candidate keys, so missing or oddly typed keys give empty text, no number or a
 * default instead of an error. The document kind is guessed from the title and type text and
 * decides the printed title and isElectronic. The tax stamp is searched recursively by
 * parseCandidate across several locations, and its render type is normalized from a declared type
 * or inferred from the value.
 */
#include "backend/voucher_payload.h"

#include "core/value_helpers.h"

#include <QRegularExpression>
#include <QUrl>

namespace tarvo {

// Each name has the form "VoucherDocumentKind.<enumerator>"; a value outside the enumerators gives
// empty text.
QString toString(VoucherDocumentKind kind) {
    switch (kind) {
        case VoucherDocumentKind::receipt:
            return QStringLiteral("VoucherDocumentKind.receipt");
        case VoucherDocumentKind::ticket:
            return QStringLiteral("VoucherDocumentKind.ticket");
        case VoucherDocumentKind::invoice:
            return QStringLiteral("VoucherDocumentKind.invoice");
        case VoucherDocumentKind::quotation:
            return QStringLiteral("VoucherDocumentKind.quotation");
        case VoucherDocumentKind::cashClose:
            return QStringLiteral("VoucherDocumentKind.cashClose");
        case VoucherDocumentKind::unknown:
            return QStringLiteral("VoucherDocumentKind.unknown");
    }
    return {};
}

namespace voucher_reading {

namespace {
const Json& absent() {
    // Static, so the returned reference outlives the call; nested returns it whenever a key path
    // breaks.
    static const Json value;  // null: "not there"
    return value;
}
}  // namespace

const Json& asMap(const Json& value) {
    // A non-object gives a reference to the shared empty object, so lookups can chain without null
    // checks.
    return value.is_object() ? value : emptyObject();
}

Json asList(const Json& value) {
    // Arrays come back unchanged. An object becomes a list of its values in iteration order, so
    // {"a":1,"b":2} gives [1,2]. Any other kind gives an empty list.
    if (value.is_array()) return value;
    Json list = Json::array();
    if (value.is_object()) {
        for (const auto& [key, element] : value.items()) list.push_back(element);
    }
    return list;
}

// nested(r, {"dte","timbre"}) returns r.dte.timbre, or the null from absent() if r or r.dte is not
// an object or a key is missing. An empty key list returns map itself.
const Json& nested(const Json& map, std::initializer_list<std::string_view> keys) {
    const Json* current = &map;
    for (const std::string_view key : keys) {
        if (!current->is_object()) return absent();
        const Json* next = member(*current, key);
        if (next == nullptr) return absent();
        current = next;
    }
    return *current;
}

QString firstText(std::initializer_list<const Json*> values, const QString& fallback) {
    for (const Json* value : values) {
        // Objects, arrays and nulls never count as text; numbers and booleans pass through
        // textForm.
        if (value == nullptr || value->is_null() || value->is_object() || value->is_array())
            continue;
        const QString text = textForm(*value).trimmed();
        // Blank text and the literal word "null" in any case count as missing, so "NULL" falls
        // through to the next candidate.
        if (!text.isEmpty() && text.compare(QLatin1String("null"), Qt::CaseInsensitive) != 0)
            return text;
    }
    return fallback;
}

std::optional<double> firstNumber(std::initializer_list<const Json*> values) {
    for (const Json* value : values) {
        if (value == nullptr) continue;
        // Numbers are taken as they are. Strings are read with '.' as thousands separator and ','
        // as decimal mark: "$1.234,5" becomes "1234.5", which gives 1234.5, and "12.50" becomes
        // 1250.
        if (value->is_number()) return value->get<double>();
        if (!value->is_string()) continue;
        QString text = fromStd(value->get_ref<const std::string&>()).trimmed();
        text.remove(QLatin1Char('$'));
        text.remove(QLatin1Char('.'));
        text.replace(QLatin1Char(','), QLatin1Char('.'));
        // When asNullableDouble gives nothing for the cleaned text, the next candidate is tried.
        if (const auto number = asNullableDouble(Json(toStd(text)))) return number;
    }
    return std::nullopt;
}

QString datePart(const QString& text) {
    // Matches at the start either a four-digit year followed by month and day with dashes, or day,
    // month and year split by '/' or '-'. Unmatched text is returned whole, trimmed.
    static const QRegularExpression pattern(
        QStringLiteral("^(\\d{4}-\\d{1,2}-\\d{1,2}|\\d{1,2}[/-]\\d{1,2}[/-]\\d{2,4})"));
    const QString trimmed = text.trimmed();
    const auto match = pattern.match(trimmed);
    return match.hasMatch() ? match.captured(1) : trimmed;
}

QString timePart(const QString& text) {
    // Takes the first H:MM or HH:MM:SS that follows a 'T' or a blank, so "...T14:05:09" gives
    // "14:05:09". No match gives empty text.
    static const QRegularExpression pattern(
        QStringLiteral("(?:T|\\s)(\\d{1,2}:\\d{2}(?::\\d{2})?)"));
    const auto match = pattern.match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString contactLine(const QString& label, const QString& value) {
    // The label is escaped so its characters match literally. A value already starting "TEL:" in
    // any case is kept, trimmed; otherwise "555" becomes "TEL: 555" with the value untrimmed.
    const QRegularExpression labelled(
        QStringLiteral("^%1\\s*:").arg(QRegularExpression::escape(label)),
        QRegularExpression::CaseInsensitiveOption);
    const QString trimmed = value.trimmed();
    if (labelled.match(trimmed).hasMatch()) return trimmed;
    return label + QStringLiteral(": ") + value;
}

QString joinNonEmpty(const QStringList& texts) {
    QStringList kept;
    for (const QString& text : texts) {
        // Blank texts are dropped and the rest are trimmed and joined, so "A", " ", "B " gives "A
        // - B".
        if (!text.trimmed().isEmpty()) kept.append(text.trimmed());
    }
    return kept.join(QStringLiteral(" - "));
}

bool isHttpUrl(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

VoucherDocumentKind documentKind(const QString& titleText, const QString& typeText) {
    // 33 and 39 match only as whole numbers, so "133" or "390" do not count.
    static const QRegularExpression invoiceCode(QStringLiteral("(^|\\D)33(\\D|$)"));
    static const QRegularExpression ticketCode(QStringLiteral("(^|\\D)39(\\D|$)"));
    // The tests run in order and the first hit wins: "cierre", then quotation, invoice, ticket and
    // receipt. Title "Cotizacion" with type "39" gives quotation.
    const QString s = (titleText + QLatin1Char(' ') + typeText).toLower();
    if (s.contains(u"cierre")) return VoucherDocumentKind::cashClose;
    if (s.contains(u"cotiza") || s.contains(u"quotation")) return VoucherDocumentKind::quotation;
    if (s.contains(u"factura") || invoiceCode.match(s).hasMatch())
        return VoucherDocumentKind::invoice;
    if (s.contains(u"boleta") || ticketCode.match(s).hasMatch()) return VoucherDocumentKind::ticket;
    if (s.contains(u"comprobante") || s.contains(u"receipt")) return VoucherDocumentKind::receipt;
    return VoucherDocumentKind::unknown;
}

QString documentTitle(const QString& titleText, const QString& typeText, VoucherDocumentKind kind) {
    switch (kind) {
        case VoucherDocumentKind::receipt:
            return QStringLiteral("COMPROBANTE DE PAGO");
        case VoucherDocumentKind::ticket:
            return QStringLiteral("BOLETA ELECTRONICA");
        case VoucherDocumentKind::invoice:
            return QStringLiteral("FACTURA ELECTRONICA");
        case VoucherDocumentKind::quotation:
            return QStringLiteral("COTIZACION");
        case VoucherDocumentKind::cashClose:
            return QStringLiteral("CIERRE DE CAJA");
        case VoucherDocumentKind::unknown:
            break;
    }
    // For an unknown kind, the server's own title is uppercased, else the type text; if both are
    // empty the receipt title is used.
    if (!titleText.isEmpty()) return titleText.toUpper();
    if (!typeText.isEmpty()) return typeText.toUpper();
    return QStringLiteral("COMPROBANTE DE PAGO");
}

QString inferRenderType(const QString& value) {
    // An http(s) URL wins first. Leading whitespace is skipped before the prefixes are checked,
    // and anything unrecognized is treated as PDF417 text.
    if (isHttpUrl(value)) return QStringLiteral("image_url");
    qsizetype start = 0;
    while (start < value.size() && value.at(start).isSpace()) ++start;
    const QString v = value.mid(start).toLower();
    if (v.startsWith(u"data:image") || v.startsWith(u"<svg")) return QStringLiteral("image");
    // "<ted" at the start or "<ted " anywhere catches TED XML without an XML declaration.
    if (v.startsWith(u"<?xml") || v.startsWith(u"<ted") || v.contains(u"<ted "))
        return QStringLiteral("ted_xml");
    return QStringLiteral("pdf417_text");
}

QString normalizeRenderType(const QString& type, const QString& value) {
    QString t = type.trimmed().toLower();
    // Dashes become underscores before matching. "url" is checked first, so "image-url" maps to
    // image_url rather than image.
    t.replace(QLatin1Char('-'), QLatin1Char('_'));
    if (t.contains(u"url")) return QStringLiteral("image_url");
    if (t.contains(u"ted") || t.contains(u"xml")) return QStringLiteral("ted_xml");
    // "PDF-417" becomes "pdf_417": a declared PDF417 type wins over what the value looks like.
    if (t.contains(u"pdf417") || t.contains(u"pdf_417") || t.contains(u"text"))
        return QStringLiteral("pdf417_text");
    if (t.contains(u"image") || t.contains(u"base64")) return QStringLiteral("image");
    return inferRenderType(value);
}

}  // namespace voucher_reading

using namespace voucher_reading;

namespace {

// Gives the pointer form that the firstText and firstNumber candidate lists take; those lists skip
// null pointers.
const Json* at(const Json& map, std::string_view key) {
    return member(map, key);
}

bool isNonEmptyMap(const Json* value) {
    // Only a non-empty object counts, so "voucher":{} falls through to the other shapes in unwrap.
    return value != nullptr && value->is_object() && !value->empty();
}

// Declared ahead because firstStamp and parseCandidate call each other.
std::optional<DteTimbre> parseCandidate(const Json& candidate);

std::optional<DteTimbre> firstStamp(std::initializer_list<const Json*> values) {
    for (const Json* value : values) {
        if (value == nullptr) continue;
        // A candidate that parses but has a blank value counts as no stamp, and the next candidate
        // is tried.
        if (auto stamp = parseCandidate(*value); stamp && !stamp->value.trimmed().isEmpty())
            return stamp;
    }
    return std::nullopt;
}

std::optional<DteTimbre> parseCandidate(const Json& candidate) {
    if (candidate.is_array()) {
        // In an array, the first element that yields a non-blank stamp wins.
        for (const Json& element : candidate) {
            if (auto stamp = parseCandidate(element); stamp && !stamp->value.trimmed().isEmpty())
                return stamp;
        }
        return std::nullopt;
    }
    if (candidate.is_string()) {
        const QString value = fromStd(candidate.get_ref<const std::string&>()).trimmed();
        if (value.isEmpty()) return std::nullopt;
        // A bare string is itself the stamp value, and its render type is guessed from the
        // content.
        return DteTimbre{true, inferRenderType(value), value};
    }
    if (!candidate.is_object()) return std::nullopt;

    // Wrapper keys are searched first, so a nested "timbre" outranks this object's own value keys.
    if (auto inner = firstStamp({at(candidate, "timbre"), at(candidate, "artifact"),
                                 at(candidate, "artifacts"), at(candidate, "data")})) {
        return inner;
    }
    const QString declared =
        firstText({at(candidate, "render_type"), at(candidate, "timbre_render_type")});
    const QString value = firstText(
        {at(candidate, "value"), at(candidate, "timbre_url"), at(candidate, "image_url"),
         at(candidate, "url"), at(candidate, "image"), at(candidate, "base64"),
         at(candidate, "ted_xml"), at(candidate, "pdf417_text"), at(candidate, "content")});
    if (!value.isEmpty()) {
        // A declared render type is normalized against the value; with none declared, the type is
        // inferred from the value alone.
        const QString type =
            declared.isEmpty() ? inferRenderType(value) : normalizeRenderType(declared, value);
        return DteTimbre{true, type, value};
    }
    // As a last resort, any key whose lowercased name mentions timbre, pdf417, ted or barcode is
    // searched, e.g. "TimbreImage".
    for (const auto& [key, element] : candidate.items()) {
        const QString lower = fromStd(key).toLower();
        if (lower.contains(u"timbre") || lower.contains(u"pdf417") || lower.contains(u"ted") ||
            lower.contains(u"barcode")) {
            if (auto stamp = parseCandidate(element); stamp && !stamp->value.trimmed().isEmpty())
                return stamp;
        }
    }
    return std::nullopt;
}

std::vector<Json> mapsOf(const Json& list) {
    std::vector<Json> maps;
    for (const Json& element : list) {
        // Object elements are copied out; other kinds are dropped.
        if (element.is_object()) maps.push_back(element);
    }
    return maps;
}

VoucherItemPayload readItem(const Json& map) {
    // Name defaults to "Producto" and quantity text to "1"; prices stay unset when no candidate
    // parses.
    return {
        firstText({at(map, "name"), at(map, "product_name"), at(map, "description"),
                   at(map, "custom_name"), at(map, "item_name")},
                  QStringLiteral("Producto")),
        firstText({at(map, "quantity_label"), at(map, "quantity"), at(map, "qty")},
                  QStringLiteral("1")),
        firstNumber({at(map, "unit_price"), at(map, "price"), at(map, "unit_value")}),
        firstNumber({at(map, "line_total"), at(map, "total"), at(map, "value"), at(map, "amount")}),
    };
}

VoucherPaymentPayload readPayment(const Json& map) {
    // The first text is the display label, defaulting to "Pago"; the second is the raw method,
    // which may be empty.
    return {
        firstText({at(map, "method_label"), at(map, "label"), at(map, "name"),
                   at(map, "payment_method"), at(map, "method")},
                  QStringLiteral("Pago")),
        firstText({at(map, "method"), at(map, "payment_method")}),
        firstNumber({at(map, "amount"), at(map, "total")}),
        firstNumber({at(map, "amount_received"), at(map, "received")}),
        firstNumber({at(map, "change"), at(map, "change_amount")}),
    };
}

VoucherSummaryPayload readSummaryLine(const Json& map) {
    // An unreadable amount becomes 0 rather than unset.
    return {firstText({at(map, "label"), at(map, "name")}, QStringLiteral("Monto")),
            firstNumber({at(map, "value"), at(map, "amount")}).value_or(0)};
}

void appendIfValue(QStringList& lines, const QString& prefix, const QString& value) {
    if (!value.isEmpty()) lines.append(prefix + value);
}

}  // namespace

const Json& VoucherPayload::unwrap(const Json& json) {
    // Order: a non-empty top-level "voucher", then data.voucher, then "data" itself when it has
    // "document" or "items", else json unchanged. The result refers into json.
    const Json* voucher = at(json, "voucher");
    if (isNonEmptyMap(voucher)) return *voucher;
    const Json* data = at(json, "data");
    if (data != nullptr && data->is_object()) {
        const Json* innerVoucher = at(*data, "voucher");
        if (isNonEmptyMap(innerVoucher)) return *innerVoucher;
        if (data->contains("document") || data->contains("items")) return *data;
    }
    return json;
}

DteTimbre DteTimbre::fromVoucher(const Json& voucher) {
    const Json& r = VoucherPayload::unwrap(voucher);
    // Lookup order is dte.timbre, dte.artifacts, dte_response.timbre, dte_response.artifacts, then
    // the top-level keys. The first non-blank stamp wins; with none found, a default-constructed
    // DteTimbre is returned.
    const auto stamp = firstStamp({&nested(r, {"dte", "timbre"}), &nested(r, {"dte", "artifacts"}),
                                   &nested(r, {"dte_response", "timbre"}),
                                   &nested(r, {"dte_response", "artifacts"}), at(r, "timbre"),
                                   at(r, "artifacts")});
    return stamp ? *stamp : DteTimbre{};
}

bool VoucherPayload::isElectronic() const {
    // A folio or a PDF URL also marks the voucher electronic, whatever its kind.
    return kind == VoucherDocumentKind::ticket || kind == VoucherDocumentKind::invoice ||
           !folio.isEmpty() || !pdfUrl.isEmpty();
}

VoucherPayload VoucherPayload::fromJson(const Json& json) {
    // asMap turns a non-object reply into the empty object, and each section below is an empty
    // object when missing or mistyped.
    const Json& r = unwrap(asMap(json));
    const Json& document = asMap(nested(r, {"document"}));
    const Json& issuer = asMap(nested(r, {"issuer"}));
    const Json& totals = asMap(nested(r, {"totals"}));
    const Json& payment = asMap(nested(r, {"payment"}));
    const Json& meta = asMap(nested(r, {"meta"}));
    const Json& dte = asMap(nested(r, {"dte"}));
    const Json& footer = asMap(nested(r, {"footer"}));

    // Receiver keys missing from "customer" are taken from the top-level "customer_*" keys; a key
    // present in "customer" (even null) wins.
    Json customer = asMap(nested(r, {"customer"}));
    for (const char* key : {"rut", "name", "giro", "address", "commune", "city", "email"}) {
        if (customer.contains(key)) continue;
        // Example: with no "rut" key in "customer", a top-level "customer_rut" fills it.
        if (const Json* value = at(r, std::string("customer_") + key)) customer[key] = *value;
    }

    VoucherPayload p;
    const QString typeText =
        firstText({at(document, "type"), at(document, "document_type"), at(r, "voucher_type"),
                   at(r, "document_type"), at(dte, "type"), at(dte, "document_type")});
    const QString titleText =
        firstText({at(document, "title"), at(document, "name"), at(r, "title")});
    p.kind = documentKind(titleText, typeText);
    p.title = documentTitle(titleText, typeText, p.kind);

    p.folio = firstText({at(dte, "folio"), at(document, "folio")});
    // The folio is wrapped as Json so it can sit in the number candidates after the document keys
    // and before the top-level ones; an empty folio is skipped.
    const Json folioJson = toStd(p.folio);
    p.number =
        firstText({at(document, "number"), at(document, "voucher_number"), at(document, "folio"),
                   &folioJson, at(r, "number"), at(r, "voucher_number")});

    // Items may be an array or an object whose values are the item objects.
    for (const Json& map : mapsOf(asList(nested(r, {"items"})))) p.items.push_back(readItem(map));

    // payment.payments is used when it is non-empty; otherwise the top-level "payments" list is
    // read.
    const Json ownPayments = asList(nested(payment, {"payments"}));
    for (const Json& map :
         mapsOf(ownPayments.empty() ? asList(nested(r, {"payments"})) : ownPayments))
        p.payments.push_back(readPayment(map));

    // The first present of cash_close, cash_register_close and summary is used; if it is not an
    // object, no lines are read.
    const Json* summary = present(r, "cash_close");
    if (summary == nullptr) summary = present(r, "cash_register_close");
    if (summary == nullptr) summary = present(r, "summary");
    for (const Json& map :
         mapsOf(asList(nested(summary ? asMap(*summary) : emptyObject(), {"lines"}))))
        p.summaryLines.push_back(readSummaryLine(map));

    p.issuerAddress = firstText({at(issuer, "address_line"), at(issuer, "address")});
    // Commune and city are joined as "X - Y", or either one alone, or left empty.
    p.issuerLocation =
        joinNonEmpty({firstText({at(issuer, "commune")}), firstText({at(issuer, "city")})});
    const QString phone = firstText({at(issuer, "phone")});
    const QString email = firstText({at(issuer, "email")});
    if (!phone.isEmpty()) p.issuerContacts.append(contactLine(QStringLiteral("TEL"), phone));
    if (!email.isEmpty()) p.issuerContacts.append(contactLine(QStringLiteral("EMAIL"), email));
    // Website and Instagram are appended as given, without a label.
    for (const QString& contact :
         {firstText({at(issuer, "website")}), firstText({at(issuer, "instagram")})}) {
        if (!contact.isEmpty()) p.issuerContacts.append(contact);
    }
    p.issuerRut = firstText({at(issuer, "rut"), at(issuer, "tax_id")});
    p.issuerName =
        firstText({at(issuer, "name"), at(issuer, "business_name"), at(issuer, "legal_name")});
    p.issuerSubtitle = firstText({at(issuer, "subtitle")});
    p.issuerGiro = firstText({at(issuer, "giro"), at(issuer, "activity")});

    appendIfValue(p.receiverLines, QStringLiteral("R.U.T. receptor: "),
                  firstText({at(customer, "rut")}));
    appendIfValue(p.receiverLines, QStringLiteral("Receptor: "),
                  firstText({at(customer, "name"), at(customer, "business_name")}));
    appendIfValue(p.receiverLines, QStringLiteral("Giro: "), firstText({at(customer, "giro")}));
    appendIfValue(p.receiverLines, QStringLiteral("Direccion: "),
                  firstText({at(customer, "address")}));
    appendIfValue(p.receiverLines, QStringLiteral("Comuna: "),
                  firstText({at(customer, "commune")}));
    appendIfValue(p.receiverLines, QStringLiteral("Ciudad: "), firstText({at(customer, "city")}));
    appendIfValue(p.receiverLines, QStringLiteral("Email: "), firstText({at(customer, "email")}));

    // This timestamp text is only a fallback: explicit meta or document date and time win,
    // otherwise both are cut from it with datePart and timePart.
    const QString stampText =
        firstText({at(meta, "datetime_human"), at(meta, "issued_at_human"), at(meta, "issued_at"),
                   at(meta, "created_at"), at(r, "created_at")});
    const QString date = firstText(
        {at(meta, "date"), at(meta, "issued_date"), at(document, "date")}, datePart(stampText));
    const QString time = firstText({at(meta, "time"), at(document, "time")}, timePart(stampText));
    // With no date anywhere, issueDateLine stays empty.
    if (!date.isEmpty()) p.issueDateLine = QStringLiteral("FECHA DE EMISION: ") + date;

    appendIfValue(p.metaLines, QStringLiteral("HORA: "), time);
    appendIfValue(p.metaLines, QStringLiteral("CAJERO: "),
                  firstText({at(meta, "cashier_name"), at(meta, "cashier")}));
    appendIfValue(p.metaLines, QStringLiteral("CAJA: "),
                  firstText({at(meta, "register_name"), at(meta, "cash_register")}));
    appendIfValue(p.metaLines, QStringLiteral("SUCURSAL: "),
                  firstText({at(meta, "branch_name"), at(meta, "warehouse_name")}));

    p.paymentMethodLabel =
        firstText({at(payment, "method_label"), at(payment, "payment_method_label"),
                   at(payment, "method"), at(r, "payment_method_label"), at(r, "payment_method")});

    // Each amount stays unset, not 0, when none of its candidates parse.
    p.subtotal = firstNumber({at(totals, "subtotal"), at(totals, "sub_total"), at(r, "subtotal")});
    p.net = firstNumber(
        {at(totals, "net"), at(totals, "neto"), at(totals, "net_amount"), at(r, "net")});
    p.tax = firstNumber(
        {at(totals, "tax"), at(totals, "iva"), at(totals, "tax_amount"), at(r, "tax_amount")});
    p.discount = firstNumber(
        {at(totals, "discount"), at(totals, "discount_amount"), at(r, "discount_amount")});
    p.total = firstNumber({at(totals, "total"), at(r, "total")});
    p.tip = firstNumber({at(totals, "tip"), at(totals, "tip_amount"), at(r, "tip_amount")});
    p.paymentTotal = firstNumber(
        {at(totals, "payment_total"), at(totals, "total_to_pay"), at(payment, "total")});
    p.amountReceived = firstNumber(
        {at(payment, "amount_received"), at(payment, "received"), at(r, "amount_paid")});
    p.change =
        firstNumber({at(payment, "change"), at(payment, "change_amount"), at(r, "change_amount")});

    // Falls back to "Muchas gracias por su compra" when the footer gives no message.
    p.thanksMessage = firstText({at(footer, "thanks_message"), at(footer, "message")},
                                QStringLiteral("Muchas gracias por su compra"));
    p.verificationText = firstText({at(footer, "verification_text")});
    p.verificationUrl = firstText({at(footer, "verification_url"), at(dte, "verification_url")});
    p.pdfUrl = firstText({at(dte, "pdf_url"), at(r, "dte_pdf_url"), at(document, "pdf_url")});
    // r goes through unwrap again inside fromVoucher before the stamp locations are searched.
    p.timbre = DteTimbre::fromVoucher(r);
    return p;
}

}  // namespace tarvo
