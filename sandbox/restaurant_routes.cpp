// Restaurant: the point-of-sale context, dining tables with their orders, table checkouts and
// the cash register.

#include "sandbox/documents.h"
#include "sandbox/sandbox_context.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tarvo::sandbox {

namespace {

using Need = Validator::Need;

// Slack for fractional quantities in a split checkout. An entry may name up to the line's quantity
// plus this and is then clamped to the line. A line whose remainder is at most this is deleted
// rather than kept. Example: a 1.5 kg line paid 1.4999995 kg leaves 0.0000005, which is below
// 1e-6, so the line goes.
constexpr double kQuantityEpsilon = 1e-6;

// What a till is told when the order it acted on is not the table's order as it saw it.
constexpr const char* kOrderChanged =
    "La cuenta de la mesa cambio en otra caja. Revisala antes de continuar.";
// Shown when the order the till named no longer exists as an open order, or when the table has no
// open order at all.
constexpr const char* kOrderClosed = "Esta cuenta ya fue cerrada en otra caja.";

// ---- reading tables and orders -------------------------------------------------------------

// A table of the request's account; another account's table is as unknown as a missing one.
void requireTable(RequestContext& ctx, std::int64_t tableId) {
    // The account filter makes another account's table give the same 404 as an id that does not
    // exist.
    if (!ctx.db.scalarInteger("SELECT 1 FROM dining_tables WHERE id = ? AND account_id = ?",
                              tableId, ctx.accountId)) {
        // Every table route calls this first, so an unknown table yields 404 before any body field
        // is looked at.
        throw HttpError(404, "Mesa no encontrada.");
    }
}

// Checks no account, so callers first check the table with requireTable. With several open orders
// on one table the newest id wins. Without one the result is empty.
std::optional<std::int64_t> openOrderId(Database& db, std::int64_t tableId) {
    return db.scalarInteger(
        "SELECT id FROM table_orders WHERE dining_table_id = ? AND status = 'open' "
        "ORDER BY id DESC LIMIT 1",
        tableId);
}

// The table check comes first, so a foreign or missing table gives 404, and only a known table
// without an open order gives 422.
std::int64_t requireOpenOrder(RequestContext& ctx, std::int64_t tableId) {
    requireTable(ctx, tableId);
    const auto order = openOrderId(ctx.db, tableId);
    if (!order)
        throw HttpError(422, "La mesa no tiene una atencion abierta. Abre la mesa primero.");
    return *order;
}

// One row of order_items as read by orderLines. The 19 default for taxRate is overwritten by the
// row's own rate.
struct OrderLine {
    std::int64_t id = 0;
    std::optional<std::int64_t> productId;
    std::string productName;
    std::optional<std::string> customName;
    double quantity = 0, unitPrice = 0, taxRate = 19;
    bool weighted = false;
    std::optional<std::string> notes;

