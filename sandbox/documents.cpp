/*
 * Turns the sandbox's database rows into the JSON the API returns, and writes new sales and
 * quotations. Reads go through small loaders (loadSale, loadQuotation, figuresOf) that fill plain
 * structs, and the JSON builders compose those with settings, items and payments. Writers
 * (recordSale, recordQuotation) take a number from the per-account series, insert the header row,
 * then its lines and payments, move stock, and finally map the client UUID to the new id so a
 * repeated submission can find it. A sale's voucher may write back its stamp time the first time
 * it is shown after its delay, so even building JSON can change the database.
 */
#include "sandbox/documents.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <algorithm>
#include <array>
#include <cmath>

namespace tarvo::sandbox {

namespace {

// The setting keys settingsObject always returns, in this order; "iva_rate" has no row of its own
// and is filled from "tax_rate".
constexpr std::array<const char*, 8> kSettingKeys{
    "tax_rate", "voucher_enabled_types", "sellora_enabled", "quotations_enabled", "pos_title",
    "show_iva", "product_display_mode",  "iva_rate"};

// Stored values are JSON when they parse and raw text otherwise: "19" becomes the number 19, a
// quoted "\"x\"" becomes the string x, and unparsable text such as Mi tienda is kept as that
// string.
Json storedValue(const std::string& text) {
    Json value = Json::parse(text, nullptr, false);
    return value.is_discarded() ? Json(text) : value;
}

// Builds one object from a two-column key/value query; a key seen twice keeps the value of the
// later row.
Json keyValues(Database& db, std::string_view sql) {
    Json object = Json::object();
    auto rows = db.query(sql);
    while (rows.step()) object[rows.text(0)] = storedValue(rows.text(1));
    return object;
}

// Missing keys and values that are not strings both give an empty string, so callers never have to
// check for null.
std::string textOf(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

// Left-pads with zeros up to the width and never truncates: (42, 6) gives "000042", and a
// seven-digit number stays seven digits.
std::string padded(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    }
    return text;
}

// Increments first and reads second, so the returned value is the one this call claimed: a series
// at 41 becomes 42 and 42 is returned. When the series has no row, the update changes nothing and
// the read falls back to 1.
std::int64_t nextNumber(Database& db, std::int64_t accountId, const std::string& series) {
    db.run("UPDATE sequences SET value = value + 1 WHERE account_id = ? AND name = ?", accountId,
           series);
    return db
        .scalarInteger("SELECT value FROM sequences WHERE account_id = ? AND name = ?", accountId,
                       series)
        .value_or(1);
}

// Zero means the voucher type has no DTE type; recordSale and saleVoucher use that zero or absent
// value to skip the folio and the stamp.
int dteTypeOf(const std::string& voucherType) {
    if (voucherType == "boleta") return 39;
    if (voucherType == "factura") return 33;
    return 0;
}

// Any type other than the two electronic ones gets the generic title.
std::string documentTitle(const std::string& voucherType) {
    if (voucherType == "boleta") return "BOLETA ELECTRONICA";
    if (voucherType == "factura") return "FACTURA ELECTRONICA";
    return "COMPROBANTE DE PAGO";
}

// ASCII for the stamp text: SII readers take Latin-1 at most, and a plain text keeps the symbol
// small. Common Spanish letters lose their accents; anything else becomes a blank.
std::string asciiFold(const std::string& text, std::size_t maxLength) {
    // Each entry pairs the UTF-8 byte sequence of one accented letter with its plain ASCII letter;
    // a match is tried at every non-ASCII position.
    static const std::array<std::pair<std::string_view, char>, 14> folds{{{"á", 'a'},
                                                                          {"é", 'e'},
                                                                          {"í", 'i'},
                                                                          {"ó", 'o'},
                                                                          {"ú", 'u'},
                                                                          {"ñ", 'n'},
                                                                          {"ü", 'u'},
                                                                          {"Á", 'A'},
                                                                          {"É", 'E'},
                                                                          {"Í", 'I'},
                                                                          {"Ó", 'O'},
                                                                          {"Ú", 'U'},
                                                                          {"Ñ", 'N'},
                                                                          {"Ü", 'U'}}};
    std::string out;
    // maxLength limits output characters, not input bytes; a two-byte accented letter adds one
    // character to the output.
    for (std::size_t i = 0; i < text.size() && out.size() < maxLength;) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // ASCII bytes, including control characters and XML specials, pass unchanged; escaping is
        // left to xmlEscaped.
        if (byte < 0x80) {
            out += static_cast<char>(byte);
            ++i;
            continue;
        }
        bool folded = false;
        // Compares the input at position i with each folded sequence; compare stops at the end of
        // the text, so a truncated sequence at the end does not match.
        for (const auto& [from, to] : folds) {
            if (text.compare(i, from.size(), from) == 0) {
                out += to;
                i += from.size();
                folded = true;
                break;
            }
        }
        if (folded) continue;
        // Any other multi-byte character becomes one blank: the lead byte is consumed here and the
        // continuation bytes (top bits 10) are skipped by the loop below, so a three-byte symbol
        // gives exactly one space.
        out += ' ';
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return out;
}

// Escapes the five XML special characters byte by byte; bytes of multi-byte UTF-8 characters never
// equal these, so they pass through whole.
std::string xmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Returns the Base64 text of the SHA-512 digest of the input. The digest is 64 bytes, so the text
// is 88 characters ending in "==", and tedXml's cut to 86 characters plus "==" reproduces that
// length.
std::string pseudoSignature(const std::string& text) {
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Sha512)
        .toBase64()
        .toStdString();
}

// Drops dots and blanks only; the hyphen and check digit stay, so a dotted RUT keeps its digits in
// the same order.
std::string rutWithoutDots(const std::string& rut) {
    std::string out;
    for (char c : rut) {
        if (c != '.' && c != ' ') out += c;
    }
    return out;
}

// Absent, empty, unparsable or non-object text all become JSON null, so callers only need
// is_object() to know whether a customer exists.
Json customerFromText(const std::optional<std::string>& stored) {
    if (!stored || stored->empty()) return nullptr;
    Json value = Json::parse(*stored, nullptr, false);
    return value.is_object() ? value : Json(nullptr);
}

// Money totals of a list of document lines; net and tax are derived at the end so that net plus
// tax always equals total.
struct LineTotals {
    double subtotal = 0;
    double discount = 0;
    double total = 0;
    double net = 0;
    double tax = 0;
};

// Sums each line separately and converts to net only once at the end: with one line of 2 × 1190 at
// 19%, gross and total are 2380, the exact net is 2380 / 1.19 = 2000, and tax is 380.
LineTotals totalsOf(const std::vector<DocumentLine>& lines) {
    LineTotals totals;
    double netExact = 0;
    for (const auto& line : lines) {
        // Gross is price times quantity before the line discount; the discount total is the
        // difference between gross and the line total.
        const double gross = roundPesos(line.unitPrice * line.quantity);
        const double amount = lineTotal(line);
        totals.subtotal += gross;
        totals.discount += gross - amount;
        totals.total += amount;
        // A line with a tax rate of zero or less counts entirely as net.
        netExact += line.taxRate > 0 ? amount / (1.0 + line.taxRate / 100.0) : amount;
    }
    // Only the summed net is rounded, and tax is taken as the remainder, so rounding never makes
    // net and tax disagree with the total.
    totals.net = roundPesos(netExact);
    totals.tax = totals.total - totals.net;
    return totals;
}

// Builds one line of a sale or quotation from a documentItems row; the column order here must
// match the SELECT in documentItems.
Json itemJson(const Statement& row) {
    // Columns: id, product_id, name, quantity, is_weighted, unit_price, tax_rate, discount,
    // line_total.
    const bool weighted = row.integer(4) != 0;
    const double quantity = row.real(3);
    Json item = Json::object();
    item["id"] = row.integer(0);
    item["product_id"] = row.isNull(1) ? Json(nullptr) : Json(row.integer(1));
    item["name"] = row.text(2);
    item["product_name"] = row.text(2);
    item["quantity"] = quantity;
    // Weighted quantities get a " kg" suffix after quantityText has formatted them.
    item["quantity_label"] = quantityText(quantity, weighted) + (weighted ? " kg" : "");
    item["is_weighted"] = weighted;
    item["unit_price"] = money(row.real(5));
    item["price"] = money(row.real(5));
    item["tax_rate"] = row.real(6);
    item["discount"] = money(row.real(7));
    item["line_total"] = money(row.real(8));
    return item;
}

// Every issuer field is present in the result; settings that are missing or not strings give empty
// strings.
Json issuerObject(const Json& voucherSettings) {
    Json issuer = Json::object();
    issuer["name"] = textOf(voucherSettings, "title");
    issuer["legal_name"] = textOf(voucherSettings, "legal_name");
    issuer["subtitle"] = textOf(voucherSettings, "subtitle");
    issuer["rut"] = textOf(voucherSettings, "rut");
    issuer["giro"] = textOf(voucherSettings, "giro");
    issuer["address"] = textOf(voucherSettings, "address");
    issuer["commune"] = textOf(voucherSettings, "commune");
    issuer["city"] = textOf(voucherSettings, "city");
    issuer["phone"] = textOf(voucherSettings, "phone");
    issuer["email"] = textOf(voucherSettings, "email");
    issuer["website"] = textOf(voucherSettings, "website");
    issuer["instagram"] = textOf(voucherSettings, "instagram");
    return issuer;
}

// Date and time appear both combined and separate; register_name is added only when the document
// belongs to a cash session.
Json metaObject(std::int64_t createdMs, const std::string& cashier,
                const std::optional<std::int64_t>& session, const std::string& branch) {
    Json meta = Json::object();
    meta["datetime_human"] = humanDate(createdMs) + " " + humanTime(createdMs);
    meta["date"] = humanDate(createdMs);
    meta["time"] = humanTime(createdMs);
    meta["issued_at"] = isoTime(createdMs);
    meta["cashier_name"] = cashier;
    if (session) meta["register_name"] = "Caja " + std::to_string(*session);
    meta["branch_name"] = branch;
    return meta;
}

// A user id with no row still gets a cashier name, so the voucher always has one.
std::string userName(Database& db, std::int64_t userId) {
    auto row = db.query("SELECT name FROM users WHERE id = ?", userId);
    return row.step() ? row.text(0) : std::string("Cajero");
}

// The SQL must have nine placeholders in the order bound here (document id, product, name,
// quantity, weighted, price, tax rate, discount, line total); the line total is recomputed rather
// than read from the draft.
void insertLines(Database& db, std::string_view sql, std::int64_t documentId,
                 const std::vector<DocumentLine>& lines) {
    for (const auto& line : lines) {
        db.run(sql, documentId, line.productId, line.name, line.quantity, line.weighted,
               line.unitPrice, line.taxRate, line.discount, lineTotal(line));
    }
}

}  // namespace

