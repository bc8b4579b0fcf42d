// Retail documents: sales, quotations, the offline queue, the day's summary and vouchers.

#include "sandbox/documents.h"
#include "sandbox/queue_reader.h"
#include "sandbox/sandbox_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tarvo::sandbox {

namespace {

using Need = Validator::Need;

// Reads a positive paging number from the query string. A missing value, one that is not a whole
// decimal integer, or one with trailing text (such as "2x") gives the fallback. Any other value is
// clamped to 1..max, so "0" or "-3" reads as 1 and a per_page of "500" with max 100 reads as 100.
std::int64_t pageParam(const RequestContext& ctx, const std::string& name, std::int64_t fallback,
                       std::int64_t max) {
    const auto text = ctx.param(name);
    if (!text) return fallback;
    std::int64_t value = 0;
    const auto result = std::from_chars(text->data(), text->data() + text->size(), value);
    // from_chars must consume the whole text. Without the ptr check, "25abc" would read as 25.
    if (result.ec != std::errc() || result.ptr != text->data() + text->size()) return fallback;
    return std::clamp<std::int64_t>(value, 1, max);
}

// The cart lines of a sale or quotation body. Prices arrive as the client shows them; when the
// account shows prices without IVA the client sends net prices and the gross is put back here.
std::vector<DocumentLine> readLines(Validator& validator, Database& db, const Json& body) {
    std::vector<DocumentLine> lines;
    const Json* items = validator.list(body, "items", "items");
    if (!items) return lines;
    // An oversized list is refused as a whole before any line is read, so no product lookups are
    // made for it.
    if (items->size() > kMaxDocumentLines) {
        validator.refuse(
            "items",
            "The items must not have more than " + std::to_string(kMaxDocumentLines) + " items.",
            "El documento supera el maximo de " + std::to_string(kMaxDocumentLines) + " lineas.");
        return lines;
    }
    // These account-wide settings are read once per body, not per line. Every line without a
    // catalogue product keeps the account's default rate.
    const bool includeIva = pricesIncludeIva(db);
    const double defaultRate = defaultTaxRate(db);
    // One prepared statement is reused for every line. It is reset before each bind so the
    // previous line's row is discarded.
    auto product =
        db.prepare("SELECT name, tax_rate, is_weighted, price FROM products WHERE id = ?");
    for (std::size_t i = 0; i < items->size(); ++i) {
        const std::string key = "items." + std::to_string(i);
        const std::string lineNumber = std::to_string(i + 1);
        const Json& item = (*items)[i];
        // A non-object line gets its error under its own key (such as "items.3"), and the
        // remaining lines are still checked so all faults are reported together.
        if (!item.is_object()) {
            validator.invalidChoice(key);
            continue;
        }
        DocumentLine line;
        line.taxRate = defaultRate;
        std::optional<double> cataloguePrice;
        // When product_id is given, the catalogue's name, tax rate and weighing flag override
        // whatever the client sent. An unknown id is an error, but the line's other fields are
        // still checked.
        line.productId = validator.integer(item, "product_id", key + ".product_id", Need::optional);
        if (line.productId) {
            product.reset();
            product.bind(1, *line.productId);
            if (product.step()) {
                line.name = product.text(0);
                line.taxRate = product.real(1);
                line.weighted = product.integer(2) != 0;
                cataloguePrice = product.real(3);
            } else {
                validator.invalidChoice(key + ".product_id");
            }
        } else if (!validator.has(key + ".product_id")) {
            // A free-text line: the name is all the server knows of it.
            const auto name = validator.text(item, "product_name", key + ".product_name");
            if (name) line.name = *name;
        }
        const auto quantity =
            validator.number(item, "quantity", key + ".quantity", Need::required, 0.001, 100000);
        const auto price =
            validator.number(item, "price", key + ".price", Need::required, 0, kMaxUnitPrice);
        const auto discount =
            validator.number(item, "discount", key + ".discount", Need::optional, 0, kMaxAmount);
        const auto unit =
            validator.oneOf(item, "weight_unit", key + ".weight_unit", {"kg", "g"}, Need::optional);
        // A line missing its quantity or price is dropped here. Its errors are already collected,
        // so check() will refuse the body.
        if (!quantity || !price) continue;
        // A catalogue product given away for nothing is a client fault, not a sale.
        if (cataloguePrice && *price == 0 && *cataloguePrice != 0) {
            validator.refuse(key + ".price",
                             "The " + key + ".price of a catalogue product cannot be zero.",
                             "El producto " + line.name + " no se puede vender a precio 0.");
            continue;
        }
        // Quantities in grams are stored in kilograms: a quantity of 250 with weight_unit "g"
        // becomes 0.25. Any other unit, or none, is taken as given.
        line.quantity = unit == "g" ? *quantity / 1000.0 : *quantity;
        // With net prices shown, the gross is rebuilt from the line's rate. A price of 1000 at a
        // 19% rate becomes 1190. All later sums use this gross unit price.
        line.unitPrice = includeIva ? *price : *price * (1.0 + line.taxRate / 100.0);
        line.discount = discount.value_or(0);
        // Half a cent of tolerance lets a discount equal to the rounded line amount pass. With
        // unitPrice 1190 and quantity 0.25, the line is 297.5, so 297.5 passes and 297.6 is
        // refused.
        if (line.discount > line.unitPrice * line.quantity + 0.005) {
            validator.refuse(
                key + ".discount",
                "The " + key + ".discount exceeds the line amount of " +
                    pesosText(line.unitPrice * line.quantity) + ".",
                "El descuento de la linea " + lineNumber + " supera el monto de la linea.");
            continue;
        }
        lines.push_back(std::move(line));
    }
    return lines;
}

// The document's total within what one document may be worth.
double checkedTotal(Validator& validator, const std::vector<DocumentLine>& lines) {
    // The sum uses lineTotal for each line. The total is returned even when it is over the limit;
    // the refusal only takes effect at the caller's check().
    double total = 0;
    for (const auto& line : lines) total += lineTotal(line);
    if (total > kMaxAmount) {
        validator.refuse(
            "items", "The items total exceeds " + pesosText(kMaxAmount) + ".",
            "El total del documento supera el maximo permitido (" + pesosText(kMaxAmount) + ").");
    }
    return total;
}

// Builds a validated sale from a body, throwing the 422 reply on any field error. source records
// whether it came from the till ("pos") or the offline queue ("offline").
SaleDraft readSale(RequestContext& ctx, const Json& body, const std::string& source) {
    Database& db = ctx.db;
    Validator validator;
    SaleDraft draft;
    draft.source = source;
    draft.accountId = ctx.accountId;
    draft.userId = ctx.userId;
    draft.clientUuid =
        validator.text(body, "client_uuid", "client_uuid", Need::required, 100).value_or("");
    // Only a warehouse id that passed as an integer is looked up. When it is unknown, the error is
    // recorded but the value is still kept in the draft.
    const auto warehouse = validator.integer(body, "warehouse_id", "warehouse_id");
    if (warehouse && !warehouseExists(db, *warehouse)) validator.invalidChoice("warehouse_id");
    draft.warehouseId = warehouse.value_or(1);
    draft.paymentMethod =
        validator.oneOf(body, "payment_method", "payment_method", paymentMethodCodes())
            .value_or("");
    draft.voucherType =
        validator.oneOf(body, "voucher_type", "voucher_type", enabledVoucherTypes(db)).value_or("");
    const auto amountPaid =
        validator.number(body, "amount_paid", "amount_paid", Need::optional, 0, kMaxAmount);
    draft.amountPaid = amountPaid.value_or(0);
    // The customer is read with its third argument true only when the voucher type is "factura".
    draft.customer = readCustomer(validator, body, draft.voucherType == "factura");
    draft.lines = readLines(validator, db, body);
    const double total = checkedTotal(validator, draft.lines);
    // The first check throws before the payment rules run, so the total compared below comes only
    // from valid lines and an accepted set of fields.
    validator.check();

    // Cash must cover the total (half a peso of tolerance), and what goes beyond is change.
    // Card, transfer and other methods charge exactly the total: the client sends its own
    // unrounded sum of the lines, so either that sum or the rounded total is taken.
    if (amountPaid && draft.paymentMethod == "efectivo") {
        // Cash may fall short by at most half a peso. Against a total of 10000, 9999.6 passes and
        // 9999.4 is refused with "must be at least".
        if (*amountPaid + 0.5 < total) validator.atLeast("amount_paid", total);
    } else if (amountPaid) {
        // The raw sum of lines, gross unit price times quantity minus discount, is recomputed here
        // so a client sending unrounded sums is accepted as well as one sending the total.
        double exact = 0;
        for (const auto& line : draft.lines)
            exact += line.unitPrice * line.quantity - line.discount;
        // The amount is refused only when it is more than one peso from both sums. A total of
        // 10000 with a raw sum of 9999.7 accepts anything from 8999.7... up to 10001.
        if (std::abs(*amountPaid - exact) > 1.0 && std::abs(*amountPaid - total) > 1.0) {
            validator.refuse("amount_paid",
                             "The amount paid must equal the total of " + pesosText(total) +
                                 " for this payment method.",
                             "El monto pagado con " + paymentMethodLabel(draft.paymentMethod) +
                                 " debe ser igual al total de la venta (" + pesosText(total) +
                                 ").");
        }
    }
    // The second check throws only the payment errors found after the first one passed.
    validator.check();
    return draft;
}

// Same reading as a sale, without payment or voucher type. The customer is never read as for a
// factura, and the total is checked only against the document limit.
QuotationDraft readQuotation(RequestContext& ctx, const Json& body) {
    Database& db = ctx.db;
    Validator validator;
    QuotationDraft draft;
    draft.accountId = ctx.accountId;
    draft.userId = ctx.userId;
    draft.clientUuid =
        validator.text(body, "client_uuid", "client_uuid", Need::required, 100).value_or("");
    const auto warehouse = validator.integer(body, "warehouse_id", "warehouse_id");
    if (warehouse && !warehouseExists(db, *warehouse)) validator.invalidChoice("warehouse_id");
    draft.warehouseId = warehouse.value_or(1);
    draft.customer = readCustomer(validator, body, false);
    draft.lines = readLines(validator, db, body);
    checkedTotal(validator, draft.lines);
    validator.check();
    return draft;
}

// Only an explicit false in the settings disables quotations. A missing or non-boolean value
// leaves them enabled.
void requireQuotationsEnabled(Database& db) {
    const Json settings = settingsObject(db);
    const Json& enabled = settings["quotations_enabled"];
    if (enabled.is_boolean() && !enabled.get<bool>()) {
        throw HttpError(422, "Las cotizaciones no estan habilitadas en esta cuenta.");
    }
}

// A client UUID from a body before it is validated, for the idempotency check.
std::optional<std::string> clientUuidOf(const Json& body) {
    // A missing or non-string client_uuid, or one that is only whitespace, gives none. The caller
    // then skips the early idempotency lookup.
    const auto it = body.find("client_uuid");
    if (it == body.end() || !it->is_string()) return std::nullopt;
    std::string uuid = trimmed(it->get_ref<const std::string&>());
    if (uuid.empty()) return std::nullopt;
    return uuid;
}

// A sale whose client UUID is known is answered with the sale recorded under it, whatever the
// body says now: a retry after a lost reply may come with another document type, payment method,
// cash received or receiver, and it is still the same sale.
Json createSale(RequestContext& ctx) {
    const Json& body = ctx.body();
    // The early lookup answers a retry without validating its body at all, so a retry whose body
    // would now be refused still gets the recorded sale.
    if (const auto uuid = clientUuidOf(body)) {
        if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, "sale")) {
            return success(saleJson(ctx.state, ctx.db, *id, true), "Venta ya registrada.");
        }
    }
    // A new sale is fully validated before the transaction opens, so a rejected body never takes
    // the write lock.
    const SaleDraft draft = readSale(ctx, body, "pos");
    // Checked again inside the write transaction: the same sale sent twice at once is recorded
    // once. The reply is built after the commit.
    Database::Transaction transaction(ctx.db);
    std::optional<std::int64_t> id =
        repeatedDocument(ctx.db, ctx.accountId, draft.clientUuid, "sale");
    const bool repeated = id.has_value();
    if (!repeated) {
        id = recordSale(ctx.db, draft);
        // The test checkpoint sits after the insert but before the commit, so a held request keeps
        // the transaction open.
        ctx.checkpoint("sale.recording");
    }
    transaction.commit();
    // Both replies read the sale after the commit, with items included (the true argument). Only a
    // newly recorded sale sets 201; a repeat keeps 200.
    if (repeated) return success(saleJson(ctx.state, ctx.db, *id, true), "Venta ya registrada.");
    ctx.status = 201;
    return success(saleJson(ctx.state, ctx.db, *id, true), "Venta registrada.");
}