    // Line totals are rounded one by one, and every order and bill total here is a sum of these
    // rounded values. Example: 0.35 kg at 12000 gives 4200.
    double total() const { return roundPesos(unitPrice * quantity); }
};

// Sorted by position and then id. That order is what the till shows and the sequence of lines on
// the sale document.
std::vector<OrderLine> orderLines(Database& db, std::int64_t orderId) {
    std::vector<OrderLine> lines;
    auto rows = db.query(
        "SELECT id, product_id, product_name, custom_name, quantity, unit_price, tax_rate, "
        "is_weighted, notes FROM order_items WHERE order_id = ? ORDER BY position, id",
        orderId);
    // An order with no items yields an empty vector. Checkout and split checkout refuse that with
    // 422.
    while (rows.step()) {
        OrderLine line;
        line.id = rows.integer(0);
        line.productId = rows.optionalInteger(1);
        line.productName = rows.text(2);
        line.customName = rows.optionalText(3);
        line.quantity = rows.real(4);
        line.unitPrice = rows.real(5);
        line.taxRate = rows.real(6);
        line.weighted = rows.integer(7) != 0;
        line.notes = rows.optionalText(8);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Throws 404 when the order id has no row. Totals come from the current lines only, so quantities
// already paid in a split are not in them.
Json orderJson(Database& db, std::int64_t orderId) {
    auto row = db.query(
        "SELECT o.id, o.dining_table_id, t.name, o.status, o.opened_ms, o.split_paid_amount, "
        "o.version FROM table_orders o JOIN dining_tables t ON t.id = o.dining_table_id "
        "WHERE o.id = ?",
        orderId);
    if (!row.step()) throw HttpError(404, "Orden no encontrada.");
    const auto lines = orderLines(db, orderId);
    // netExact is summed unrounded and rounded once at the end. The tax is then the gross total
    // minus that rounded net, so subtotal plus tax always equals total.
    double total = 0, netExact = 0;
    Json items = Json::array();
    for (const auto& line : lines) {
        const double lineTotal = line.total();
        total += lineTotal;
        // Prices are treated as tax-inclusive here, so the net is backed out of the gross.
        // Example: 11900 at 19% gives 11900 / 1.19 = 10000 net and 1900 tax. A rate of zero or
        // below counts the whole line as net.
        netExact += line.taxRate > 0 ? lineTotal / (1.0 + line.taxRate / 100.0) : lineTotal;
        Json item = Json::object();
        item["id"] = line.id;
        item["product_id"] = line.productId ? Json(*line.productId) : Json(nullptr);
        item["product_name"] = line.productName;
        item["custom_name"] = line.customName ? Json(*line.customName) : Json(nullptr);
        item["quantity"] = line.quantity;
        // quantityText gets the weighted flag, so a weighed line can read differently from a
        // counted one.
        item["quantity_display"] = quantityText(line.quantity, line.weighted);
        item["unit_price"] = money(line.unitPrice);
        item["line_total"] = money(lineTotal);
        item["is_weighted"] = line.weighted;
        item["tax_rate"] = line.taxRate;
        item["notes"] = line.notes ? Json(*line.notes) : Json(nullptr);
        items.push_back(std::move(item));
    }
    const double net = roundPesos(netExact);
    Json order = Json::object();
    order["id"] = row.integer(0);
    order["dining_table_id"] = row.integer(1);
    order["table_name"] = row.text(2);
    order["status"] = row.text(3);
    // Grows with every change of the order, so a till can say which state of it it acted on.
    order["version"] = row.integer(6);
    // opened_ms is stored as milliseconds and sent as ISO text.
    order["opened_at"] = isoTime(row.integer(4));
    order["subtotal"] = money(net);
    order["tax_amount"] = money(total - net);
    order["discount_amount"] = 0;
    order["total"] = money(total);
    // pending_total repeats total: split payments remove paid quantities from the lines and are
    // reported on their own in split_paid_amount.
    order["pending_total"] = money(total);
    order["split_paid_amount"] = money(row.real(5));
    order["items_count"] = static_cast<std::int64_t>(lines.size());
    order["items"] = std::move(items);
    return order;
}

// No account check here; every caller has either checked the table with requireTable or took the
// id from this account's own rows.
Json tableJson(Database& db, std::int64_t tableId) {
    auto row =
        db.query("SELECT id, name, code, zone, capacity FROM dining_tables WHERE id = ?", tableId);
    if (!row.step()) throw HttpError(404, "Mesa no encontrada.");
    const auto order = openOrderId(db, tableId);
    Json table = Json::object();
    table["id"] = row.integer(0);
    table["name"] = row.text(1);
    table["code"] = row.text(2);
    table["zone"] = row.text(3);
    table["capacity"] = row.integer(4);
    // Status is derived, not stored: a table with an open order is occupied. That order is
    // embedded in full as active_order, otherwise null.
    table["status"] = order ? "occupied" : "available";
    table["is_occupied"] = order.has_value();
    table["active_order"] = order ? orderJson(db, *order) : Json(nullptr);
    return table;
}

// Shared reply of the item routes: the whole order after the change, with the given message.
Json orderReply(Database& db, std::int64_t orderId, const std::string& message) {
    Json data = Json::object();
    data["order"] = orderJson(db, orderId);
    return success(std::move(data), message);
}

// Every change of an order, its closing included, gives it a new version.
void touchOrder(Database& db, std::int64_t orderId) {
    // Callers run this after each item change. A till that sends expected_order_version afterwards
    // must hold the new number, or it gets 409.
    db.run("UPDATE table_orders SET version = version + 1 WHERE id = ?", orderId);
}

// Status, closing time and version change in one statement. The table then reads as available, and
// a stale till gets kOrderClosed from requireExpectedOrder.
void closeOrder(Database& db, std::int64_t orderId, const std::string& status) {
    db.run("UPDATE table_orders SET status = ?, closed_ms = ?, version = version + 1 WHERE id = ?",
           status, nowMs(), orderId);
}

// A payment, cancel, move or merge may name the order the waiter saw ("expected_order_id",
// "expected_order_version"). When it does, the table's open order must still be that order in
// that version; otherwise 409 with the text the till shows. Without them nothing is checked.
void requireExpectedOrder(RequestContext& ctx, std::int64_t tableId) {
    // Both fields are optional integers. Malformed values are refused by the check below before
    // the database is read.
    const Json& body = ctx.body();
    Validator validator;
    const auto expectedId =
        validator.integer(body, "expected_order_id", "expected_order_id", Need::optional);
    const auto expectedVersion =
        validator.integer(body, "expected_order_version", "expected_order_version", Need::optional);
    validator.check();
    // Neither field sent: the request acts on whatever order is open, as older clients expect.
    if (!expectedId && !expectedVersion) return;
    const auto open = openOrderId(ctx.db, tableId);
    // The id only mismatches when the table has no open order or has a different one.
    if (expectedId && (!open || *expectedId != *open)) {
        // The order the waiter saw was paid, cancelled, merged or moved to another table.
        const bool known =
            ctx.db
                .scalarInteger("SELECT 1 FROM table_orders WHERE id = ? AND account_id = ?",
                               *expectedId, ctx.accountId)
                .has_value();
        throw HttpError(409, known || !open ? kOrderClosed : kOrderChanged);
    }
    // Reached with only a version sent, or with a matching id, when the table has no open order.
    if (!open) throw HttpError(409, kOrderClosed);
    // Compares optionals, so a missing version row also counts as a change. With only an id sent
    // the version is not checked.
    if (expectedVersion && ctx.db.scalarInteger("SELECT version FROM table_orders WHERE id = ?",
                                                *open) != expectedVersion) {
        throw HttpError(409, kOrderChanged);
    }
}

// One past the highest position, so a new line sorts last. An order with no items gives 1 (MAX is
// NULL, COALESCE makes it 0). Example: positions 1, 2, 3 give 4.
std::int64_t nextPosition(Database& db, std::int64_t orderId) {
    return db
        .scalarInteger("SELECT COALESCE(MAX(position), 0) + 1 FROM order_items WHERE order_id = ?",
                       orderId)
        .value_or(1);
}

// ---- context and tables --------------------------------------------------------------------

Json posContext(RequestContext& ctx) {
    // Everything in this context, the cash register included, refers to the main warehouse. If its
    // row is missing, warehouse stays an empty object.
    Database& db = ctx.db;
    const std::int64_t warehouseId = mainWarehouseId(db);
    auto warehouseRow = db.query("SELECT id, name, code FROM warehouses WHERE id = ?", warehouseId);
    Json warehouse = Json::object();
    if (warehouseRow.step()) {
        warehouse["id"] = warehouseRow.integer(0);
        warehouse["name"] = warehouseRow.text(1);
        warehouse["code"] = warehouseRow.text(2);
    }
    Json methods = Json::array();
    // Payment methods are listed in the order paymentMethodCodes returns them; voucher types are
    // limited to the account's enabled ones.
    for (const auto& code : paymentMethodCodes()) {
        methods.push_back(Json{{"method", code}, {"label", paymentMethodLabel(code)}});
    }
    Json types = Json::array();
    for (const auto& code : enabledVoucherTypes(db)) {
        types.push_back(Json{{"type", code}, {"label", voucherTypeLabel(code)}});
    }
    Json tips = Json::array();
    // Fixed tip choices: none, 10%, 20% and 30%, then a custom amount whose percent is null so the
    // till asks for a value.
    tips.push_back(Json{{"type", "none"}, {"label", "Sin propina"}, {"percent", 0}});
    for (int percent : {10, 20, 30}) {
        tips.push_back(Json{{"type", std::to_string(percent)},
                            {"label", std::to_string(percent) + "%"},
                            {"percent", percent}});
    }
    tips.push_back(Json{{"type", "custom"}, {"label", "Monto libre"}, {"percent", nullptr}});

    Json tables = Json::object();
    tables["enabled"] = true;
    // Counts distinct tables with an open order, so a table with two open orders counts once.
    tables["active_count"] = db.scalarInteger(
                                   "SELECT COUNT(DISTINCT dining_table_id) FROM table_orders "
                                   "WHERE account_id = ? AND status = 'open'",
                                   ctx.accountId)
                                 .value_or(0);
    tables["total"] =
        db.scalarInteger("SELECT COUNT(*) FROM dining_tables WHERE account_id = ?", ctx.accountId)
            .value_or(0);

    Json cashRegister = Json::object();
    // Only a session in the main warehouse is reported, even if another warehouse has one open.
    const auto session = openCashSessionId(db, ctx.accountId, warehouseId);
    cashRegister["is_open"] = session.has_value();
    cashRegister["data"] = session ? cashSessionJson(db, *session) : Json(nullptr);

    Json data = Json::object();
    data["warehouse"] = std::move(warehouse);
    data["prices_include_iva"] = pricesIncludeIva(db);
    data["iva_rate"] = defaultTaxRate(db);
    data["payment_methods"] = std::move(methods);
    data["voucher_types"] = std::move(types);
    data["tip_options"] = std::move(tips);
    data["dining_tables"] = std::move(tables);
    data["cash_register"] = std::move(cashRegister);
    // Identifies the signed-in user so the till can show who is working.
    data["user"] = Json{{"id", ctx.userId}, {"name", ctx.userName}, {"email", ctx.userEmail}};
    return success(std::move(data));
}

// The ids are collected first, so the listing query has been read to its end before tableJson runs
// its own queries for each table.
Json listTables(RequestContext& ctx) {
    std::vector<std::int64_t> ids;
    auto rows = ctx.db.query(
        "SELECT id FROM dining_tables WHERE account_id = ? ORDER BY position, id", ctx.accountId);
    while (rows.step()) ids.push_back(rows.integer(0));
    Json list = Json::array();
    for (const auto id : ids) list.push_back(tableJson(ctx.db, id));
    return success(std::move(list));
}

Json showTable(RequestContext& ctx) {
    // Capture 1 of the route pattern is the table id.
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    return success(tableJson(ctx.db, tableId));
}

// Opening twice is not an error: an existing open order is returned with status 200 and a notice
// instead of creating a second one.
Json openTable(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    if (const auto existing = openOrderId(ctx.db, tableId)) {
        return success(orderJson(ctx.db, *existing), "La mesa ya estaba abierta.");
    }
    // Items, version and split_paid_amount are not set here; they start from the table's column
    // defaults.
    ctx.db.run(
        "INSERT INTO table_orders (account_id, dining_table_id, status, opened_ms, user_id) "
        "VALUES (?, ?, 'open', ?, ?)",
        ctx.accountId, tableId, nowMs(), ctx.userId);
    // 201 only when a new order was created.
    ctx.status = 201;
    return success(orderJson(ctx.db, ctx.db.lastInsertId()), "Mesa abierta.");
}

// A table order holds at most as many lines as one document, so it can always be paid.
void requireRoomForLine(Validator& validator, Database& db, std::int64_t orderId) {
    // Counts lines, not quantities. The refusal is recorded on the validator and raised by the
    // caller's check, so it is reported together with other field errors.
    const auto lines =
        db.scalarInteger("SELECT COUNT(*) FROM order_items WHERE order_id = ?", orderId)
            .value_or(0);
    // Refuses once the count has reached the limit, so a request for a further line fails even
    // when it would only grow an existing line.
    if (lines >= static_cast<std::int64_t>(kMaxDocumentLines)) {
        validator.refuse(
            "items",
            "The items must not have more than " + std::to_string(kMaxDocumentLines) + " items.",
            "La mesa alcanzo el maximo de " + std::to_string(kMaxDocumentLines) + " lineas.");
    }
}

// Optional notes up to 500 characters. They are part of what tells two lines of the same product
// apart.
std::optional<std::string> readNotes(Validator& validator, const Json& body) {
    return validator.text(body, "notes", "notes", Need::optional, 500);
}

// The quantity is optional and defaults to 1, within 0.001 to 10000.
Json addProduct(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const Json& body = ctx.body();
    Validator validator;
    const auto productId = validator.integer(body, "product_id", "product_id");
    const auto quantity =
        validator.number(body, "quantity", "quantity", Need::optional, 0.001, 10000);
    const auto notes = readNotes(validator, body);
    requireRoomForLine(validator, ctx.db, orderId);
    std::string name;
    double price = 0, taxRate = 19;
    bool weighted = false;
    // Name, price, tax rate and weighing come from the product as it is now and are copied onto
    // the line.
    if (productId) {
        auto product = ctx.db.query(
            "SELECT name, price, tax_rate, is_weighted FROM products WHERE id = ?", *productId);
        if (product.step()) {
            name = product.text(0);
            price = product.real(1);
            taxRate = product.real(2);
            weighted = product.integer(3) != 0;
        } else {
            // An id with no product row is reported as an invalid choice of product_id and is
            // raised with the other field errors.
            validator.invalidChoice("product_id");
        }
    }
    // All field errors collected so far, the line limit included, are raised together here before
    // anything is written.
    validator.check();

    // The same product with the same notes is one line whose quantity grows.
    const auto existing = ctx.db.scalarInteger(
        "SELECT id FROM order_items WHERE order_id = ? AND product_id = ? AND notes IS ? "
        "ORDER BY id LIMIT 1",
        orderId, *productId, notes);
    const double amount = quantity.value_or(1);
    if (existing) {
        ctx.db.run("UPDATE order_items SET quantity = quantity + ? WHERE id = ?", amount,
                   *existing);
    } else {
        ctx.db.run(
            "INSERT INTO order_items (order_id, product_id, product_name, quantity, unit_price, "
            "tax_rate, is_weighted, notes, position) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
            orderId, *productId, name, amount, price, taxRate, weighted, notes,
            nextPosition(ctx.db, orderId));
    }
    // Bumped after either branch, so a till holding the previous version is refused its next
    // guarded action.
    touchOrder(ctx.db, orderId);
    // 201 is returned even when an existing line only grew.
    ctx.status = 201;
    return orderReply(ctx.db, orderId, name + " agregado.");
}

Json addCustom(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const Json& body = ctx.body();
    Validator validator;
    // custom_name is preferred; only when it is absent is name read, and then name is required.
    auto name = validator.text(body, "custom_name", "custom_name", Need::optional);
    if (!name) name = validator.text(body, "name", "name");
    // unit_price wins when both keys are sent. Any error is reported under the key actually read.
    const char* priceKey = body.contains("unit_price") ? "unit_price" : "price";
    // The price must be at least 1 and at most 100000000.
    const auto price = validator.number(body, priceKey, priceKey, Need::required, 1, 100000000);
    const auto quantity =
        validator.number(body, "quantity", "quantity", Need::optional, 0.001, 10000);
    const auto notes = readNotes(validator, body);
    requireRoomForLine(validator, ctx.db, orderId);
    validator.check();
    // Custom lines are never merged: each call inserts a line with no product id, the account's
    // default tax rate and no weighing. That keeps them out of stock changes on cancellation.
    ctx.db.run(
        "INSERT INTO order_items (order_id, product_id, product_name, custom_name, quantity, "
        "unit_price, tax_rate, is_weighted, notes, position) "
        "VALUES (?, NULL, ?, ?, ?, ?, ?, 0, ?, ?)",
        orderId, *name, *name, quantity.value_or(1), *price, defaultTaxRate(ctx.db), notes,
        nextPosition(ctx.db, orderId));
    touchOrder(ctx.db, orderId);
    ctx.status = 201;
    return orderReply(ctx.db, orderId, *name + " agregado.");
}

// An item id from another order or table is treated as gone (404), so one table's path cannot
// change another table's lines.
std::int64_t requireOrderLine(Database& db, std::int64_t orderId, std::int64_t itemId) {
    if (!db.scalarInteger("SELECT 1 FROM order_items WHERE id = ? AND order_id = ?", itemId,
                          orderId)) {
        throw HttpError(404, "El producto ya no esta en la mesa.");
    }
    return itemId;
}

// The quantity is set, not added, and must stay within 0.001 to 10000. Removing a line goes
// through deleteItem, since zero is refused.
Json updateItem(RequestContext& ctx) {
    const std::int64_t orderId = requireOpenOrder(ctx, ctx.pathId(1));
    // Capture 2 of the route pattern is the item id.
    const std::int64_t itemId = requireOrderLine(ctx.db, orderId, ctx.pathId(2));
    Validator validator;
    const auto quantity =
        validator.number(ctx.body(), "quantity", "quantity", Need::required, 0.001, 10000);
    validator.check();
    ctx.db.run("UPDATE order_items SET quantity = ? WHERE id = ?", *quantity, itemId);
    touchOrder(ctx.db, orderId);
    return orderReply(ctx.db, orderId, "Cantidad actualizada.");
}

Json deleteItem(RequestContext& ctx) {
    const std::int64_t orderId = requireOpenOrder(ctx, ctx.pathId(1));
    const std::int64_t itemId = requireOrderLine(ctx.db, orderId, ctx.pathId(2));
    // Remaining positions are not renumbered. Gaps are harmless because lines only sort by
    // position.
    ctx.db.run("DELETE FROM order_items WHERE id = ?", itemId);
    touchOrder(ctx.db, orderId);
    return orderReply(ctx.db, orderId, "Producto eliminado de la mesa.");
}

// The target is required and must be another table of the same account. The same id as the source
// is refused as an invalid choice.
std::int64_t readTargetTable(RequestContext& ctx, std::int64_t tableId) {
    Validator validator;
    const auto target = validator.integer(ctx.body(), "target_table_id", "target_table_id");
    if (target &&
        (*target == tableId ||
         !ctx.db.scalarInteger("SELECT 1 FROM dining_tables WHERE id = ? AND account_id = ?",
                               *target, ctx.accountId))) {
        validator.invalidChoice("target_table_id");
    }
    validator.check();
    return *target;
}

// Checks run in this order: source table, expected order, open order on the source, then target
// table.
Json moveTable(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    requireExpectedOrder(ctx, tableId);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const std::int64_t target = readTargetTable(ctx, tableId);
    // A table never receives a second open order: an occupied target is refused.
    if (openOrderId(ctx.db, target)) throw HttpError(422, "La mesa destino esta ocupada.");
    // The order itself changes table, so its lines, id and split payments go with it. The version
    // bump makes a till still on the old table fail its guarded actions.
    ctx.db.run("UPDATE table_orders SET dining_table_id = ?, version = version + 1 WHERE id = ?",
               target, orderId);
    Json data = Json::object();
    // The reply shows the target table, where the order now is.
    data["table"] = tableJson(ctx.db, target);
    return success(std::move(data), "Mesa movida.");
}

// The target table's order joins this table's order; the target is freed. The waiter stays on
// the table where the merge started, which now holds everything.
Json mergeTable(RequestContext& ctx) {
    // requireExpectedOrder guards only the order of the table where the merge starts, not the
    // target's order.
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    requireExpectedOrder(ctx, tableId);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const std::int64_t target = readTargetTable(ctx, tableId);
    const auto targetOrder = openOrderId(ctx.db, target);
    if (!targetOrder) throw HttpError(422, "La mesa destino no tiene una atencion abierta.");
    // Moving lines, adding paid amounts, linking and closing the target are done as one unit, so a
    // failure leaves both orders as they were.
    Database::Transaction transaction(ctx.db);
    // Moved lines come after the kept ones. Example: kept positions up to 3 give offset 4, so
    // target positions 1 and 2 become 5 and 6.
    const std::int64_t offset = nextPosition(ctx.db, orderId);
    ctx.db.run("UPDATE order_items SET order_id = ?, position = position + ? WHERE order_id = ?",
               orderId, offset, *targetOrder);
    // Split payments already taken on the target carry over, so the kept order still reports all
    // that was paid at both tables.
    ctx.db.run(
        "UPDATE table_orders SET split_paid_amount = split_paid_amount + "
        "(SELECT split_paid_amount FROM table_orders WHERE id = ?) WHERE id = ?",
        *targetOrder, orderId);
    // Set before closing, so the merged order records where its lines went.
    ctx.db.run("UPDATE table_orders SET merged_into_order_id = ? WHERE id = ?", orderId,
               *targetOrder);
    closeOrder(ctx.db, *targetOrder, "merged");
    touchOrder(ctx.db, orderId);
    transaction.commit();
    Json data = Json::object();
    data["table"] = tableJson(ctx.db, tableId);
    return success(std::move(data), "Mesas juntadas.");
}

Json cancelTable(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    requireExpectedOrder(ctx, tableId);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const Json& body = ctx.body();
    Validator validator;
    // A reason code is required. Free text becomes required only for "other" and is capped at 500
    // characters.
    const auto reason = validator.oneOf(body, "reason_code", "reason_code",
                                        {"unpaid_departure", "delivery_delay", "other"});
    const auto reasonText =
        validator.text(body, "reason_text", "reason_text",
                       reason == "other" ? Need::required : Need::optional, 500);
    // "return" leaves stock as it is. "waste" takes each product line's quantity out of the main
    // warehouse; custom lines have no product and are skipped.
    const auto stockAction =
        validator.oneOf(body, "stock_action", "stock_action", {"return", "waste"});
    validator.check();

    Database::Transaction transaction(ctx.db);
    if (stockAction == "waste") {
        const std::int64_t warehouse = mainWarehouseId(ctx.db);
        for (const auto& line : orderLines(ctx.db, orderId)) {
            if (line.productId) changeStock(ctx.db, *line.productId, warehouse, -line.quantity);
        }
    }
    // reason_text is stored only for "other"; text sent with another code is dropped.
    ctx.db.run(
        "UPDATE table_orders SET cancel_reason_code = ?, cancel_reason_text = ?, stock_action = ? "
        "WHERE id = ?",
        *reason, reason == "other" ? reasonText : std::nullopt, *stockAction, orderId);
    // Runs inside the same transaction as the stock changes, so waste is not booked for an order
    // that stays open.
    closeOrder(ctx.db, orderId, "cancelled");
    transaction.commit();
    Json data = Json::object();
    data["table"] = tableJson(ctx.db, tableId);
    return success(std::move(data), "Mesa liberada sin venta.");
}

// ---- checkout ------------------------------------------------------------------------------

struct PaymentInput {
    // Empty strings when the field was missing or not an allowed choice; the validator already
    // holds that error.
    std::string voucherType, paymentMethod;
    double tip = 0, amountPaid = 0;
    // The split of the payment by method. Each part carries the amount applied and the amount
    // received.
    std::vector<PaymentPart> payments;
    Json customer;
};

// Field errors are only recorded here; the caller raises them with its own check.
PaymentInput readPayment(Validator& validator, Database& db, const Json& body) {
    PaymentInput input;
    input.voucherType =
        validator.oneOf(body, "voucher_type", "voucher_type", enabledVoucherTypes(db)).value_or("");
    input.paymentMethod =
        validator.oneOf(body, "payment_method", "payment_method", paymentMethodCodes())
            .value_or("");
    input.tip = validator.number(body, "tip_amount", "tip_amount", Need::optional, 0, kMaxAmount)
                    .value_or(0);
    input.amountPaid =
        validator.number(body, "amount_paid", "amount_paid", Need::optional, 0, kMaxAmount)
            .value_or(0);
    const double cashReceived =
        validator.number(body, "cash_received", "cash_received", Need::optional, 0, kMaxAmount)
            .value_or(0);
    // The list is optional. Above kMaxPayments it is refused with a limit error and ignored, so
    // its entries add no further errors.
    const Json* payments = validator.list(body, "payments", "payments", Need::optional);
    if (payments && payments->size() > kMaxPayments) {
        validator.notGreater("payments", static_cast<double>(kMaxPayments));
        payments = nullptr;
    }
    if (payments) {
        for (std::size_t i = 0; i < payments->size(); ++i) {
            const std::string key = "payments." + std::to_string(i);
            const Json& entry = (*payments)[i];
            // Entries that are not objects are reported under their index, e.g. "payments.2", and
            // skipped.
            if (!entry.is_object()) {
                validator.invalidChoice(key);
                continue;
            }
            const auto method =
                validator.oneOf(entry, "method", key + ".method", paymentMethodCodes());
            const auto amount =
                validator.number(entry, "amount", key + ".amount", Need::required, 0, kMaxAmount);
            const auto received = validator.number(
                entry, "amount_received", key + ".amount_received", Need::optional, 0, kMaxAmount);
            if (method && amount) {
                // amount_received defaults to the amount, so only cash entries with a larger value
                // imply change. Entries with an invalid method or amount are left out.
                input.payments.push_back({*method, *amount, received.value_or(*amount)});
            }
        }
    }
    // The third argument is whether the voucher is a factura.
    input.customer = readCustomer(validator, body, input.voucherType == "factura");
    // Without a payments list the whole amount goes to the main method.
    if (input.payments.empty() && validator.ok() && input.amountPaid > 0) {
        const double received =
            input.paymentMethod == "efectivo" && cashReceived > 0 ? cashReceived : input.amountPaid;
        input.payments.push_back({input.paymentMethod, input.amountPaid, received});
    }
    return input;
}

// Refuses payments that do not cover what is due (one peso of tolerance for the fractions a
// percentage tip leaves), tips above the bill they are left on, and card, transfer or other
// payments beyond what is due: only cash can be handed back as change.
void requireCovered(Validator& validator, const Json& body, const PaymentInput& input,
                    double billed) {
    // Errors point at "payments" when that list was sent, otherwise at amount_paid.
    const std::string key = body.contains("payments") ? "payments" : "amount_paid";
    // Half a centavo of slack absorbs float noise, so a tip equal to the bill passes.
    if (input.tip > billed + 0.005) {
        validator.notGreater("tip_amount", roundPesos(billed));
        return;
    }
    const double due = billed + input.tip;
    // Paid is summed over all methods; withoutCash adds up every method other than efectivo.
    double paid = 0, withoutCash = 0;
    for (const auto& payment : input.payments) {
        paid += payment.amount;
        if (payment.method != "efectivo") withoutCash += payment.amount;
    }
    if (input.payments.empty()) paid = due;  // nothing stated: the amount due is charged
    // Example: billed 100000 and tip 10000 give due 110000. Card 60000 plus cash 49500 is 109500,
    // which falls short by more than 1, so at least 110000 is asked. A total of 109999.5 passes.
    if (paid + 1.0 < due) {
        validator.atLeast(key, roundPesos(due));
    } else if (withoutCash > due + 1.0) {
        validator.refuse(
            key, "The card and transfer payments exceed the amount due of " + pesosText(due) + ".",
            "Los pagos con tarjeta o transferencia no pueden superar el total a "
            "pagar (" +
                pesosText(due) + ").");
    }
}

// A checkout's client UUID belongs to the table it paid: sent again from another table it is a
// client fault (a stale screen, a copied body), never that table's payment.
void requireSameTable(Database& db, std::int64_t saleId, std::int64_t tableId) {
    // The left join keeps sales whose table row is gone.
    auto row = db.query(
        "SELECT s.dining_table_id, t.name FROM sales s "
        "LEFT JOIN dining_tables t ON t.id = s.dining_table_id WHERE s.id = ?",
        saleId);
    // A sale not found, a sale without a table, and a sale from this same table all pass. Only a
    // sale recorded at a different table is refused with 409, naming that table.
    if (!row.step() || row.isNull(0) || row.integer(0) == tableId) return;
    throw HttpError(409, "Este cobro ya se registro en " + row.text(1) +
                             ". Actualiza las mesas antes de cobrar de nuevo.");
}

Json checkoutReply(RequestContext& ctx, std::int64_t saleId, std::int64_t tableId,
                   const std::string& message) {
    // auto_print follows the voucher settings and defaults to true when they lack it. One copy is
    // always asked for.
    const Json voucherSettings = voucherSettingsObject(ctx.db);
    Json print = Json::object();
    print["auto_print"] = voucherSettings.value("auto_print", Json(true));
    print["copies"] = 1;
    Json data = Json::object();
    data["sale"] = saleJson(ctx.state, ctx.db, saleId, false);
    data["sale_id"] = saleId;
    data["voucher"] = saleVoucher(ctx.state, ctx.db, saleId);
    data["print"] = std::move(print);
    // The table is sent as it is after the payment, so the till sees it freed or with its
    // remaining lines.
    data["table"] = tableJson(ctx.db, tableId);
    return success(std::move(data), message);
}

// The quantity is passed apart from the line because a split bills only part of it.
DocumentLine documentLine(const OrderLine& line, double quantity) {
    DocumentLine document;
    document.productId = line.productId;
    // A custom name that trims to empty falls back to the product name.
    document.name =
        line.customName && !trimmed(*line.customName).empty() ? *line.customName : line.productName;
    document.quantity = quantity;
    document.weighted = line.weighted;
    document.unitPrice = line.unitPrice;
    document.taxRate = line.taxRate;
    return document;
}

// Fields shared by full and split checkouts. Source "mesa" and the table and order ids tie the
// sale to the table. Lines and split mode are added by the caller.
SaleDraft tableSale(RequestContext& ctx, const PaymentInput& input, const std::string& uuid,
                    std::int64_t tableId, std::int64_t orderId) {
    SaleDraft draft;
    draft.accountId = ctx.accountId;
    draft.clientUuid = uuid;
    draft.source = "mesa";
    draft.voucherType = input.voucherType;
    draft.paymentMethod = input.paymentMethod;
    draft.warehouseId = mainWarehouseId(ctx.db);
    draft.userId = ctx.userId;
    draft.amountPaid = input.amountPaid;
    draft.tip = input.tip;
    draft.customer = input.customer;
    draft.payments = input.payments;
    draft.tableId = tableId;
    draft.orderId = orderId;
    return draft;
}

// A checkout whose client UUID is known is answered with the sale recorded under it, whatever
// the body says now (another document type, payment or expected order): it is the same payment.
Json checkout(RequestContext& ctx) {
    // The UUID is read and checked on its own, before anything else in the body, so a retry is
    // recognised even if other fields changed or became invalid.
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    const Json& body = ctx.body();
    Validator validator;
    const auto uuid = validator.text(body, "client_uuid", "client_uuid", Need::required, 100);
    validator.check();
    // The repeat lookup comes before the expected-order and open-order checks, because after a
    // successful payment the order is closed and those checks would fail on a retry.
    if (const auto saleId = repeatedDocument(ctx.db, ctx.accountId, *uuid, "checkout")) {
        requireSameTable(ctx.db, *saleId, tableId);
        // The commit here ends the request's transaction before the reply of the earlier sale is
        // built.
        ctx.commit();
        return checkoutReply(ctx, *saleId, tableId, "Mesa ya cobrada.");
    }
    // The guarded checks only run for a new payment.
    requireExpectedOrder(ctx, tableId);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const auto lines = orderLines(ctx.db, orderId);
    if (lines.empty()) throw HttpError(422, "La mesa no tiene productos para cobrar.");

    const PaymentInput input = readPayment(validator, ctx.db, body);
    validator.check();
    SaleDraft draft = tableSale(ctx, input, *uuid, tableId, orderId);
    double billed = 0;
    // Every line is billed at its full remaining quantity. billed uses the same rounded line
    // totals as the order's total, so the till's shown total is what requireCovered compares
    // against.
    for (const auto& line : lines) {
        draft.lines.push_back(documentLine(line, line.quantity));
        billed += line.total();
    }
    requireCovered(validator, body, input, billed);
    validator.check();

    // Recording the sale and closing the order are committed together below, so the table never
    // stays open with the sale recorded.
    const std::int64_t saleId = recordSale(ctx.db, draft);
    closeOrder(ctx.db, orderId, "paid");
    ctx.commit();
    // 201 is used for a new sale only; a repeated UUID is answered with 200.
    ctx.status = 201;
    return checkoutReply(ctx, saleId, tableId, "Mesa cobrada correctamente.");
}

Json splitCheckout(RequestContext& ctx) {
    const std::int64_t tableId = ctx.pathId(1);
    requireTable(ctx, tableId);
    const Json& body = ctx.body();
    Validator validator;
    const auto uuid = validator.text(body, "client_uuid", "client_uuid", Need::required, 100);
    validator.check();
    if (const auto saleId = repeatedDocument(ctx.db, ctx.accountId, *uuid, "checkout")) {
        requireSameTable(ctx.db, *saleId, tableId);
        ctx.commit();
        return checkoutReply(ctx, *saleId, tableId, "Division ya cobrada.");
    }
    requireExpectedOrder(ctx, tableId);
    const std::int64_t orderId = requireOpenOrder(ctx, tableId);
    const auto lines = orderLines(ctx.db, orderId);
    if (lines.empty()) throw HttpError(422, "La mesa no tiene productos para cobrar.");
    // The full remaining total only bounds split_amount.
    double orderTotal = 0;
    for (const auto& line : lines) orderTotal += line.total();

    const auto mode = validator.oneOf(body, "split_mode", "split_mode", {"items", "amount"});
    std::optional<double> splitAmount;
    if (mode == "amount") {
        // An amount split must lie between 1 and the remaining total. The floor of 1.0 keeps the
        // range valid when the total is under one peso.
        splitAmount = validator.number(body, "split_amount", "split_amount", Need::required, 1,
                                       std::max(1.0, orderTotal));
    }
    // Paid quantity per line; a later entry for the same line replaces an earlier one.
    std::map<std::int64_t, double> paid;
    // Item ids in the order they first appear, so the document lines follow the request.
    std::vector<std::int64_t> order;
    // The items list is required in both split modes.
    if (const Json* items = validator.list(body, "items", "items")) {
        for (std::size_t i = 0; i < items->size(); ++i) {
            const std::string key = "items." + std::to_string(i);
            const Json& entry = (*items)[i];
            if (!entry.is_object()) {
                validator.invalidChoice(key);
                continue;
            }
            const auto itemId = validator.integer(entry, "item_id", key + ".item_id");
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const OrderLine& l) {
                return itemId && l.id == *itemId;
            });
            // An item id that is not a line of this order is refused under its index, e.g.
            // "items.0.item_id".
            if (itemId && line == lines.end()) validator.invalidChoice(key + ".item_id");
            // The upper bound is the line's quantity plus kQuantityEpsilon; with no matching line
            // there is no upper bound, since the entry is refused anyway.
            const auto quantity = validator.number(
                entry, "quantity", key + ".quantity", Need::required, 0.000001,
                line != lines.end() ? std::optional<double>(line->quantity + kQuantityEpsilon)
                                    : std::nullopt);
            if (itemId && line != lines.end() && quantity) {
                if (!paid.contains(*itemId)) order.push_back(*itemId);
                // Clamped to the line's quantity. Example: a line of 2 with an entry of 2.0000005
                // pays exactly 2.
                paid[*itemId] = std::min(*quantity, line->quantity);
            }
        }
    }
    const PaymentInput input = readPayment(validator, ctx.db, body);
    validator.check();

    SaleDraft draft = tableSale(ctx, input, *uuid, tableId, orderId);
    draft.splitMode = *mode;
    double billed = 0;
    // Only the named lines are billed, each at its paid quantity.
    for (const auto id : order) {
        const auto& line = *std::find_if(lines.begin(), lines.end(),
                                         [&](const OrderLine& l) { return l.id == id; });
        draft.lines.push_back(documentLine(line, paid[id]));
        // billed sums the drafted lines' totals, so coverage is checked against the partial bill
        // and not the whole order.
        billed += lineTotal(draft.lines.back());
    }
    requireCovered(validator, body, input, billed);
    validator.check();

    const std::int64_t saleId = recordSale(ctx.db, draft);
    // Example: three beers with one paid leaves a line of 2; all three paid leaves 0, which is at
    // most kQuantityEpsilon, so the line is deleted.
    for (const auto& [id, quantity] : paid) {
        const auto& line = *std::find_if(lines.begin(), lines.end(),
                                         [&](const OrderLine& l) { return l.id == id; });
        const double left = line.quantity - quantity;
        if (left <= kQuantityEpsilon) {
            ctx.db.run("DELETE FROM order_items WHERE id = ?", id);
        } else {
            ctx.db.run("UPDATE order_items SET quantity = ? WHERE id = ?", left, id);
        }
    }
    // The amount added is the total the sale was recorded with, read back from the sale row, not
    // the billed figure computed above.
    const double saleTotal = ctx.db.scalarReal("SELECT total FROM sales WHERE id = ?", saleId);
    ctx.db.run("UPDATE table_orders SET split_paid_amount = split_paid_amount + ? WHERE id = ?",
               saleTotal, orderId);
    // Nothing left at the table: the bill is settled and the table is free again.
    if (!ctx.db.scalarInteger("SELECT 1 FROM order_items WHERE order_id = ? LIMIT 1", orderId)) {
        // closeOrder also bumps the version, so both branches give the order a new version.
        closeOrder(ctx.db, orderId, "paid");
    } else {
        touchOrder(ctx.db, orderId);
    }
    // Sale, line changes and order update are committed together.
    ctx.commit();
    ctx.status = 201;
    return checkoutReply(ctx, saleId, tableId, "Cuenta dividida y cobrada correctamente.");
}

// ---- cash register -------------------------------------------------------------------------

Json openCashRegister(RequestContext& ctx) {
    // The UUID is checked first, so a repeated open request returns the session it opened, with
    // status 200, even if a session is open by then.
    const Json& body = ctx.body();
    Validator validator;
    const auto uuid = validator.text(body, "client_uuid", "client_uuid", Need::required, 100);
    validator.check();
    if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, "cash_open")) {
        return success(cashSessionJson(ctx.db, *id), "Caja ya abierta.");
    }
    // The warehouse is required and must exist. The opening amount may be anywhere from 0 to
    // 1000000000.
    const auto warehouse = validator.integer(body, "warehouse_id", "warehouse_id");
    if (warehouse && !warehouseExists(ctx.db, *warehouse)) validator.invalidChoice("warehouse_id");
    const auto opening =
        validator.number(body, "opening_amount", "opening_amount", Need::required, 0, 1000000000);
    validator.check();
    // At most one open session per account and warehouse; a second open gets 422.
    if (openCashSessionId(ctx.db, ctx.accountId, *warehouse)) {
        throw HttpError(422, "Ya hay una caja abierta en este almacen.");
    }
    // The session and its UUID record are committed together, so a retry always finds the session
    // it created.
    Database::Transaction transaction(ctx.db);
    ctx.db.run(
        "INSERT INTO cash_sessions (account_id, warehouse_id, user_id, cashier_name, status, "
        "opened_ms, opening_amount) VALUES (?, ?, ?, ?, 'open', ?, ?)",
        ctx.accountId, *warehouse, ctx.userId, ctx.userName, nowMs(), *opening);
    const std::int64_t id = ctx.db.lastInsertId();
    rememberClientDocument(ctx.db, ctx.accountId, *uuid, "cash_open", id);
    transaction.commit();
    ctx.status = 201;
    return success(cashSessionJson(ctx.db, id), "Caja abierta correctamente.");
}