// ---- settings ------------------------------------------------------------------------------

Json settingsObject(Database& db) {
    // Every listed key appears in the result, with null for keys that have no row.
    const Json stored = keyValues(db, "SELECT key, value FROM settings");
    Json settings = Json::object();
    for (const char* key : kSettingKeys) {
        // "iva_rate" mirrors the stored tax_rate and falls back to 19 when tax_rate has no row.
        if (std::string_view(key) == "iva_rate") {
            settings[key] = stored.value("tax_rate", Json(19));
        } else {
            settings[key] = stored.contains(key) ? stored[key] : Json(nullptr);
        }
    }
    return settings;
}

Json voucherSettingsObject(Database& db) {
    return keyValues(db, "SELECT key, value FROM voucher_settings");
}

// Only the three known types are kept, in their listed order, with duplicates and non-strings
// dropped: ["factura", "x", "factura"] gives ["factura"].
std::vector<std::string> enabledVoucherTypes(Database& db) {
    std::vector<std::string> types;
    const Json settings = settingsObject(db);
    const Json& listed = settings["voucher_enabled_types"];
    if (listed.is_array()) {
        for (const auto& type : listed) {
            if (!type.is_string()) continue;
            const auto text = type.get<std::string>();
            if ((text == "comprobante" || text == "boleta" || text == "factura") &&
                std::find(types.begin(), types.end(), text) == types.end()) {
                types.push_back(text);
            }
        }
    }
    // An empty, missing or wholly invalid list enables all three types.
    if (types.empty()) types = {"comprobante", "boleta", "factura"};
    return types;
}