// One page of a document list, newest first, with the paging meta the client reads. The table
// name is one of our own literals, never request input.
template <typename ToJson>
Json pagedDocuments(RequestContext& ctx, const char* table, ToJson toJson) {
    // per_page defaults to 25 with a maximum of 100, and page defaults to 1. With page 3 and
    // per_page 25, the offset is 50.
    const std::int64_t perPage = pageParam(ctx, "per_page", 25, 100);
    const std::int64_t page = pageParam(ctx, "page", 1, 1'000'000);
    const std::string countSql = joined({"SELECT COUNT(*) FROM ", table, " WHERE account_id = ?"});
    const std::string pageSql =
        joined({"SELECT id FROM ", table,
                " WHERE account_id = ? ORDER BY created_ms DESC, id DESC LIMIT ? OFFSET ?"});
    // Both queries are limited to the request's account, which also keeps the count and the page
    // consistent with each other.
    const std::int64_t total = ctx.db.scalarInteger(countSql, ctx.accountId).value_or(0);
    auto rows = ctx.db.query(pageSql, ctx.accountId, perPage, (page - 1) * perPage);
    // All ids are read before any document is built, so the page query has been stepped to its end
    // before toJson runs its own queries.
    std::vector<std::int64_t> ids;
    while (rows.step()) ids.push_back(rows.integer(0));
    Json list = Json::array();
    for (const auto id : ids) list.push_back(toJson(id));
    Json reply = success(std::move(list));
    Json meta = Json::object();
    meta["current_page"] = page;
    // The last page is the ceiling of total over per_page, with at least 1. For 51 documents at 25
    // per page it is 3, and for none it is 1. A page past the end gives an empty list with the
    // same meta.
    meta["last_page"] = std::max<std::int64_t>(1, (total + perPage - 1) / perPage);
    meta["per_page"] = perPage;
    meta["total"] = total;
    reply["meta"] = std::move(meta);
    return reply;
}

