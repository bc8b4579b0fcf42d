/*
 * Builds the sandbox database from nothing and puts accounts and users into it. resetToSeed drops
 * every table, then creates the schema and writes the shared settings, catalogue, warehouses and
 * stock, plus the demo account's own tables and sequences, all in one transaction. It writes no
 * user, so ensureDemoUser and ensureAccount must run afterwards to put logins back. Product SKUs,
 * barcodes and stock are derived from each entry's position in the constant seed tables.
 * schemaVersion and productCount read an existing file without changing it.
 */
#include "sandbox/seed.h"

#include "sandbox/database.h"
#include "sandbox/generated_products.h"
#include "sandbox/sandbox_context.h"

#include <array>
#include <string_view>

namespace tarvo::sandbox {

namespace {

// The settings, voucher settings, catalogue, warehouses and stock carry no account_id, so every
// account shares them. Sequences, client_documents, cash sessions, dining tables, orders, sales
// and quotations are scoped by account_id. Client UUIDs are unique per account and compared
// case-insensitively, as are user e-mails across the whole file. The statements have no IF NOT
// EXISTS, so this script fails on a file that still holds the tables and must follow kDropAll.
constexpr std::string_view kSchema = R"SQL(
CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE voucher_settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE accounts (id INTEGER PRIMARY KEY, name TEXT NOT NULL);
CREATE TABLE users (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    name TEXT NOT NULL, email TEXT NOT NULL UNIQUE COLLATE NOCASE,
    password_salt TEXT NOT NULL, password_digest TEXT NOT NULL);
CREATE TABLE tokens (
    token_digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
    device_name TEXT, created_ms INTEGER NOT NULL);
CREATE TABLE categories (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, color TEXT, position INTEGER NOT NULL,
    pictogram TEXT NOT NULL);
CREATE TABLE products (
    id INTEGER PRIMARY KEY, category_id INTEGER REFERENCES categories(id), name TEXT NOT NULL,
    sku TEXT, barcode TEXT UNIQUE, price REAL NOT NULL, tax_rate REAL NOT NULL DEFAULT 19,
    is_weighted INTEGER NOT NULL DEFAULT 0, weight_step_grams INTEGER NOT NULL DEFAULT 10,
    best_seller_rank INTEGER, search_text TEXT NOT NULL DEFAULT '');
CREATE INDEX products_name ON products(name COLLATE NOCASE);
CREATE INDEX products_sku ON products(sku COLLATE NOCASE);
CREATE INDEX products_category ON products(category_id);
CREATE TABLE warehouses (
    id INTEGER PRIMARY KEY, name TEXT NOT NULL, code TEXT NOT NULL, is_main INTEGER NOT NULL);
CREATE TABLE stock (
    product_id INTEGER NOT NULL REFERENCES products(id),
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id), quantity REAL NOT NULL,
    PRIMARY KEY (product_id, warehouse_id));
CREATE TABLE sequences (
    account_id INTEGER NOT NULL REFERENCES accounts(id), name TEXT NOT NULL,
    value INTEGER NOT NULL, PRIMARY KEY (account_id, name));
CREATE TABLE client_documents (
    account_id INTEGER NOT NULL REFERENCES accounts(id), client_uuid TEXT NOT NULL COLLATE NOCASE,
    kind TEXT NOT NULL, document_id INTEGER NOT NULL, created_ms INTEGER NOT NULL,
    PRIMARY KEY (account_id, client_uuid));
CREATE TABLE cash_sessions (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    warehouse_id INTEGER NOT NULL REFERENCES warehouses(id),
    user_id INTEGER NOT NULL, cashier_name TEXT NOT NULL, status TEXT NOT NULL,
    opened_ms INTEGER NOT NULL, closed_ms INTEGER, opening_amount REAL NOT NULL,
    counted_amount REAL, expected_at_close REAL, notes TEXT);
CREATE INDEX cash_sessions_open ON cash_sessions(account_id, warehouse_id, status);
CREATE TABLE dining_tables (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    name TEXT NOT NULL, code TEXT NOT NULL, zone TEXT NOT NULL,
    capacity INTEGER NOT NULL, position INTEGER NOT NULL);
CREATE INDEX dining_tables_account ON dining_tables(account_id, position);
CREATE TABLE table_orders (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    dining_table_id INTEGER NOT NULL REFERENCES dining_tables(id),
    status TEXT NOT NULL, version INTEGER NOT NULL DEFAULT 1, opened_ms INTEGER NOT NULL,
    closed_ms INTEGER, user_id INTEGER,
    split_paid_amount REAL NOT NULL DEFAULT 0, cancel_reason_code TEXT,
    cancel_reason_text TEXT, stock_action TEXT, merged_into_order_id INTEGER);
CREATE INDEX table_orders_open ON table_orders(dining_table_id, status);
CREATE INDEX table_orders_account ON table_orders(account_id, status);
CREATE TABLE order_items (
    id INTEGER PRIMARY KEY, order_id INTEGER NOT NULL REFERENCES table_orders(id),
    product_id INTEGER REFERENCES products(id), product_name TEXT NOT NULL, custom_name TEXT,
    quantity REAL NOT NULL, unit_price REAL NOT NULL, tax_rate REAL NOT NULL,
    is_weighted INTEGER NOT NULL DEFAULT 0, notes TEXT, position INTEGER NOT NULL);
CREATE TABLE sales (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    client_uuid TEXT COLLATE NOCASE, source TEXT NOT NULL,
    voucher_type TEXT NOT NULL, voucher_number TEXT NOT NULL, dte_type INTEGER, dte_folio TEXT,
    stamped_ms INTEGER, status TEXT NOT NULL, warehouse_id INTEGER NOT NULL,
    cash_session_id INTEGER REFERENCES cash_sessions(id), dining_table_id INTEGER,
    order_id INTEGER, user_id INTEGER NOT NULL, payment_method TEXT NOT NULL,
    amount_paid REAL NOT NULL, change_amount REAL NOT NULL, subtotal REAL NOT NULL,
    net REAL NOT NULL, tax REAL NOT NULL, discount REAL NOT NULL, tip REAL NOT NULL,
    total REAL NOT NULL, customer TEXT, split_mode TEXT, created_ms INTEGER NOT NULL,
    UNIQUE (account_id, client_uuid));
CREATE INDEX sales_created ON sales(account_id, created_ms);
CREATE INDEX sales_session ON sales(cash_session_id);
CREATE TABLE sale_items (
    id INTEGER PRIMARY KEY, sale_id INTEGER NOT NULL REFERENCES sales(id),
    product_id INTEGER, name TEXT NOT NULL, quantity REAL NOT NULL,
    is_weighted INTEGER NOT NULL, unit_price REAL NOT NULL, tax_rate REAL NOT NULL,
    discount REAL NOT NULL, line_total REAL NOT NULL);
CREATE INDEX sale_items_sale ON sale_items(sale_id);
CREATE TABLE sale_payments (
    id INTEGER PRIMARY KEY, sale_id INTEGER NOT NULL REFERENCES sales(id),
    method TEXT NOT NULL, amount REAL NOT NULL, amount_received REAL NOT NULL,
    change_amount REAL NOT NULL);
CREATE INDEX sale_payments_sale ON sale_payments(sale_id);
CREATE TABLE quotations (
    id INTEGER PRIMARY KEY, account_id INTEGER NOT NULL REFERENCES accounts(id),
    client_uuid TEXT COLLATE NOCASE, number TEXT NOT NULL,
    status TEXT NOT NULL,
    warehouse_id INTEGER NOT NULL, user_id INTEGER NOT NULL, customer TEXT,
    subtotal REAL NOT NULL, net REAL NOT NULL, tax REAL NOT NULL, total REAL NOT NULL,
    created_ms INTEGER NOT NULL, UNIQUE (account_id, client_uuid));
CREATE INDEX quotations_created ON quotations(account_id, created_ms);
CREATE TABLE quotation_items (
    id INTEGER PRIMARY KEY, quotation_id INTEGER NOT NULL REFERENCES quotations(id),
    product_id INTEGER, name TEXT NOT NULL, quantity REAL NOT NULL,
    is_weighted INTEGER NOT NULL, unit_price REAL NOT NULL, tax_rate REAL NOT NULL,
    discount REAL NOT NULL, line_total REAL NOT NULL);
CREATE INDEX quotation_items_quotation ON quotation_items(quotation_id);
CREATE INDEX order_items_order ON order_items(order_id);
)SQL";