// Prices count as including IVA unless show_iva is the string "excluded" in any letter case; a
// missing or non-string value means included.
bool pricesIncludeIva(Database& db) {
    const Json settings = settingsObject(db);
    const Json& show = settings["show_iva"];
    if (!show.is_string()) return true;
    std::string lower = show.get<std::string>();
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower != "excluded";
}

// Falls back to 19 when tax_rate is missing or readNumber cannot read it as a number.
double defaultTaxRate(Database& db) {
    const Json settings = settingsObject(db);
    return readNumber(settings["tax_rate"]).value_or(19.0);
}

// Prefers the main warehouse and then the lowest id; with no warehouses at all it returns 1.
std::int64_t mainWarehouseId(Database& db) {
    return db.scalarInteger("SELECT id FROM warehouses ORDER BY is_main DESC, id LIMIT 1")
        .value_or(1);
}

bool warehouseExists(Database& db, std::int64_t id) {
    return db.scalarInteger("SELECT 1 FROM warehouses WHERE id = ?", id).has_value();
}

// A missing warehouse still gets a name, so vouchers and sessions always show one.
std::string warehouseName(Database& db, std::int64_t id) {
    auto row = db.query("SELECT name FROM warehouses WHERE id = ?", id);
    return row.step() ? row.text(0) : std::string("Casa Matriz");
}

// The payment method codes in a fixed order; figuresOf adds any code not handled by name to the
// "other" total.
const std::vector<std::string>& paymentMethodCodes() {
    static const std::vector<std::string> codes{"efectivo", "tarjeta_debito", "tarjeta_credito",
                                                "transferencia", "otro"};
    return codes;
}

// Unknown codes come back unchanged as their own label.
std::string paymentMethodLabel(const std::string& code) {
    if (code == "efectivo") return "Efectivo";
    if (code == "tarjeta_debito") return "Debito";
    if (code == "tarjeta_credito") return "Credito";
    if (code == "transferencia") return "Transferencia";
    if (code == "otro") return "Otro";
    return code;
}

// Every type except boleta and factura is labelled as a plain receipt.
std::string voucherTypeLabel(const std::string& code) {
    if (code == "boleta") return "Boleta";
    if (code == "factura") return "Factura";
    return "Comprobante";
}

// ---- client UUIDs --------------------------------------------------------------------------

std::optional<ClientDocument> findClientDocument(Database& db, std::int64_t accountId,
                                                 const std::string& clientUuid) {
    // A client UUID is unique per account, so at most one document can match and a single step is
    // enough.
    auto row = db.query(
        "SELECT kind, document_id FROM client_documents WHERE account_id = ? AND client_uuid = ?",
        accountId, clientUuid);
    if (!row.step()) return std::nullopt;
    return ClientDocument{row.text(0), row.integer(1)};
}

void rememberClientDocument(Database& db, std::int64_t accountId, const std::string& clientUuid,
                            const std::string& kind, std::int64_t id) {
    // Records which document a client UUID produced, with the kind that repeatedDocument later
    // compares.
    db.run(
        "INSERT INTO client_documents (account_id, client_uuid, kind, document_id, created_ms) "
        "VALUES (?, ?, ?, ?, ?)",
        accountId, clientUuid, kind, id, nowMs());
}

// Returns the id of the document a UUID already produced, so a resent request returns it instead
// of creating another. The same UUID used for a different kind of document is reported through the
// validator as already taken.
std::optional<std::int64_t> repeatedDocument(Database& db, std::int64_t accountId,
                                             const std::string& clientUuid,
                                             const std::string& kind) {
    const auto existing = findClientDocument(db, accountId, clientUuid);
    if (!existing) return std::nullopt;
    if (existing->kind != kind) {
        Validator validator;
        validator.add("client_uuid", "The client uuid has already been taken.");
        validator.check();
    }
    return existing->id;
}

// ---- sales ---------------------------------------------------------------------------------

double lineTotal(const DocumentLine& line) {
    // Discount is a fixed amount per line, not a rate: 3 × 1000 with a discount of 500 gives 2500.
    return roundPesos(line.unitPrice * line.quantity - line.discount);
}