Json listSales(RequestContext& ctx) {
    // List entries are built with the false flag, unlike the single-sale replies, which pass true.
    return pagedDocuments(
        ctx, "sales", [&ctx](std::int64_t id) { return saleJson(ctx.state, ctx.db, id, false); });
}

Json showSale(RequestContext& ctx) {
    const std::int64_t id = ctx.pathId(1);
    // requireSale restricts the id to the request's account before the sale is read.
    requireSale(ctx.db, ctx.accountId, id);
    return success(saleJson(ctx.state, ctx.db, id, true));
}

Json saleVoucherRoute(RequestContext& ctx) {
    const std::int64_t id = ctx.pathId(1);
    requireSale(ctx.db, ctx.accountId, id);
    return success(saleVoucher(ctx.state, ctx.db, id));
}

Json todaySummary(RequestContext& ctx) {
    // The day runs from local midnight to the next local midnight. Adding 26 hours and taking the
    // start of that day lands on the next midnight even on days 23 or 25 hours long.
    const std::int64_t from = startOfLocalDayMs(nowMs());
    const std::int64_t to = startOfLocalDayMs(from + 26LL * 3600 * 1000);  // next midnight
    Json data = Json::object();
    auto sales = ctx.db.query(
        "SELECT COUNT(*), COALESCE(SUM(total), 0), COALESCE(SUM(tip), 0) FROM sales "
        "WHERE account_id = ? AND status = 'completada' AND created_ms >= ? AND created_ms < ?",
        ctx.accountId, from, to);
    // An aggregate with no GROUP BY always yields one row, so one step is enough. The COALESCE
    // calls give 0 rather than NULL on a day without sales.
    sales.step();
    data["date"] = humanDate(from);
    data["total_sales"] = sales.integer(0);
    data["total_amount"] = money(sales.real(1));
    double cash = 0, card = 0, transfer = 0, other = 0;
    // Only completed sales of the day count. Amounts are summed per payment method, so a sale
    // split over two methods adds to both.
    auto payments = ctx.db.query(
        "SELECT p.method, SUM(p.amount) FROM sale_payments p JOIN sales s ON s.id = p.sale_id "
        "WHERE s.account_id = ? AND s.status = 'completada' AND s.created_ms >= ? AND "
        "s.created_ms < ? GROUP BY p.method",
        ctx.accountId, from, to);
    while (payments.step()) {
        const std::string method = payments.text(0);
        // Both card kinds go to card. Any method not named here, including ones added later, falls
        // into other.
        if (method == "efectivo")
            cash += payments.real(1);
        else if (method == "tarjeta_debito" || method == "tarjeta_credito")
            card += payments.real(1);
        else if (method == "transferencia")
            transfer += payments.real(1);
        else
            other += payments.real(1);
    }
    data["total_cash"] = money(cash);
    data["total_card"] = money(card);
    data["total_transfer"] = money(transfer);
    data["total_other"] = money(other);
    // Tips come from the first query's row, which is still current because that statement was
    // stepped only once.
    data["total_tips"] = money(sales.real(2));
    // A weighted line counts as one item whatever its weight, so 0.25 kg adds 1. Other lines add
    // their quantity.
    data["total_items"] = ctx.db.scalarReal(
        "SELECT COALESCE(SUM(CASE WHEN i.is_weighted = 1 THEN 1 ELSE i.quantity END), 0) "
        "FROM sale_items i JOIN sales s ON s.id = i.sale_id "
        "WHERE s.account_id = ? AND s.status = 'completada' AND s.created_ms >= ? AND "
        "s.created_ms < ?",
        ctx.accountId, from, to);
    return success(std::move(data));
}