constexpr std::string_view kDropAll = R"SQL(
PRAGMA foreign_keys=OFF;
DROP TABLE IF EXISTS quotation_items; DROP TABLE IF EXISTS quotations;
DROP TABLE IF EXISTS sale_payments; DROP TABLE IF EXISTS sale_items; DROP TABLE IF EXISTS sales;
DROP TABLE IF EXISTS order_items; DROP TABLE IF EXISTS table_orders;
DROP TABLE IF EXISTS dining_tables; DROP TABLE IF EXISTS cash_sessions;
DROP TABLE IF EXISTS client_documents; DROP TABLE IF EXISTS sequences; DROP TABLE IF EXISTS stock;
DROP TABLE IF EXISTS warehouses; DROP TABLE IF EXISTS products; DROP TABLE IF EXISTS categories;
DROP TABLE IF EXISTS tokens; DROP TABLE IF EXISTS users; DROP TABLE IF EXISTS accounts;
DROP TABLE IF EXISTS voucher_settings; DROP TABLE IF EXISTS settings;
PRAGMA foreign_keys=ON;
)SQL";

// One entry per category. The category's id and position are its 1-based index in kCategories.
struct CategorySeed {
    const char* name;
    // Stored in the color column as a hex colour.
    const char* colour;
    const char* pictogram;
    // Start of each product SKU, for example "CAF-001" for the first product of the first
    // category.
    const char* skuPrefix;
};