// Writes a sale with its items, payments, stock moves and UUID mapping, and returns the new sale
// id. It runs several statements and does not open a transaction itself, so grouping them is up to
// the caller.
std::int64_t recordSale(Database& db, const SaleDraft& draft) {
    const LineTotals totals = totalsOf(draft.lines);
    // The tip is due on top of the line totals and is kept apart from them in the stored totals.
    const double due = totals.total + draft.tip;

    std::vector<PaymentPart> payments = draft.payments;
    // With no payment parts the whole amount due is one payment in the draft's method: due 10000
    // with amountPaid 15000 gives applied 10000, received 15000 and change 5000; amountPaid 0
    // means exactly the amount due was received.
    if (payments.empty()) {
        const double received = draft.amountPaid > 0 ? draft.amountPaid : due;
        payments.push_back({draft.paymentMethod, due, received});
    }
    // What is paid beyond the amount due is change, handed back from the cash drawer.
    double paid = 0;
    for (const auto& payment : payments) paid += payment.amount;
    // The overpayment is taken back only from cash parts: one cash part of 12000 against 10000 due
    // leaves overpaid at 2000, which the loop below removes from that part.
    double overpaid = std::max(0.0, paid - due);

    const int dteType = dteTypeOf(draft.voucherType);
    const std::int64_t number = nextNumber(db, draft.accountId, draft.voucherType);
    // Electronic types use the bare sequence number, which is also stored as the folio; other
    // types get "C-" and six digits, such as C-000042.
    const std::string voucherNumber = dteType ? std::to_string(number) : "C-" + padded(number, 6);
    const std::optional<std::string> folio =
        dteType ? std::optional<std::string>(voucherNumber) : std::nullopt;
    const std::optional<int> dte = dteType ? std::optional<int>(dteType) : std::nullopt;
    // A sale made with no open session in its warehouse is stored with a null cash session and so
    // stays out of every session's figures.
    const auto session = openCashSessionId(db, draft.accountId, draft.warehouseId);
    const std::int64_t created = nowMs();

    double changeTotal = 0;
    std::vector<std::tuple<std::string, double, double, double>> stored;
    for (const auto& payment : payments) {
        double applied = payment.amount;
        // Received is never less than the part's amount, so a part with no received amount counts
        // as exactly paid.
        double received = std::max(payment.amountReceived, payment.amount);
        // In the cash example the applied amount drops from 12000 to 10000 and overpaid to 0; card
        // and transfer parts keep their full amount.
        if (payment.method == "efectivo" && overpaid > 0) {
            const double reduction = std::min(overpaid, applied);
            applied -= reduction;
            overpaid -= reduction;
        }
        // Change is what was received beyond what was applied: 12000 − 10000 = 2000 for that cash
        // part.
        const double change = std::max(0.0, received - applied);
        changeTotal += change;
        stored.emplace_back(payment.method, applied, received, change);
    }

    double amountPaid = draft.amountPaid;
    // With no overall amount paid, the stored amount paid is the sum of what each part received.
    if (amountPaid <= 0) {
        for (const auto& entry : stored) amountPaid += std::get<2>(entry);
    }

    // Status is fixed as 'completada'; the customer is stored as JSON text only when it is an
    // object, otherwise as null.
    db.run(
        "INSERT INTO sales (account_id, client_uuid, source, voucher_type, voucher_number, "
        "dte_type, dte_folio, status, warehouse_id, cash_session_id, dining_table_id, order_id, "
        "user_id, payment_method, amount_paid, change_amount, subtotal, net, tax, discount, tip, "
        "total, customer, split_mode, created_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, 'completada', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
        "?, ?)",
        draft.accountId, draft.clientUuid, draft.source, draft.voucherType, voucherNumber, dte,
        folio, draft.warehouseId, session, draft.tableId, draft.orderId, draft.userId,
        draft.paymentMethod, amountPaid, changeTotal, totals.subtotal, totals.net, totals.tax,
        totals.discount, draft.tip, totals.total,
        draft.customer.is_object() ? std::optional<std::string>(draft.customer.dump())
                                   : std::nullopt,
        draft.splitMode, created);
    // Read straight after the insert on the same connection, before the other inserts change the
    // last inserted row id.
    const std::int64_t saleId = db.lastInsertId();

    insertLines(db,
                "INSERT INTO sale_items (sale_id, product_id, name, quantity, is_weighted, "
                "unit_price, tax_rate, discount, line_total) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                saleId, draft.lines);
    for (const auto& [method, applied, received, change] : stored) {
        db.run(
            "INSERT INTO sale_payments (sale_id, method, amount, amount_received, change_amount) "
            "VALUES (?, ?, ?, ?, ?)",
            saleId, method, applied, received, change);
    }
    for (const auto& line : draft.lines) {
        // Stock is taken from the sale's warehouse only for lines tied to a product; free-text
        // lines leave stock untouched.
        if (line.productId) changeStock(db, *line.productId, draft.warehouseId, -line.quantity);
    }
    // Sales from the "mesa" source are remembered as kind "checkout", all others as "sale", so a
    // UUID used for one kind cannot be reused for the other.
    rememberClientDocument(db, draft.accountId, draft.clientUuid,
                           draft.source == "mesa" ? "checkout" : "sale", saleId);
    return saleId;
}

// Checks that the sale exists and belongs to the account; loadSale reads by id alone.
void requireSale(Database& db, std::int64_t accountId, std::int64_t saleId) {
    if (!db.scalarInteger("SELECT 1 FROM sales WHERE id = ? AND account_id = ?", saleId,
                          accountId)) {
        throw HttpError(404, "Venta no encontrada.");
    }
}

namespace {

// One sales row as read by loadSale; optional fields mirror nullable columns.
struct SaleRow {
    std::int64_t id = 0;
    std::string clientUuid, source, voucherType, voucherNumber, status, paymentMethod;
    std::optional<std::int64_t> dteType, stampedMs, session, tableId;
    std::optional<std::string> folio, splitMode;
    std::int64_t warehouseId = 1, userId = 0, createdMs = 0;
    double amountPaid = 0, change = 0, subtotal = 0, net = 0, tax = 0, discount = 0, tip = 0,
           total = 0;
    Json customer;
};

// Reads the sale by id alone; a missing row is reported as a 404. Column indexes below must follow
// the SELECT list in order.
SaleRow loadSale(Database& db, std::int64_t saleId) {
    auto row = db.query(
        "SELECT id, client_uuid, source, voucher_type, voucher_number, status, payment_method, "
        "dte_type, stamped_ms, cash_session_id, dining_table_id, dte_folio, split_mode, "
        "warehouse_id, user_id, created_ms, amount_paid, change_amount, subtotal, net, tax, "
        "discount, tip, total, customer FROM sales WHERE id = ?",
        saleId);
    if (!row.step()) throw HttpError(404, "Venta no encontrada.");
    SaleRow sale;
    sale.id = row.integer(0);
    sale.clientUuid = row.text(1);
    sale.source = row.text(2);
    sale.voucherType = row.text(3);
    sale.voucherNumber = row.text(4);
    sale.status = row.text(5);
    sale.paymentMethod = row.text(6);
    sale.dteType = row.optionalInteger(7);
    sale.stampedMs = row.optionalInteger(8);
    sale.session = row.optionalInteger(9);
    sale.tableId = row.optionalInteger(10);
    sale.folio = row.optionalText(11);
    sale.splitMode = row.optionalText(12);
    sale.warehouseId = row.integer(13);
    sale.userId = row.integer(14);
    sale.createdMs = row.integer(15);
    sale.amountPaid = row.real(16);
    sale.change = row.real(17);
    sale.subtotal = row.real(18);
    sale.net = row.real(19);
    sale.tax = row.real(20);
    sale.discount = row.real(21);
    sale.tip = row.real(22);
    sale.total = row.real(23);
    sale.customer = customerFromText(row.optionalText(24));
    return sale;
}

// The lines of a sale or a quotation; table and column are our own literals.
Json documentItems(Database& db, const char* table, const char* documentColumn, std::int64_t id) {
    Json items = Json::array();
    // Table and column are concatenated into the SQL text, so only fixed names such as those
    // passed by saleItems and quotationItems may be given; the id is bound.
    auto rows =
        db.query(std::string("SELECT id, product_id, name, quantity, is_weighted, unit_price, "
                             "tax_rate, discount, line_total FROM ") +
                     table + " WHERE " + documentColumn + " = ? ORDER BY id",
                 id);
    while (rows.step()) items.push_back(itemJson(rows));
    return items;
}

Json saleItems(Database& db, std::int64_t saleId) {
    return documentItems(db, "sale_items", "sale_id", saleId);
}

Json salePayments(Database& db, std::int64_t saleId) {
    Json payments = Json::array();
    // Payments come back in insertion order, which is the order recordSale stored them in.
    auto rows = db.query(
        "SELECT method, amount, amount_received, change_amount FROM sale_payments "
        "WHERE sale_id = ? ORDER BY id",
        saleId);
    while (rows.step()) {
        Json payment = Json::object();
        payment["method"] = rows.text(0);
        payment["method_label"] = paymentMethodLabel(rows.text(0));
        payment["amount"] = money(rows.real(1));
        payment["amount_received"] = money(rows.real(2));
        payment["change"] = money(rows.real(3));
        payments.push_back(std::move(payment));
    }
    return payments;
}

// Stamps the sale once its delay has passed; the stamp time is kept so a stamp, once seen,
// never goes away (even if the delay is raised later).
std::optional<std::int64_t> stampTime(SandboxState& state, Database& db, SaleRow& sale) {
    // Documents with no DTE type are never stamped; a stamp already stored is returned as is,
    // before the delay is looked at again.
    if (!sale.dteType) return std::nullopt;
    if (sale.stampedMs) return sale.stampedMs;
    // While the state says stamps never arrive, unstamped sales stay pending however much time
    // passes.
    if (state.stampsNeverArrive.load()) return std::nullopt;
    // The stamp time is the creation time plus the delay, not the moment it is first seen: created
    // at 1000 ms with a delay of 5000 ms is stamped at 6000 ms even when first read at 7000 ms.
    const std::int64_t ready = sale.createdMs + state.stampDelayMs.load();
    if (nowMs() < ready) return std::nullopt;
    // The IS NULL guard keeps a stamp time already stored by another request from being
    // overwritten.
    db.run("UPDATE sales SET stamped_ms = ? WHERE id = ? AND stamped_ms IS NULL", ready, sale.id);
    sale.stampedMs = ready;
    return ready;
}

// No table or an unknown table gives an empty name, which saleVoucher then leaves out of the meta.
std::string tableName(Database& db, const std::optional<std::int64_t>& tableId) {
    if (!tableId) return {};
    auto row = db.query("SELECT name FROM dining_tables WHERE id = ?", *tableId);
    return row.step() ? row.text(0) : std::string();
}

void addCustomerKeys(Json& object, const Json& customer) {
    // Flattens the nested customer into customer_* keys; every key is present, with null when
    // there is no customer or the field is missing.
    static const std::array<std::pair<const char*, const char*>, 8> keys{{
        {"customer_rut", "rut"},
        {"customer_name", "name"},
        {"customer_giro", "giro"},
        {"customer_address", "address"},
        {"customer_commune", "commune"},
        {"customer_city", "city"},
        {"customer_email", "email"},
        {"customer_phone", "phone"},
    }};
    for (const auto& [flat, nested] : keys) {
        object[flat] =
            customer.is_object() && customer.contains(nested) ? customer[nested] : Json(nullptr);
    }
}

}  // namespace

// Builds the printable voucher of a sale from its row, items, payments and voucher settings. It
// calls stampTime for electronic documents, so showing a voucher after its delay stores the stamp.
Json saleVoucher(SandboxState& state, Database& db, std::int64_t saleId) {
    SaleRow sale = loadSale(db, saleId);
    const Json settings = voucherSettingsObject(db);
    const Json items = saleItems(db, saleId);
    const Json payments = salePayments(db, saleId);
    const std::string cashier = userName(db, sale.userId);

    Json voucher = Json::object();
    Json document = Json::object();
    document["type"] = sale.voucherType;
    if (sale.dteType) document["document_type"] = *sale.dteType;
    document["title"] = documentTitle(sale.voucherType);
    document["number"] = sale.voucherNumber;
    if (sale.folio) document["folio"] = *sale.folio;
    voucher["document"] = std::move(document);
    voucher["issuer"] = issuerObject(settings);
    if (sale.customer.is_object()) voucher["customer"] = sale.customer;
    voucher["items"] = items;

    Json totals = Json::object();
    totals["subtotal"] = money(sale.subtotal);
    totals["discount"] = money(sale.discount);
    totals["net"] = money(sale.net);
    totals["tax"] = money(sale.tax);
    totals["iva_rate"] = defaultTaxRate(db);
    totals["tip"] = money(sale.tip);
    totals["total"] = money(sale.total);
    // The amount to pay includes the tip, while the totals total excludes it.
    totals["payment_total"] = money(sale.total + sale.tip);
    voucher["totals"] = std::move(totals);

    double received = 0;
    for (const auto& payment : payments) received += payment["amount_received"].get<double>();
    Json payment = Json::object();
    payment["method"] = sale.paymentMethod;
    // More than one stored payment part is labelled as a combined payment; otherwise the sale's
    // own method label is used.
    payment["method_label"] = payments.size() > 1 ? std::string("Pago combinado")
                                                  : paymentMethodLabel(sale.paymentMethod);
    payment["payments"] = payments;
    payment["amount_received"] = money(received);
    payment["change"] = money(sale.change);
    payment["total"] = money(sale.total + sale.tip);
    voucher["payment"] = std::move(payment);

    Json meta =
        metaObject(sale.createdMs, cashier, sale.session, warehouseName(db, sale.warehouseId));
    const std::string table = tableName(db, sale.tableId);
    if (!table.empty()) meta["table_name"] = table;
    voucher["meta"] = std::move(meta);

    Json footer = Json::object();
    footer["thanks_message"] = textOf(settings, "thanks_message");
    if (sale.dteType) {
        const auto stamped = stampTime(state, db, sale);
        Json dte = Json::object();
        dte["type"] = *sale.dteType;
        dte["folio"] = sale.folio.value_or("");
        // A document is "aceptado" only once stampTime returns a time; until then the timbre is
        // null.
        dte["status"] = stamped ? "aceptado" : "pendiente";
        if (stamped) {
            // Without a customer the receiver is a fixed RUT and name; with one, its RUT loses its
            // dots.
            const std::string receiverRut = sale.customer.is_object()
                                                ? rutWithoutDots(textOf(sale.customer, "rut"))
                                                : std::string("66666666-6");
            const std::string receiverName = sale.customer.is_object()
                                                 ? textOf(sale.customer, "name")
                                                 : std::string("Consumidor final");
            // The stamp names the first item in id order, or a fixed word when the sale has no
            // items.
            const std::string firstItem =
                items.empty() ? std::string("Venta") : items[0]["name"].get<std::string>();
            dte["timbre"] =
                tedXml(textOf(settings, "rut"), textOf(settings, "legal_name"),
                       static_cast<int>(*sale.dteType), sale.folio.value_or(""), sale.createdMs,
                       receiverRut, receiverName, sale.total, firstItem, *stamped);
            dte["stamped_at"] = isoTime(*stamped);
        } else {
            dte["timbre"] = nullptr;
        }
        voucher["dte"] = std::move(dte);
        // The verification texts are added only for electronic documents; the thanks message
        // appears for every sale.
        footer["verification_text"] = "Timbre Electronico SII. " +
                                      textOf(settings, "sii_resolution") +
                                      ". Verifique documento: www.sii.cl";
        footer["verification_url"] = "https://www.sii.cl";
    }
    voucher["footer"] = std::move(footer);
    return voucher;
}

// The flat sale JSON; with withVoucher it also builds the voucher, which may store the stamp time.
Json saleJson(SandboxState& state, Database& db, std::int64_t saleId, bool withVoucher) {
    const SaleRow sale = loadSale(db, saleId);
    Json json = Json::object();
    json["id"] = sale.id;
    json["client_uuid"] = sale.clientUuid;
    json["voucher_number"] = sale.voucherNumber;
    json["voucher_type"] = sale.voucherType;
    json["voucher_type_label"] = voucherTypeLabel(sale.voucherType);
    json["dte_type"] = sale.dteType ? Json(*sale.dteType) : Json(nullptr);
    json["dte_folio"] = sale.folio ? Json(*sale.folio) : Json(nullptr);
    json["status"] = sale.status;
    json["source"] = sale.source;
    json["warehouse_id"] = sale.warehouseId;
    json["cash_register_id"] = sale.session ? Json(*sale.session) : Json(nullptr);
    json["dining_table_id"] = sale.tableId ? Json(*sale.tableId) : Json(nullptr);
    json["split_mode"] = sale.splitMode ? Json(*sale.splitMode) : Json(nullptr);
    json["payment_method"] = sale.paymentMethod;
    json["payment_method_label"] = paymentMethodLabel(sale.paymentMethod);
    json["amount_paid"] = money(sale.amountPaid);
    json["change_amount"] = money(sale.change);
    json["subtotal"] = money(sale.subtotal);
    json["net"] = money(sale.net);
    json["tax_amount"] = money(sale.tax);
    json["discount_amount"] = money(sale.discount);
    json["tip_amount"] = money(sale.tip);
    json["total"] = money(sale.total);
    addCustomerKeys(json, sale.customer);
    json["items"] = saleItems(db, saleId);
    json["payments"] = salePayments(db, saleId);
    json["created_at"] = isoTime(sale.createdMs);
    if (withVoucher) {
        Json voucher = saleVoucher(state, db, saleId);
        // dte_status is null for sales without a DTE part, otherwise the voucher's "aceptado" or
        // "pendiente".
        json["dte_status"] = voucher.contains("dte") ? voucher["dte"]["status"] : Json(nullptr);
        json["voucher"] = std::move(voucher);
    }
    return json;
}

// ---- quotations ----------------------------------------------------------------------------

std::int64_t recordQuotation(Database& db, const QuotationDraft& draft) {
    // Quotations use the same line totals as sales but have no tip, payments, stock moves or cash
    // session.
    const LineTotals totals = totalsOf(draft.lines);
    // Quotation numbers come from the account's "cotizacion" series, such as COT-000007.
    const std::string number = "COT-" + padded(nextNumber(db, draft.accountId, "cotizacion"), 6);
    db.run(
        "INSERT INTO quotations (account_id, client_uuid, number, status, warehouse_id, user_id, "
        "customer, subtotal, net, tax, total, created_ms) "
        "VALUES (?, ?, ?, 'issued', ?, ?, ?, ?, ?, ?, ?, ?)",
        draft.accountId, draft.clientUuid, number, draft.warehouseId, draft.userId,
        draft.customer.is_object() ? std::optional<std::string>(draft.customer.dump())
                                   : std::nullopt,
        totals.subtotal, totals.net, totals.tax, totals.total, nowMs());
    const std::int64_t id = db.lastInsertId();
    insertLines(db,
                "INSERT INTO quotation_items (quotation_id, product_id, name, quantity, "
                "is_weighted, unit_price, tax_rate, discount, line_total) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                id, draft.lines);
    rememberClientDocument(db, draft.accountId, draft.clientUuid, "quotation", id);
    return id;
}

// Same account check as requireSale; loadQuotation reads by id alone.
void requireQuotation(Database& db, std::int64_t accountId, std::int64_t quotationId) {
    if (!db.scalarInteger("SELECT 1 FROM quotations WHERE id = ? AND account_id = ?", quotationId,
                          accountId)) {
        throw HttpError(404, "Cotizacion no encontrada.");
    }
}

namespace {

struct QuotationRow {
    std::int64_t id = 0, warehouseId = 1, userId = 0, createdMs = 0;
    std::string clientUuid, number, status;
    double subtotal = 0, net = 0, tax = 0, total = 0;
    Json customer;
};

// Column indexes below must follow the SELECT list; a missing row is reported as a 404.
QuotationRow loadQuotation(Database& db, std::int64_t id) {
    auto row = db.query(
        "SELECT id, client_uuid, number, status, warehouse_id, user_id, customer, subtotal, net, "
        "tax, total, created_ms FROM quotations WHERE id = ?",
        id);
    if (!row.step()) throw HttpError(404, "Cotizacion no encontrada.");
    QuotationRow q;
    q.id = row.integer(0);
    q.clientUuid = row.text(1);
    q.number = row.text(2);
    q.status = row.text(3);
    q.warehouseId = row.integer(4);
    q.userId = row.integer(5);
    q.customer = customerFromText(row.optionalText(6));
    q.subtotal = row.real(7);
    q.net = row.real(8);
    q.tax = row.real(9);
    q.total = row.real(10);
    q.createdMs = row.integer(11);
    return q;
}

Json quotationItems(Database& db, std::int64_t id) {
    return documentItems(db, "quotation_items", "quotation_id", id);
}

}  // namespace

// Builds the printable quotation: no DTE part, no payment block and no register name.
Json quotationVoucher(Database& db, std::int64_t quotationId) {
    const QuotationRow q = loadQuotation(db, quotationId);
    const Json settings = voucherSettingsObject(db);
    Json voucher = Json::object();
    Json document = Json::object();
    document["type"] = "cotizacion";
    document["title"] = "COTIZACION";
    document["number"] = q.number;
    voucher["document"] = std::move(document);
    voucher["issuer"] = issuerObject(settings);
    if (q.customer.is_object()) voucher["customer"] = q.customer;
    voucher["items"] = quotationItems(db, quotationId);
    Json totals = Json::object();
    totals["subtotal"] = money(q.subtotal);
    totals["net"] = money(q.net);
    totals["tax"] = money(q.tax);
    totals["total"] = money(q.total);
    voucher["totals"] = std::move(totals);
    voucher["meta"] = metaObject(q.createdMs, userName(db, q.userId), std::nullopt,
                                 warehouseName(db, q.warehouseId));
    Json footer = Json::object();
    // The footer is fixed text and does not read the thanks message from the settings.
    footer["thanks_message"] = "Cotizacion valida por 15 dias. Precios con IVA incluido.";
    voucher["footer"] = std::move(footer);
    return voucher;
}

// The flat quotation JSON; with withVoucher the voucher loads the quotation row a second time.
Json quotationJson(Database& db, std::int64_t quotationId, bool withVoucher) {
    const QuotationRow q = loadQuotation(db, quotationId);
    Json json = Json::object();
    json["id"] = q.id;
    json["client_uuid"] = q.clientUuid;
    json["quotation_number"] = q.number;
    json["number"] = q.number;
    json["status"] = q.status;
    json["warehouse_id"] = q.warehouseId;
    json["subtotal"] = money(q.subtotal);
    json["net"] = money(q.net);
    json["tax_amount"] = money(q.tax);
    json["total"] = money(q.total);
    addCustomerKeys(json, q.customer);
    json["items"] = quotationItems(db, quotationId);
    json["created_at"] = isoTime(q.createdMs);
    if (withVoucher) json["voucher"] = quotationVoucher(db, quotationId);
    return json;
}

// Reads the flat customer_* fields into a nested customer object. With required set (an invoice),
// the first five fields are mandatory and RUT and e-mail are checked as well.
Json readCustomer(Validator& validator, const Json& body, bool required) {
    using Need = Validator::Need;
    static const std::array<std::pair<const char*, const char*>, 8> keys{{
        {"customer_rut", "rut"},
        {"customer_name", "name"},
        {"customer_giro", "giro"},
        {"customer_address", "address"},
        {"customer_commune", "commune"},
        {"customer_city", "city"},
        {"customer_email", "email"},
        {"customer_phone", "phone"},
    }};
    Json customer = Json::object();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const auto& [flat, nested] = keys[i];
        // The first five are the fiscal data an invoice cannot go without.
        const Need need = required && i < 5 ? Need::required : Need::optional;
        const auto value = validator.text(body, flat, flat, need);
        if (value) customer[nested] = *value;
    }
    // An invoice goes to the tax service under the receiver's RUT, which must be one.
    if (required && customer.contains("rut") && !validRut(customer["rut"].get<std::string>())) {
        validator.refuse("customer_rut", "The customer rut check digit does not match.",
                         "El RUT del receptor no es valido.");
    }
    // Only an invoice receiver's e-mail is checked (the checkout checks it too). A quotation's is
    // taken as typed: refusing it would leave an offline quotation stuck in the queue for good.
    if (required && customer.contains("email") &&
        customer["email"].get<std::string>().find('@') == std::string::npos) {
        validator.add("customer_email", "The customer email must be a valid email address.");
    }
    // Returns null rather than an empty object when no field was given, so callers can store null.
    if (customer.empty()) return nullptr;
    return customer;
}

// ---- stock and cash register ---------------------------------------------------------------

void changeStock(Database& db, std::int64_t productId, std::int64_t warehouseId, double delta) {
    // Upserts by product and warehouse: the first move of a product in a warehouse inserts the
    // delta itself, so selling 2 with no stock row leaves −2.
    db.run(
        "INSERT INTO stock (product_id, warehouse_id, quantity) VALUES (?, ?, ?) "
        "ON CONFLICT (product_id, warehouse_id) DO UPDATE SET quantity = quantity + "
        "excluded.quantity",
        productId, warehouseId, delta);
}

std::optional<std::int64_t> openCashSessionId(Database& db, std::int64_t accountId,
                                              std::int64_t warehouseId) {
    // The newest open session wins when more than one is open for the same account and warehouse.
    return db.scalarInteger(
        "SELECT id FROM cash_sessions WHERE account_id = ? AND warehouse_id = ? AND "
        "status = 'open' ORDER BY id DESC LIMIT 1",
        accountId, warehouseId);
}

namespace {

// The totals of one cash session: payment totals per method, sales totals, voided total and sale
// count.
struct SessionFigures {
    double cash = 0, debit = 0, credit = 0, transfer = 0, other = 0;
    double gross = 0, voided = 0, net = 0, tax = 0, tips = 0;
    std::int64_t count = 0;
};

// Only completed sales count towards payments and totals; voided sales are summed apart. Cash
// payments hold the applied amount after change, so change given back never raises the cash total.
SessionFigures figuresOf(Database& db, std::int64_t sessionId) {
    SessionFigures figures;
    auto payments = db.query(
        "SELECT p.method, SUM(p.amount) FROM sale_payments p JOIN sales s ON s.id = p.sale_id "
        "WHERE s.cash_session_id = ? AND s.status = 'completada' GROUP BY p.method",
        sessionId);
    while (payments.step()) {
        const std::string method = payments.text(0);
        const double amount = payments.real(1);
        // Methods without a named bucket go to "other", so the five buckets always add up to all
        // payments.
        if (method == "efectivo")
            figures.cash += amount;
        else if (method == "tarjeta_debito")
            figures.debit += amount;
        else if (method == "tarjeta_credito")
            figures.credit += amount;
        else if (method == "transferencia")
            figures.transfer += amount;
        else
            figures.other += amount;
    }
    auto sales = db.query(
        "SELECT COUNT(*), COALESCE(SUM(total), 0), COALESCE(SUM(net), 0), COALESCE(SUM(tax), 0), "
        "COALESCE(SUM(tip), 0) FROM sales WHERE cash_session_id = ? AND status = 'completada'",
        sessionId);
    if (sales.step()) {
        figures.count = sales.integer(0);
        figures.gross = sales.real(1);
        figures.net = sales.real(2);
        figures.tax = sales.real(3);
        figures.tips = sales.real(4);
    }
    // Voided sales are counted by their total, tip excluded.
    figures.voided = db.scalarReal(
        "SELECT COALESCE(SUM(total), 0) FROM sales WHERE cash_session_id = ? AND status = "
        "'anulada'",
        sessionId);
    return figures;
}

}  // namespace

// Opening amount plus cash taken in completed sales; a missing session reads as an opening of 0.
double expectedCash(Database& db, std::int64_t sessionId) {
    const double opening =
        db.scalarReal("SELECT opening_amount FROM cash_sessions WHERE id = ?", sessionId);
    return opening + figuresOf(db, sessionId).cash;
}

// Session JSON with live figures; gross sales minus voided gives sales_total_with_tax.
Json cashSessionJson(Database& db, std::int64_t sessionId) {
    auto row = db.query(
        "SELECT id, warehouse_id, cashier_name, status, opened_ms, closed_ms, opening_amount, "
        "counted_amount, expected_at_close, notes FROM cash_sessions WHERE id = ?",
        sessionId);
    if (!row.step()) throw HttpError(404, "Caja no encontrada.");
    const SessionFigures figures = figuresOf(db, sessionId);
    const double opening = row.real(6);
    const double expected = opening + figures.cash;

    Json session = Json::object();
    session["id"] = row.integer(0);
    session["status"] = row.text(3);
    session["opened_at"] = sqlTime(row.integer(4));
    session["closed_at"] = row.isNull(5) ? Json(nullptr) : Json(sqlTime(row.integer(5)));
    session["cashier_name"] = row.text(2);
    session["warehouse_id"] = row.integer(1);
    session["warehouse_name"] = warehouseName(db, row.integer(1));
    session["opening_amount"] = money(opening);
    session["gross_cash"] = money(figures.cash);
    session["gross_debit"] = money(figures.debit);
    session["gross_credit"] = money(figures.credit);
    session["gross_transfer"] = money(figures.transfer);
    session["gross_other"] = money(figures.other);
    session["total_gross_sales"] = money(figures.gross);
    session["void_total"] = money(figures.voided);
    // Gross covers completed sales only, while voided sums 'anulada' sales, so the voided total is
    // subtracted from a gross that never included it.
    session["sales_total_with_tax"] = money(figures.gross - figures.voided);
    session["sales_net_without_tax"] = money(figures.net);
    session["sales_tax_total"] = money(figures.tax);
    session["gross_tips"] = money(figures.tips);
    session["net_tips"] = money(figures.tips);
    session["expected_cash"] = money(expected);
    session["sales_count"] = figures.count;
    if (!row.isNull(7)) {
        const double counted = row.real(7);
        // The difference uses the expected cash stored at close when there is one, so sales
        // changed afterwards do not alter a closed session's difference; otherwise it uses the
        // live figure.
        const double expectedAtClose = row.isNull(8) ? expected : row.real(8);
        session["counted_amount"] = money(counted);
        session["difference"] = money(counted - expectedAtClose);
    }
    session["notes"] = row.isNull(9) ? Json(nullptr) : Json(row.text(9));
    return session;
}

// ---- the SII stamp -------------------------------------------------------------------------

std::string tedXml(const std::string& issuerRut, const std::string& legalName, int dteType,
                   const std::string& folio, std::int64_t issuedMs, const std::string& receiverRut,
                   const std::string& receiverName, double total, const std::string& firstItem,
                   std::int64_t stampedMs) {
    // The dates are cut from fixed-format strings: the first 10 characters of sqlTime give the
    // issue date and the first 19 of isoTime the stamp time without a zone.
    const std::string rut = rutWithoutDots(issuerRut);
    const std::string issued = sqlTime(issuedMs).substr(0, 10);
    const std::string stamped = isoTime(stampedMs).substr(0, 19);
    const std::string type = std::to_string(dteType);
    // The CAF block holds the issuer, a fixed folio range, a date from the issue year and a key
    // text derived from the issuer RUT and document type, so the same issuer and type always give
    // the same block.
    const std::string caf =
        "<DA><RE>" + xmlEscaped(rut) + "</RE><RS>" + xmlEscaped(asciiFold(legalName, 40)) +
        "</RS><TD>" + type + "</TD><RNG><D>1</D><H>999999</H></RNG><FA>" + issued.substr(0, 4) +
        "-01-02</FA><RSAPK><M>" + pseudoSignature("modulus" + rut + type).substr(0, 86) +
        "==</M><E>Aw==</E></RSAPK><IDK>300</IDK></DA>";
    // Free text is folded to ASCII and cut to 40 characters before escaping, and the total is
    // written as a whole number after roundPesos.
    const std::string dd =
        "<DD><RE>" + xmlEscaped(rut) + "</RE><TD>" + type + "</TD><F>" + xmlEscaped(folio) +
        "</F><FE>" + issued + "</FE><RR>" + xmlEscaped(receiverRut) + "</RR><RSR>" +
        xmlEscaped(asciiFold(receiverName, 40)) + "</RSR><MNT>" +
        std::to_string(static_cast<std::int64_t>(roundPesos(total))) + "</MNT><IT1>" +
        xmlEscaped(asciiFold(firstItem, 40)) + "</IT1><CAF version=\"1.0\">" + caf +
        "<FRMA algoritmo=\"SHA1withRSA\">" + pseudoSignature(caf).substr(0, 86) +
        "==</FRMA></CAF><TSTED>" + stamped + "</TSTED></DD>";
    // The outer signature text is derived from the whole DD block, which itself contains the CAF
    // block and its signature, so changing any field changes all the derived texts after it.
    return "<TED version=\"1.0\">" + dd + "<FRMT algoritmo=\"SHA1withRSA\">" +
           pseudoSignature(dd).substr(0, 86) + "==</FRMT></TED>";
}

}  // namespace tarvo::sandbox
