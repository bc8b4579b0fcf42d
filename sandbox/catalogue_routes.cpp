// Session and catalogue: ping, login, settings, categories, products, warehouses.

#include "sandbox/documents.h"
#include "sandbox/sandbox_context.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

namespace tarvo::sandbox {

namespace {

// A whole number from the query; the fallback when missing or unreadable, clamped to the range.
std::int64_t queryInteger(const RequestContext& ctx, const std::string& name, std::int64_t fallback,
                          std::int64_t min, std::int64_t max) {
    const auto text = ctx.param(name);
    if (!text) return fallback;
    std::int64_t value = 0;
    const std::string trimmedText = trimmed(*text);
    // from_chars must consume the whole trimmed text: " 12 " trims to "12" and is read, while
    // "12abc", "+5" and a number beyond the 64-bit range all give the fallback.
    const auto result =
        std::from_chars(trimmedText.data(), trimmedText.data() + trimmedText.size(), value);
    if (result.ec != std::errc() || result.ptr != trimmedText.data() + trimmedText.size()) {
        return fallback;
    }
    // Values out of range are clamped, not rejected: per_page=9999 with a maximum of 500 becomes
    // 500, and page=0 becomes 1.
    return std::clamp(value, min, max);
}

// LIKE pattern for a literal text: the wildcards the user typed match only themselves.
std::string containsPattern(const std::string& text) {
    std::string pattern = "%";
    for (char c : text) {
        // The backslash is the ESCAPE character that the listing query declares, so it is escaped
        // too; for example, "50%_x" becomes "%50\%\_x%".
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// The column order is the index that productJson reads (0 is the id, 11 the stock). :warehouse is
// the statement's first parameter, so callers bind the warehouse first, as index 1 or as the first
// query argument.
constexpr const char* kProductColumns =
    "SELECT p.id, p.name, p.barcode, p.sku, p.price, p.tax_rate, p.is_weighted, "
    "p.weight_step_grams, p.category_id, c.name, c.color, COALESCE(s.quantity, 0) "
    "FROM products p LEFT JOIN categories c ON c.id = p.category_id "
    "LEFT JOIN stock s ON s.product_id = p.id AND s.warehouse_id = :warehouse ";

// Builds one product object from a row shaped by kProductColumns. category is null when column 8
// is null; otherwise it is an object nested from columns 8 to 10.
Json productJson(const Statement& row, const std::string& origin) {
    Json product = Json::object();
    const std::int64_t id = row.integer(0);
    const bool weighted = row.integer(6) != 0;
    product["id"] = id;
    product["name"] = row.text(1);
    product["barcode"] = row.isNull(2) ? Json(nullptr) : Json(row.text(2));
    product["sku"] = row.isNull(3) ? Json(nullptr) : Json(row.text(3));
    product["price"] = money(row.real(4));
    product["tax_rate"] = row.real(5);
    product["is_weighted"] = weighted;
    // Weighted products are sold by the kilogram ("kg"), all others by the unit ("un").
    product["unit"] = weighted ? "kg" : "un";
    product["weight_step_grams"] = row.integer(7);
    product["image_url"] = origin + "/media/products/" + std::to_string(id) + ".png";
    product["category_id"] = row.isNull(8) ? Json(nullptr) : Json(row.integer(8));
    if (row.isNull(8)) {
        product["category"] = nullptr;
    } else {
        Json category = Json::object();
        category["id"] = row.integer(8);
        category["name"] = row.text(9);
        category["color"] = row.isNull(10) ? Json(nullptr) : Json(row.text(10));
        product["category"] = std::move(category);
    }
    // Stock is rounded to three decimals: 1.23456 becomes 1234.56, which rounds to 1235, divided
    // by 1000 gives 1.235.
    product["stock_display"] = std::round(row.real(11) * 1000.0) / 1000.0;
    return product;
}

std::int64_t stockWarehouse(RequestContext& ctx) {
    const std::int64_t main = mainWarehouseId(ctx.db);
    // A missing, unreadable or unknown warehouse_id falls back to the main warehouse; a value
    // below 1 is clamped to 1 and then checked like any other id.
    const std::int64_t requested = queryInteger(ctx, "warehouse_id", main, 1, INT64_MAX);
    return warehouseExists(ctx.db, requested) ? requested : main;
}

Json ping(RequestContext&) {
    Json data = Json::object();
    data["name"] = "TarvoPOS sandbox";
    data["api"] = "v1";
    data["time"] = isoTime(nowMs());
    return success(std::move(data), "pong");
}

Json login(RequestContext& ctx) {
    const Json& body = ctx.body();
    Validator validator;
    const auto email = validator.text(body, "email", "email");
    const auto password =
        validator.text(body, "password", "password", Validator::Need::required, 1024);
    const auto device =
        validator.text(body, "device_name", "device_name", Validator::Need::optional);
    validator.check();

    // The user is read first and the statement finished, so the slow hashing below holds no
    // database snapshot, no lock and no transaction: other requests go on meanwhile.
    std::optional<std::int64_t> userId;
    // The placeholder salt lets an unknown e-mail go through the same hashing; the login then
    // fails because userId stays empty.
    std::string name, storedEmail, salt = "0000000000000000", stored;
    {
        auto row = ctx.db.query(
            "SELECT id, name, email, password_salt, password_digest FROM users WHERE email = ?",
            *email);
        if (row.step()) {
            userId = row.integer(0);
            name = row.text(1);
            storedEmail = row.text(2);
            salt = row.text(3);
            stored = row.text(4);
        }
    }
    // The digest is computed even for an unknown e-mail, so both failures take the same time.
    ctx.checkpoint("login.hashing");
    const std::string digest = passwordDigest(*password, salt);
    // An unknown user and a wrong password give the same 401 message.
    if (!userId || !constantTimeEquals(digest, stored)) {
        throw HttpError(401, "Correo o contrasena incorrectos.");
    }
    // The client gets the raw token, but only its SHA-256 digest is stored; logout deletes by the
    // digest it finds in ctx.tokenDigest.
    const std::string token = randomHex(32);
    const std::int64_t now = nowMs();
    Database::Transaction transaction(ctx.db);
    // Expired tokens are swept in the same transaction as the insert: with a lifetime L, a token
    // created exactly at now − L is already deleted.
    ctx.db.run("DELETE FROM tokens WHERE created_ms <= ?", now - ctx.state.tokenLifetimeMs);
    ctx.db.run(
        "INSERT INTO tokens (token_digest, user_id, device_name, created_ms) VALUES (?, ?, ?, ?)",
        sha256Hex(token), *userId, device.value_or("TarvoPOS"), now);
    transaction.commit();

    Json user = Json::object();
    user["id"] = *userId;
    user["name"] = name;
    user["email"] = storedEmail;
    Json data = Json::object();
    data["token"] = token;
    data["token_type"] = "Bearer";
    data["user"] = std::move(user);
    return success(std::move(data), "Sesion iniciada.");
}

Json me(RequestContext& ctx) {
    Json user = Json::object();
    user["id"] = ctx.userId;
    user["name"] = ctx.userName;
    user["email"] = ctx.userEmail;
    return success(std::move(user));
}

Json settings(RequestContext& ctx) {
    Json data = settingsObject(ctx.db);
    // Table payments, cancels, moves and merges take "expected_order_id" and
    // "expected_order_version"; a till sends them only to a server that says so here.
    data["table_order_versions"] = true;
    return success(std::move(data));
}

Json voucherSettings(RequestContext& ctx) {
    const Json stored = voucherSettingsObject(ctx.db);
    Json data = Json::object();
    // Every key in this list appears in the reply, as null when the stored object lacks it, and
    // any other stored key is left out.
    for (const char* key :
         {"title", "subtitle", "address", "commune", "city", "rut", "phone", "website", "instagram",
          "email", "auto_print", "thanks_message", "giro", "legal_name"}) {
        data[key] = stored.contains(key) ? stored[key] : Json(nullptr);
    }
    return success(std::move(data));
}

Json categories(RequestContext& ctx) {
    Json list = Json::array();
    auto rows = ctx.db.query(
        "SELECT c.id, c.name, c.color, COUNT(p.id) FROM categories c "
        "LEFT JOIN products p ON p.category_id = c.id GROUP BY c.id ORDER BY c.position, c.id");
    while (rows.step()) {
        Json category = Json::object();
        category["id"] = rows.integer(0);
        category["name"] = rows.text(1);
        category["color"] = rows.isNull(2) ? Json(nullptr) : Json(rows.text(2));
        category["products_count"] = rows.integer(3);
        list.push_back(std::move(category));
    }
    return success(std::move(list));
}

Json warehouses(RequestContext& ctx) {
    Json list = Json::array();
    auto rows = ctx.db.query("SELECT id, name, code, is_main FROM warehouses ORDER BY id");
    while (rows.step()) {
        Json warehouse = Json::object();
        warehouse["id"] = rows.integer(0);
        warehouse["name"] = rows.text(1);
        warehouse["code"] = rows.text(2);
        warehouse["is_main"] = rows.integer(3) != 0;
        list.push_back(std::move(warehouse));
    }
    return success(std::move(list));
}

// The ids of the products a listing shows, in its order. Kept between requests (the catalogue
// only changes with the seed), so a page costs the same wherever it is in the list.
CatalogueCache::Ids listedIds(RequestContext& ctx, const char* column, bool descending,
                              const std::optional<std::int64_t>& category,
                              const std::optional<std::string>& pattern) {
    // The key joins every input that changes the result; for example, price descending in category
    // 7 with the pattern "%cafe%" gives "p.price|desc|7|%cafe%", and the default listing gives
    // "p.name COLLATE NOCASE|asc|-|".
    const std::string key = joined({column, descending ? "|desc|" : "|asc|",
                                    category ? std::to_string(*category) : std::string("-"), "|",
                                    pattern.value_or("")});
    return ctx.state.catalogue.ids(key, [&] {
        auto rows = ctx.db.prepare(joined(
            {"SELECT p.id FROM products p WHERE (:category IS NULL OR p.category_id = :category) "
             "AND (:pattern IS NULL OR p.search_text LIKE :pattern ESCAPE '\\') ORDER BY ",
             column, descending ? " DESC, p.id DESC" : " ASC, p.id ASC"}));
        // An empty category or pattern binds SQL NULL, which makes its IS NULL test true and so
        // drops that filter.
        rows.bind(":category", category).bind(":pattern", pattern);
        std::vector<std::int64_t> ids;
        while (rows.step()) ids.push_back(rows.integer(0));
        return ids;
    });
}

// The full rows of the given products (at most one page), in the order given.
Json productsById(RequestContext& ctx, const std::int64_t* first, std::size_t count) {
    if (count == 0) return Json::array();
    // One placeholder is added per id (three ids give "IN (?,?,?)"); the warehouse is parameter 1
    // and the ids start at 2.
    std::string sql = joined({kProductColumns, "WHERE p.id IN (?"});
    for (std::size_t i = 1; i < count; ++i) sql += ",?";
    sql += ")";
    auto rows = ctx.db.prepare(sql);
    rows.bind(1, stockWarehouse(ctx));
    for (std::size_t i = 0; i < count; ++i) rows.bind(static_cast<int>(i + 2), first[i]);
    // Rows arrive in the database's order, so they are keyed by id and then emitted in the order
    // the ids were given; an id with no row is skipped.
    std::map<std::int64_t, Json> byId;
    while (rows.step()) byId.emplace(rows.integer(0), productJson(rows, ctx.origin));
    Json list = Json::array();
    for (std::size_t i = 0; i < count; ++i) {
        if (auto it = byId.find(first[i]); it != byId.end()) list.push_back(std::move(it->second));
    }
    return list;
}

Json products(RequestContext& ctx) {
    const std::int64_t perPage = queryInteger(ctx, "per_page", 50, 1, 500);
    const std::int64_t page = queryInteger(ctx, "page", 1, 1, 1'000'000);
    const std::string search = trimmed(ctx.param("search").value_or(""));
    const auto categoryText = ctx.param("category_id");
    // A category_id that is present but unreadable, or negative, becomes -1 and matches no
    // product, so the listing is empty rather than unfiltered; a blank one means no filter.
    const std::optional<std::int64_t> category =
        categoryText && !trimmed(*categoryText).empty()
            ? std::optional<std::int64_t>(queryInteger(ctx, "category_id", -1, -1, INT64_MAX))
            : std::nullopt;

    // Sorting comes from a fixed list; nothing the client sends is pasted into SQL.
    const std::string sort = ctx.param("sort").value_or("name");
    // Any sort value not handled below keeps the name ordering.
    const char* column = "p.name COLLATE NOCASE";
    if (sort == "price") column = "p.price";
    if (sort == "id" || sort == "created_at") column = "p.id";
    if (sort == "sku") column = "p.sku COLLATE NOCASE";
    // Only the exact text "desc" reverses the order; anything else is ascending.
    const bool descending = ctx.param("direction").value_or("asc") == "desc";
    const std::optional<std::string> pattern =
        search.empty() ? std::nullopt
                       : std::optional<std::string>(containsPattern(searchFolded(search)));

    const auto ids = listedIds(ctx, column, descending, category, pattern);
    const auto total = static_cast<std::int64_t>(ids->size());
    // A page past the end starts at total and takes no rows: with total 120 and per_page 50, page
    // 4 gives from 120 and count 0, while page 3 gives from 100 and count 20.
    const std::int64_t from = std::min(total, (page - 1) * perPage);
    const std::int64_t count = std::min(perPage, total - from);
    Json list = productsById(ctx, ids->data() + from, static_cast<std::size_t>(count));

    // Ceiling division with a floor of 1: total 120 and per_page 50 give 3, and an empty listing
    // still reports a last page of 1.
    const std::int64_t lastPage = std::max<std::int64_t>(1, (total + perPage - 1) / perPage);
    Json meta = Json::object();
    meta["current_page"] = page;
    meta["last_page"] = lastPage;
    meta["per_page"] = perPage;
    meta["total"] = total;
    // from and to are 1-based and are null when the page is empty: page 3 above reports 101 and
    // 120.
    meta["from"] = list.empty() ? Json(nullptr) : Json(from + 1);
    meta["to"] = list.empty() ? Json(nullptr) : Json(from + static_cast<std::int64_t>(list.size()));
    Json reply = success(std::move(list));
    reply["meta"] = std::move(meta);
    return reply;
}

Json topSelling(RequestContext& ctx) {
    const std::int64_t limit = queryInteger(ctx, "limit", 20, 1, 100);
    // Units sold decide; the shop's own ranking fills in before anything has been sold.
    auto rows = ctx.db.query(
        joined(
            {kProductColumns,
             "LEFT JOIN (SELECT si.product_id, SUM(CASE WHEN si.is_weighted = 1 THEN 1 "
             "ELSE si.quantity END) AS sold FROM sale_items si JOIN sales sa ON sa.id = si.sale_id "
             "WHERE sa.account_id = :account AND sa.status = 'completada' AND "
             "si.product_id IS NOT NULL GROUP BY si.product_id) "
             "t "
             "ON t.product_id = p.id "
             "WHERE t.sold > 0 OR p.best_seller_rank IS NOT NULL "
             "ORDER BY COALESCE(t.sold, 0) DESC, COALESCE(p.best_seller_rank, 1000000), "
             "p.name COLLATE NOCASE LIMIT :limit"}),
        stockWarehouse(ctx), ctx.accountId, limit);
    Json list = Json::array();
    while (rows.step()) list.push_back(productJson(rows, ctx.origin));
    return success(std::move(list));
}

// Text that is valid UTF-8, so it can be matched and echoed in a message.
bool validUtf8(std::string_view text) {
    // Checks the shape of each lead byte and that enough continuation bytes follow: 0xC3 0xA9
    // passes as one two-byte character, while a lone 0xC3 at the end fails.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80           ? 1
                                   : (byte >> 5) == 0x6  ? 2
                                   : (byte >> 4) == 0xE  ? 3
                                   : (byte >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

Json byBarcode(RequestContext& ctx) {
    const std::string code = trimmed(ctx.matches.at(1));
    // An invalid code and a code over 128 bytes get a 404 that does not repeat the text; only
    // valid, short codes are echoed in the not-found message.
    if (!validUtf8(code) || code.size() > 128) {
        throw HttpError(404, "No existe un producto con ese codigo.");
    }
    auto rows = ctx.db.query(joined({kProductColumns,
                                     "WHERE p.barcode = ? OR p.sku = ? COLLATE NOCASE "
                                     "ORDER BY p.barcode = ? DESC LIMIT 1"}),
                             stockWarehouse(ctx), code, code, code);
    if (!rows.step()) throw HttpError(404, "No existe un producto con el codigo " + code + ".");
    return success(productJson(rows, ctx.origin));
}

Json logout(RequestContext& ctx) {
    // Only the token of the current request is removed; other sessions of the same user stay open.
    ctx.db.run("DELETE FROM tokens WHERE token_digest = ?", ctx.tokenDigest);
    return success(nullptr, "Sesion cerrada.");
}

}  // namespace

void addCatalogueRoutes(Routes& routes) {
    // ping and login are the only routes registered with false in the third field; the barcode
    // route's capture group is the text that byBarcode reads as matches.at(1).
    routes.push_back({"GET", "/api/v1/ping", false, ping});
    routes.push_back({"POST", "/api/v1/auth/login", false, login});
    routes.push_back({"GET", "/api/v1/auth/me", true, me});
    routes.push_back({"GET", "/api/v1/settings", true, settings});
    routes.push_back({"GET", "/api/v1/settings/voucher", true, voucherSettings});
    routes.push_back({"GET", "/api/v1/categories", true, categories});
    routes.push_back({"GET", "/api/v1/warehouses", true, warehouses});
    routes.push_back({"GET", "/api/v1/products", true, products});
    routes.push_back({"GET", "/api/v1/products/top-selling", true, topSelling});
    routes.push_back({"GET", "/api/v1/products/barcode/(.+)", true, byBarcode});
    routes.push_back({"POST", "/api/v1/auth/logout", true, logout});
}

}  // namespace tarvo::sandbox