// The order here fixes the category ids that ProductSeed::category refers to, so reordering it
// moves products between categories.
constexpr std::array<CategorySeed, 8> kCategories{{
    {"Cafes", "#6F4E37", "cup", "CAF"},
    {"Bebidas", "#1E88E5", "bottle", "BEB"},
    {"Jugos naturales", "#FB8C00", "juice", "JUG"},
    {"Sandwiches", "#E53935", "sandwich", "SAN"},
    {"Empanadas", "#C0893B", "empanada", "EMP"},
    {"Platos de fondo", "#43A047", "plate", "PLA"},
    {"Pasteleria", "#D81B60", "cake", "PAS"},
    {"Panaderia y fiambreria", "#8D6E63", "bread", "PAN"},
}};

// Barcode kind: 'P' packaged goods (Chilean GS1 prefix 780), 'I' made in house (internal
// prefix 200), '-' none. Weight step only matters for weighted products.
struct ProductSeed {
    // Also chooses the SKU prefix and counts toward the per-category SKU number.
    int category;  // 1-based index into kCategories
    const char* name;
    double price;
    // Picks the barcode formula in seedCatalogue. It also sets stock: 'P' gets 120 in the main
    // warehouse and 300 in the second.
    char barcode;
    bool weighted = false;
    // Written only for weighted products. Every other product stores 10.
    int stepGrams = 10;
    // 0 means no rank and is stored as NULL. The non-zero ranks in kProducts are unique.
    int bestSellerRank = 0;
};