Json createQuotation(RequestContext& ctx) {
    const Json& body = ctx.body();
    // The repeat lookup comes before the enabled check, so a quotation already recorded is
    // returned even if quotations have been disabled since.
    if (const auto uuid = clientUuidOf(body)) {
        if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, "quotation")) {
            return success(quotationJson(ctx.db, *id, true), "Cotizacion ya registrada.");
        }
    }
    requireQuotationsEnabled(ctx.db);
    const QuotationDraft draft = readQuotation(ctx, body);
    Database::Transaction transaction(ctx.db);
    // Second lookup inside the write transaction. Of two identical requests at once, only one
    // records; the other commits an empty transaction and gets the recorded quotation.
    if (const auto id = repeatedDocument(ctx.db, ctx.accountId, draft.clientUuid, "quotation")) {
        transaction.commit();
        return success(quotationJson(ctx.db, *id, true), "Cotizacion ya registrada.");
    }
    const std::int64_t id = recordQuotation(ctx.db, draft);
    transaction.commit();
    ctx.status = 201;
    return success(quotationJson(ctx.db, id, true), "Cotizacion registrada.");
}

Json listQuotations(RequestContext& ctx) {
    return pagedDocuments(ctx, "quotations",
                          [&ctx](std::int64_t id) { return quotationJson(ctx.db, id, false); });
}