Json closeCashRegister(RequestContext& ctx) {
    const Json& body = ctx.body();
    Validator validator;
    const auto uuid = validator.text(body, "client_uuid", "client_uuid", Need::required, 100);
    validator.check();
    if (const auto id = repeatedDocument(ctx.db, ctx.accountId, *uuid, "cash_close")) {
        return success(cashSessionJson(ctx.db, *id), "Caja ya cerrada.");
    }
    // cash_register_id is read unless only cash_session_id was sent. With neither, the
    // required-field error is reported under cash_register_id.
    const char* idKey = body.contains("cash_register_id") || !body.contains("cash_session_id")
                            ? "cash_register_id"
                            : "cash_session_id";
    const auto sessionId = validator.integer(body, idKey, idKey);
    // A session of another account is refused like an unknown id.
    if (sessionId &&
        !ctx.db.scalarInteger("SELECT 1 FROM cash_sessions WHERE id = ? AND account_id = ?",
                              *sessionId, ctx.accountId)) {
        validator.invalidChoice(idKey);
    }
    const auto counted =
        validator.number(body, "counted_amount", "counted_amount", Need::required, 0, 1000000000);
    const auto notes = validator.text(body, "notes", "notes", Need::optional, 1000);
    validator.check();
    auto status = ctx.db.query("SELECT status FROM cash_sessions WHERE id = ?", *sessionId);
    status.step();
    // Closing an already closed session under a new UUID gets 422; only the same UUID gets the
    // earlier result.
    if (status.text(0) != "open") throw HttpError(422, "La caja ya esta cerrada.");

    Database::Transaction transaction(ctx.db);
    // expected_at_close is computed at this moment and stored, so the counted and expected amounts
    // stay comparable after later changes.
    ctx.db.run(
        "UPDATE cash_sessions SET status = 'closed', closed_ms = ?, counted_amount = ?, "
        "expected_at_close = ?, notes = ? WHERE id = ?",
        nowMs(), *counted, expectedCash(ctx.db, *sessionId), notes, *sessionId);
    // Recorded in the same transaction as the close, so a retry with this UUID is answered from
    // the closed session.
    rememberClientDocument(ctx.db, ctx.accountId, *uuid, "cash_close", *sessionId);
    transaction.commit();
    return success(cashSessionJson(ctx.db, *sessionId), "Caja cerrada correctamente.");
}