// A product's id is its 1-based index here, so inserting an entry mid-array changes the ids, SKUs
// and barcodes of every entry after it.
constexpr std::array<ProductSeed, 80> kProducts{{
    {1, "Espresso", 1900, 'I'},
    {1, "Espresso doble", 2500, 'I'},
    {1, "Café americano", 2300, 'I', false, 10, 1},
    {1, "Cortado", 2500, 'I', false, 10, 2},
    {1, "Capuccino", 2900, 'I', false, 10, 3},
    {1, "Café latte", 3100, 'I'},
    {1, "Mokaccino", 3400, 'I'},
    {1, "Chocolate caliente", 2900, 'I'},
    {1, "Té Ceylán", 1600, 'I'},
    {1, "Agua de hierbas", 1600, '-'},
    {2, "Coca-Cola 350 ml", 1800, 'P', false, 10, 7},
    {2, "Coca-Cola Zero 350 ml", 1800, 'P'},
    {2, "Fanta 350 ml", 1800, 'P'},
    {2, "Sprite 350 ml", 1800, 'P'},
    {2, "Bilz 350 ml", 1700, 'P'},
    {2, "Pap 350 ml", 1700, 'P'},
    {2, "Agua mineral con gas 500 ml", 1500, 'P'},
    {2, "Agua mineral sin gas 500 ml", 1500, 'P', false, 10, 15},
    {2, "Cerveza Kunstmann Torobayo 330 ml", 3900, 'P'},
    {2, "Limonada menta jengibre", 2900, '-'},
    {3, "Jugo de frutilla", 3200, 'I', false, 10, 8},
    {3, "Jugo de frambuesa", 3400, 'I'},
    {3, "Jugo de mango", 3400, 'I'},
    {3, "Jugo de piña", 3200, 'I'},
    {3, "Jugo de naranja", 2900, 'I'},
    {3, "Jugo de melón tuna", 3200, 'I'},
    {3, "Jugo de maracuyá", 3400, 'I'},
    {3, "Jugo de arándano", 3400, 'I'},
    {3, "Mote con huesillo", 2500, 'I'},
    {3, "Limonada clásica", 2600, '-'},
    {4, "Barros Luco", 7900, 'I', false, 10, 6},
    {4, "Barros Jarpa", 6900, 'I'},
    {4, "Chacarero", 8400, 'I', false, 10, 13},
    {4, "Churrasco italiano", 7900, 'I'},
    {4, "Completo italiano", 3200, 'I', false, 10, 5},
    {4, "Completo dinámico", 3600, 'I'},
    {4, "As italiano", 4900, 'I'},
    {4, "Lomito italiano", 7500, 'I'},
    {4, "Ave palta", 6200, 'I'},
    {4, "Ave mayo", 5900, 'I'},
    {5, "Empanada de pino", 2900, 'I', false, 10, 4},
    {5, "Empanada de queso", 2400, 'I'},
    {5, "Empanada napolitana", 2800, 'I'},
    {5, "Empanada camarón queso", 3600, 'I'},
    {5, "Empanada de mariscos", 3800, 'I'},
    {5, "Empanada champiñón queso", 2800, 'I'},
    {5, "Empanada pollo queso", 2900, 'I'},
    {5, "Empanada vegetariana", 2700, 'I'},
    {5, "Empanada de queso frita", 2200, 'I'},
    {5, "Empanaditas de queso (6 un.)", 3500, 'I'},
    {6, "Pastel de choclo", 9500, '-', false, 10, 11},
    {6, "Cazuela de vacuno", 8900, '-'},
    {6, "Lomo a lo pobre", 12900, '-', false, 10, 9},
    {6, "Porotos granados", 7900, '-'},
    {6, "Charquicán", 7500, '-'},
    {6, "Pollo arvejado con arroz", 7900, 'I'},
    {6, "Plateada con puré picante", 11900, 'I'},
    {6, "Reineta a la plancha", 10900, 'I'},
    {6, "Ensalada César", 7200, 'I'},
    {6, "Humitas con ensalada chilena", 6900, 'I'},
    {7, "Kuchen de nuez", 3200, 'I', false, 10, 10},
    {7, "Kuchen de frambuesa", 3200, 'I'},
    {7, "Torta mil hojas (trozo)", 3600, 'I'},
    {7, "Torta tres leches (trozo)", 3400, 'I'},
    {7, "Berlín de crema", 1600, 'I', false, 10, 14},
    {7, "Alfajor chilenito", 1200, 'P'},
    {7, "Brazo de reina (trozo)", 2900, 'I'},
    {7, "Sopaipillas (4 un.)", 1500, 'I'},
    {7, "Cachito de manjar", 1200, 'I'},
    {7, "Pie de limón (trozo)", 3200, 'I'},
    {8, "Marraqueta (kg)", 2490, 'I', true, 50, 12},
    {8, "Hallulla (kg)", 2390, 'I', true, 50},
    {8, "Pan amasado (kg)", 2990, 'I', true, 50},
    {8, "Queso mantecoso (kg)", 11990, 'I', true, 10},
    {8, "Jamón de pierna (kg)", 13990, 'I', true, 10},
    {8, "Aceitunas de Azapa (kg)", 8990, 'I', true, 25},
    {8, "Manjar Colun 250 g", 2190, 'P'},
    {8, "Mermelada casera de mora 250 g", 3490, 'P'},
    {8, "Café en grano 250 g", 7990, 'P'},
    {8, "Palta Hass (un.)", 1290, '-'},
}};