Json quotationVoucherRoute(RequestContext& ctx) {
    const std::int64_t id = ctx.pathId(1);
    // requireQuotation restricts the id to the request's account before the voucher is built.
    requireQuotation(ctx.db, ctx.accountId, id);
    return success(quotationVoucher(ctx.db, id));
}

// What the account recorded under a queued document's UUID, so the till can tell the document
// it keeps from the one it sent (a retry may differ in type, payment or amounts).
void addRecorded(Database& db, Json& result, const std::string& kind, std::int64_t id) {
    // Any kind other than "sale" is treated as a quotation. A missing row leaves the result
    // without these fields.
    if (kind == "sale") {
        auto row = db.query(
            "SELECT voucher_type, voucher_number, payment_method, total FROM sales WHERE id = ?",
            id);
        if (!row.step()) return;
        result["voucher_type"] = row.text(0);
        result["voucher_number"] = row.text(1);
        result["payment_method"] = row.text(2);
        result["total"] = money(row.real(3));
    } else {
        auto row = db.query("SELECT number, total FROM quotations WHERE id = ?", id);
        if (!row.step()) return;
        result["number"] = row.text(0);
        result["total"] = money(row.real(1));
    }
}

// One queued document: recorded now, recognised as already recorded, or refused with the
// reason ("status": "failed", "created": false and a Spanish "message"). A refused document
// never holds up the others.
template <typename Record>
Json syncOne(RequestContext& ctx, const Json& document, const std::string& kind, Record record) {
    Json result = Json::object();
    // A non-object document or one without a usable UUID gets a null client_uuid and skips both
    // repeat lookups.
    const auto uuid = document.is_object() ? clientUuidOf(document) : std::nullopt;
    result["client_uuid"] = uuid ? Json(*uuid) : Json(nullptr);
    // Fills the reply for a document recorded earlier: created false, idempotent true, plus what
    // was recorded under that UUID.
    const auto known = [&](std::int64_t id) {
        result["id"] = id;
        result["created"] = false;
        result["idempotent"] = true;
        result["status"] = "synced";
        addRecorded(ctx.db, result, kind, id);
    };
    try {
        if (!document.is_object()) throw HttpError(422, "El documento no es un objeto JSON.");
        if (uuid) {
            if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, kind)) {
                known(*id);
                return result;
            }
        }
        // Each document gets its own transaction, so an error in one leaves earlier documents
        // committed and later ones unaffected.
        Database::Transaction transaction(ctx.db);
        if (uuid) {
            if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, kind)) {
                transaction.commit();
                known(*id);
                return result;
            }
        }
        // record validates and inserts. An HttpError from it leaves before the commit and is
        // turned into a failed result below.
        const std::int64_t id = record(document);
        transaction.commit();
        result["id"] = id;
        result["created"] = true;
        result["idempotent"] = false;
        result["status"] = "synced";
        addRecorded(ctx.db, result, kind, id);
    } catch (const HttpError& error) {
        result["created"] = false;
        result["idempotent"] = false;
        result["status"] = "failed";
        result["message"] = error.what();
        if (!error.errors.is_null()) result["errors"] = error.errors;
    }
    return result;
}