Json currentCashRegister(RequestContext& ctx) {
    // Only the main warehouse is looked at. With no open session, is_open is false and data is
    // null.
    const auto session = openCashSessionId(ctx.db, ctx.accountId, mainWarehouseId(ctx.db));
    Json data = Json::object();
    data["is_open"] = session.has_value();
    data["data"] = session ? cashSessionJson(ctx.db, *session) : Json(nullptr);
    return success(std::move(data));
}

}  // namespace

// Each "(\d+)" group is a path capture: the first is the table id, the second the item id.
void addRestaurantRoutes(Routes& routes) {
    const std::string table = "/api/v1/dining-tables/(\\d+)";
    routes.push_back({"GET", "/api/v1/pos/context", true, posContext});
    routes.push_back({"GET", "/api/v1/dining-tables", true, listTables});
    routes.push_back({"GET", table, true, showTable});
    routes.push_back({"POST", table + "/open", true, openTable});
    routes.push_back({"POST", table + "/items/product", true, addProduct});
    routes.push_back({"POST", table + "/items/custom", true, addCustom});
    routes.push_back({"PATCH", table + "/items/(\\d+)", true, updateItem});
    routes.push_back({"DELETE", table + "/items/(\\d+)", true, deleteItem});
    routes.push_back({"POST", table + "/move", true, moveTable});
    routes.push_back({"POST", table + "/merge", true, mergeTable});
    routes.push_back({"POST", table + "/cancel", true, cancelTable});
    routes.push_back({"POST", table + "/checkout", true, checkout});
    routes.push_back({"POST", table + "/split-checkout", true, splitCheckout});
    routes.push_back({"POST", "/api/v1/cash-register/open", true, openCashRegister});
    routes.push_back({"POST", "/api/v1/cash-register/close", true, closeCashRegister});
    routes.push_back({"GET", "/api/v1/cash-register/current", true, currentCashRegister});
    // Every change of a table, a checkout or the cash register reads and writes in one
    // transaction, so two terminals acting on the same table at once cannot both succeed.
    for (auto& route : routes) {
        // rfind with position 0 only matches at the start, so this is a prefix test.
        if (route.method != "GET" && (route.pattern.rfind("/api/v1/dining-tables", 0) == 0 ||
                                      route.pattern.rfind("/api/v1/cash-register", 0) == 0)) {
            route.writes = Route::Writes::inTransaction;
        }
    }
}

}  // namespace tarvo::sandbox