// The same twelve tables are given to every account. Their position is their 1-based index in
// kTables.
struct TableSeed {
    const char* name;
    const char* code;
    const char* zone;
    int capacity;
};

constexpr std::array<TableSeed, 12> kTables{{
    {"Mesa 1", "S01", "Salon", 2},
    {"Mesa 2", "S02", "Salon", 2},
    {"Mesa 3", "S03", "Salon", 4},
    {"Mesa 4", "S04", "Salon", 4},
    {"Mesa 5", "S05", "Salon", 4},
    {"Mesa 6", "S06", "Salon", 6},
    {"Mesa 7", "S07", "Salon", 6},
    {"Mesa 8", "S08", "Salon", 8},
    {"Terraza 1", "T01", "Terraza", 2},
    {"Terraza 2", "T02", "Terraza", 4},
    {"Terraza 3", "T03", "Terraza", 4},
    {"Terraza 4", "T04", "Terraza", 6},
}};

// EAN-13 from twelve digits: appends the check digit.
std::string ean13(const std::string& twelve) {
    // Digits at even indexes count once and odd indexes count three times. For "000000000001" the
    // last digit sits at index 11, so the sum is 3 and the check digit is (10 - 3) % 10 = 7. The
    // input must be decimal digits only.
    int sum = 0;
    for (std::size_t i = 0; i < twelve.size(); ++i) {
        const int digit = twelve[i] - '0';
        sum += (i % 2 == 0) ? digit : digit * 3;
    }
    // The outer % 10 turns a sum that is already a multiple of ten into check digit 0 instead of
    // 10.
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// Left-pads with zeros to the given width and never truncates: padded(7, 3) is "007", but
// padded(12345, 3) stays "12345".
std::string padded(int value, int width) {
    std::string text = std::to_string(value);
    return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))),
                       '0') +
           text;
}

}  // namespace

// Search text is three lines, each put through searchFolded: the name, the SKU and the barcode. A
// product without a barcode gets an empty third line.
std::string searchText(std::string_view name, std::string_view sku, std::string_view barcode) {
    return joined({searchFolded(name), "\n", searchFolded(sku), "\n", searchFolded(barcode)});
}