// The queue of a till that was offline, possibly hours of sales: read one document at a time
// from the body's text (checked whole first, so nothing is recorded from a body that is not a
// queue), each recorded in its own transaction.
Json syncOffline(RequestContext& ctx) {
    Json salesResults = Json::array();
    Json quotationResults = Json::array();
    // An empty or whitespace-only body is an empty queue: both lists come back empty with the
    // success message.
    if (!trimmed(ctx.rawBody).empty()) {
        // The whole text is checked before anything is read. A body that is not a JSON object is
        // 400, and a bad queue shape is 422 with its field errors; in either case nothing is
        // recorded.
        const QueueShape shape = checkQueue(ctx.rawBody);
        if (!shape.valid) {
            throw HttpError(400, "El cuerpo de la solicitud no es un objeto JSON valido.");
        }
        if (!shape.errors.empty()) throw HttpError(422, kInvalidDataMessage, shape.errors);
        // Documents are handled one at a time as the reader yields them, in queue order. Any list
        // other than "sales" is recorded as quotations.
        readQueue(ctx.rawBody, [&](std::string_view list, Json document) {
            if (list == "sales") {
                salesResults.push_back(syncOne(ctx, document, "sale", [&](const Json& json) {
                    return recordSale(ctx.db, readSale(ctx, json, "offline"));
                }));
            } else {
                quotationResults.push_back(
                    syncOne(ctx, document, "quotation", [&](const Json& json) {
                        // The setting is checked per document, so with quotations disabled each
                        // quotation fails on its own while the sales still sync.
                        requireQuotationsEnabled(ctx.db);
                        return recordQuotation(ctx.db, readQuotation(ctx, json));
                    }));
            }
        });
    }
    Json data = Json::object();
    data["sales"] = std::move(salesResults);
    data["quotations"] = std::move(quotationResults);
    return success(std::move(data), "Sincronizacion procesada.");
}

}  // namespace

void addSalesRoutes(Routes& routes) {
    // Every route is authenticated and keeps the default Writes::none, so each writing handler
    // opens its own transaction.
    routes.push_back({"POST", "/api/v1/sales", true, createSale});
    routes.push_back({"GET", "/api/v1/sales", true, listSales});
    routes.push_back({"GET", "/api/v1/sales/today-summary", true, todaySummary});
    routes.push_back({"GET", "/api/v1/sales/(\\d+)", true, showSale});
    routes.push_back({"GET", "/api/v1/sales/(\\d+)/voucher", true, saleVoucherRoute});
    routes.push_back({"POST", "/api/v1/quotations", true, createQuotation});
    routes.push_back({"GET", "/api/v1/quotations", true, listQuotations});
    routes.push_back({"GET", "/api/v1/quotations/(\\d+)/voucher", true, quotationVoucherRoute});
    // back() is the sync route just added, so only it gets the larger body limit; every other
    // route keeps kMaxDocumentBody.
    routes.push_back({"POST", "/api/v1/offline/sync", true, syncOffline});
    // The offline queue arrives whole: it may be far larger than one document.
    routes.back().maxBody = kMaxSyncBody;
}

}  // namespace tarvo::sandbox