namespace {

// Values are JSON text: strings are quoted, while switches and the tax rate are bare JSON
// literals. This is the form setSetting checks.
void seedSettings(Database& db) {
    const std::array<std::pair<const char*, const char*>, 7> settings{{
        {"tax_rate", "19"},
        {"voucher_enabled_types", R"(["comprobante","boleta","factura"])"},
        {"sellora_enabled", "true"},
        {"quotations_enabled", "true"},
        {"pos_title", R"("Cafe El Copihue")"},
        {"show_iva", R"("included")"},
        {"product_display_mode", R"("cards")"},
    }};
    for (const auto& [key, value] : settings) {
        db.run("INSERT INTO settings (key, value) VALUES (?, ?)", key, value);
    }
    const std::array<std::pair<const char*, const char*>, 15> voucher{{
        {"title", R"("Cafe El Copihue")"},
        {"subtitle", R"("Cafeteria y Restaurante")"},
        {"legal_name", R"("Cafe El Copihue SpA")"},
        {"giro", R"("Restaurante y cafeteria")"},
        {"address", R"("Av. Providencia 1234, local 5")"},
        {"commune", R"("Providencia")"},
        {"city", R"("Santiago")"},
        {"rut", R"("76.543.210-3")"},
        {"phone", R"("+56 2 2345 6789")"},
        {"website", R"("www.cafeelcopihue.cl")"},
        {"instagram", R"("@cafeelcopihue")"},
        {"email", R"("hola@cafeelcopihue.cl")"},
        {"auto_print", "true"},
        {"thanks_message", R"("Gracias por su visita. Vuelva pronto!")"},
        {"sii_resolution", R"("Res. Ex. SII N 80 de 2014")"},
    }};
    for (const auto& [key, value] : voucher) {
        db.run("INSERT INTO voucher_settings (key, value) VALUES (?, ?)", key, value);
    }
}

// What each account has of its own: its dining tables (the same floor plan for every account)
// and the numbering of its documents.
void seedAccountRecords(Database& db, std::int64_t accountId) {
    // First numbers of each series, so documents look like a shop that has been trading.
    const std::array<std::pair<const char*, int>, 4> sequences{
        {{"comprobante", 1500}, {"boleta", 24800}, {"factura", 1320}, {"cotizacion", 210}}};
    // The numbering rows are written once, when an account is created. Resetting the seed
    // recreates them only for the demo account.
    for (const auto& [name, value] : sequences) {
        db.run("INSERT INTO sequences (account_id, name, value) VALUES (?, ?, ?)", accountId, name,
               value);
    }
    // Positions run 1 to 12 in kTables order, the order the dining_tables_account index returns
    // them.
    for (std::size_t i = 0; i < kTables.size(); ++i) {
        const auto& table = kTables[i];
        db.run(
            "INSERT INTO dining_tables (account_id, name, code, zone, capacity, position) "
            "VALUES (?, ?, ?, ?, ?, ?)",
            accountId, table.name, table.code, table.zone, table.capacity, static_cast<int>(i + 1));
    }
}

// Must run before any account is seeded. Products reference categories, stock references
// warehouses, and the generated products are added after these.
void seedCatalogue(Database& db) {
    for (std::size_t i = 0; i < kCategories.size(); ++i) {
        const auto& category = kCategories[i];
        db.run(
            "INSERT INTO categories (id, name, color, position, pictogram) VALUES (?, ?, ?, ?, ?)",
            static_cast<int>(i + 1), category.name, category.colour, static_cast<int>(i + 1),
            category.pictogram);
    }
    // Warehouse 1 is the main one, and every product's first stock row goes to it.
    db.run("INSERT INTO warehouses (id, name, code, is_main) VALUES (1, ?, ?, 1)", "Casa Matriz",
           "PRINCIPAL");
    db.run("INSERT INTO warehouses (id, name, code, is_main) VALUES (2, ?, ?, 0)",
           "Bodega Recoleta", "BOD-REC");

    // Counts the products seen so far in each category, to number SKUs within a category. The
    // third product of category 2 becomes "BEB-003".
    std::array<int, kCategories.size()> perCategory{};
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        const auto& product = kProducts[i];
        const int id = static_cast<int>(i + 1);
        const int number = ++perCategory[static_cast<std::size_t>(product.category - 1)];
        const std::string sku =
            std::string(kCategories[product.category - 1].skuPrefix) + "-" + padded(number, 3);
        std::optional<std::string> barcode;
        // Seven fixed digits plus five from the id make twelve, and ean13 appends the thirteenth.
        // For id 11 this is 10000 + 407 = 10407, giving "780654310407". Ids up to 80 stay at five
        // digits, which keeps these barcodes unique.
        if (product.barcode == 'P') barcode = ean13("7806543" + padded(10000 + id * 37, 5));
        // Three, two and seven digits make twelve. The id is part of the code, so no two in-house
        // codes collide. For id 1 in category 1 with number 1: "200" + "01" + "0001001".
        if (product.barcode == 'I')
            barcode = ean13("200" + padded(product.category, 2) + padded(id * 1000 + number, 7));
        std::optional<int> rank;
        if (product.bestSellerRank > 0) rank = product.bestSellerRank;
        // The weighted flag binds as a boolean. A missing barcode or rank is stored as NULL, which
        // the UNIQUE barcode column allows more than once.
        db.run(
            "INSERT INTO products (id, category_id, name, sku, barcode, price, tax_rate, "
            "is_weighted, weight_step_grams, best_seller_rank, search_text) "
            "VALUES (?, ?, ?, ?, ?, ?, 19, ?, ?, ?, ?)",
            id, product.category, product.name, sku, barcode, product.price, product.weighted,
            product.weighted ? product.stepGrams : 10, rank,
            searchText(product.name, sku, barcode.value_or("")));
        // Weighted products start at 25 in the main warehouse whatever their barcode kind. The
        // second warehouse's amount depends only on the barcode kind.
        const double mainStock = product.weighted ? 25.0 : (product.barcode == 'P' ? 120.0 : 80.0);
        const double secondStock = product.barcode == 'P' ? 300.0 : 0.0;
        // Every product gets a stock row in both warehouses, even when the amount is zero.
        db.run("INSERT INTO stock (product_id, warehouse_id, quantity) VALUES (?, 1, ?)", id,
               mainStock);
        db.run("INSERT INTO stock (product_id, warehouse_id, quantity) VALUES (?, 2, ?)", id,
               secondStock);
    }
}

// Sets the user's name and a new salted digest of the password.
void storeUser(Database& db, std::int64_t accountId, const std::string& email,
               const std::string& name, const std::string& password) {
    // A fresh salt on each call means the stored digest changes even when the password is the
    // same.
    const std::string salt = randomHex(16);
    const std::string digest = passwordDigest(password, salt);
    // The e-mail column is NOCASE, so an address differing only in case finds the same user.
    const auto existing = db.scalarInteger("SELECT id FROM users WHERE email = ?", email);
    // An existing user keeps its account: accountId is used only for a new user, and only the name
    // and password change here.
    if (existing) {
        db.run("UPDATE users SET name = ?, password_salt = ?, password_digest = ? WHERE id = ?",
               name, salt, digest, *existing);
    } else {
        db.run(
            "INSERT INTO users (account_id, name, email, password_salt, password_digest) "
            "VALUES (?, ?, ?, ?, ?)",
            accountId, name, email, salt, digest);
    }
}

}  // namespace

// Reads 0 from a file whose version was never set. resetToSeed writes kSchemaVersion there.
int schemaVersion(Database& db) {
    return static_cast<int>(db.scalarInteger("PRAGMA user_version").value_or(0));
}

// A file without the products table, or one that cannot be queried, counts as having no products
// instead of throwing.
int productCount(Database& db) {
    try {
        return static_cast<int>(db.scalarInteger("SELECT COUNT(*) FROM products").value_or(0));
    } catch (const DatabaseError&) {
        return 0;
    }
}

// Everything in the file is discarded, including users and tokens. No login works until
// ensureDemoUser or ensureAccount runs again.
void resetToSeed(Database& db, int extraProducts) {
    db.execScript(kDropAll);
    // The schema and all seed rows go into one transaction that commits only at the end.
    Database::Transaction transaction(db);
    db.execScript(kSchema);
    seedSettings(db);
    seedCatalogue(db);
    // The account row must exist before seedAccountRecords, since its rows reference accounts(id).
    db.run("INSERT INTO accounts (id, name) VALUES (?, ?)", kDemoAccountId, "Cafe El Copihue");
    seedAccountRecords(db, kDemoAccountId);
    // Added after the 80 fixed products, so the fixed ids stay 1 to 80.
    if (extraProducts > 0) addGeneratedProducts(db, extraProducts);
    // Written last inside the transaction, so the version is stored together with the seed it
    // describes.
    db.execScript("PRAGMA user_version = " + std::to_string(kSchemaVersion));
    transaction.commit();
}

void ensureDemoUser(Database& db, const std::string& email, const std::string& name,
                    const std::string& password) {
    // If the e-mail already belongs to a user, only that user's name and password change, and its
    // account stays as it is.
    Database::Transaction transaction(db);
    storeUser(db, kDemoAccountId, email, name, password);
    transaction.commit();
}

// Returns the account id of the user with this e-mail, creating the account when the e-mail is
// new.
std::int64_t ensureAccount(Database& db, const std::string& accountName, const std::string& email,
                           const std::string& userName, const std::string& password) {
    Database::Transaction transaction(db);
    // The account is found through its user's e-mail, which is case-insensitive. An account has no
    // other key here, so two calls with one e-mail reuse one account.
    auto accountId = db.scalarInteger("SELECT account_id FROM users WHERE email = ?", email);
    // A new account gets its own tables and starting sequence numbers. A known one keeps its
    // existing records and is only renamed.
    if (!accountId) {
        db.run("INSERT INTO accounts (name) VALUES (?)", accountName);
        accountId = db.lastInsertId();
        // lastInsertId is read right after the insert into accounts, before seedAccountRecords
        // writes other rows.
        seedAccountRecords(db, *accountId);
    } else {
        db.run("UPDATE accounts SET name = ? WHERE id = ?", accountName, *accountId);
    }
    // Runs in both branches, so calling again with a known e-mail also replaces the password and
    // user name.
    storeUser(db, *accountId, email, userName, password);
    transaction.commit();
    return *accountId;
}

}  // namespace tarvo::sandbox
