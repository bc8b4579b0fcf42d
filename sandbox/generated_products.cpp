/*
 * Fills the products and stock tables with a repeatable catalogue. Product i rotates through the
 * kinds table, and its name comes from mixed-radix digits of i divided by the kind count. Price
 * and stock levels come from one seeded generator that is drawn in a fixed order, so the same
 * count, table order and call order give identical rows. Ids continue after the highest existing
 * product id. Each product also gets one stock row for warehouse 1 and one for warehouse 2,
 * through two statements that are prepared once and reused for every product.
 */
#include "sandbox/generated_products.h"

#include "sandbox/database.h"
#include "sandbox/seed.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvo::sandbox {

namespace {

// One kind of goods: its category (1-based, as in the seed), base names, brands, variants and
// sizes with their price factor. Weighted kinds are sold by the kilogram and carry no size.
struct Kind {
    // 1-based, and it also picks the SKU prefix at kSkuPrefixes[category - 1], so it must lie in
    // 1..8.
    int category;
    std::vector<const char*> names;
    std::vector<const char*> brands;
    // An empty entry adds nothing, so the bare name stays one of the choices; the others start
    // with a space because they are appended directly after the brand.
    std::vector<const char*> variants;
    // Label and price factor. An empty label appends no size to the name. The factor scales
    // basePrice, e.g. 3990 x 1.8 for 500 g of coffee before the random spread.
    std::vector<std::pair<const char*, double>> sizes;
    double basePrice;
    bool weighted = false;
    // Written as weight_step_grams only for weighted kinds; every other product gets 10.
    int stepGrams = 10;
};

const std::vector<Kind>& kinds() {
    // Built once, on the first call. Order matters: product i takes entry i % 9, so reordering or
    // adding kinds changes every generated product.
    static const std::vector<Kind> list{
        {1,
         {"Café molido", "Café en grano", "Café instantáneo", "Cápsulas de café", "Té negro",
          "Té verde", "Infusión de hierbas", "Chocolate en polvo"},
         {"Nescafé", "Café Haití", "Juan Valdez", "Supremo", "Lipton", "Club", "Dolca", "Cabrales"},
         {"", " intenso", " suave", " descafeinado", " de vainilla", " de canela"},
         {{"100 g", 0.6}, {"250 g", 1.0}, {"500 g", 1.8}, {"1 kg", 3.2}, {"20 bolsitas", 0.5}},
         3990},
        {2,
         {"Bebida", "Agua mineral", "Néctar", "Cerveza", "Bebida energética", "Té helado",
          "Agua saborizada", "Jugo en caja"},
         {"Coca-Cola", "Pepsi", "Cachantun", "Benedictino", "Watt's", "Andina", "Cristal", "Escudo",
          "Kunstmann", "Vital"},
         {"", " zero", " light", " con gas", " sin gas", " de durazno", " de naranja", " de piña"},
         {{"350 ml", 0.5}, {"500 ml", 0.7}, {"1,5 l", 1.2}, {"2 l", 1.5}, {"6 x 350 ml", 2.6}},
         1490},
        {3,
         {"Jugo natural", "Smoothie", "Limonada", "Batido", "Licuado"},
         {"de la casa", "Frutal", "Del Valle", "Huerto", "Natura"},
         {" de frutilla", " de mango", " de piña", " de frambuesa", " de plátano", " de arándano",
          " de maracuyá", " de naranja", " de melón"},
         {{"300 ml", 0.8}, {"500 ml", 1.0}, {"1 l", 1.7}},
         2990},
        {4,
         {"Sándwich", "Completo", "Churrasco", "Lomito", "Ave", "Barros Luco", "Hamburguesa",
          "Wrap"},
         {"clásico", "de la casa", "especial", "doble", "chico", "XL"},
         {" italiano", " palta", " mayo", " con queso", " chacarero", " vegetariano", " tomate",
          " a lo pobre"},
         {{"", 1.0}},
         4990},
        {5,
         {"Empanada", "Empanada frita", "Empanada de horno", "Empanadita"},
         {"de pino", "de queso", "napolitana", "de mariscos", "de pollo", "de champiñón", "vegana",
          "de camarón"},
         {"", " con aceituna", " picante", " sin cebolla"},
         {{"(1 un.)", 1.0}, {"(6 un.)", 5.2}, {"(12 un.)", 9.8}},
         2490},
        {6,
         {"Cazuela", "Pastel de choclo", "Porotos", "Lomo", "Pollo", "Reineta", "Ensalada",
          "Charquicán", "Pastel de papas", "Tallarines"},
         {"de vacuno", "de ave", "casero", "de la casa", "al jugo", "a la plancha"},
         {"", " con arroz", " con puré", " con papas fritas", " con ensalada"},
         {{"", 1.0}, {"porción chica", 0.7}},
         7990},
        {7,
         {"Kuchen", "Torta", "Pie", "Alfajor", "Berlín", "Brownie", "Galletas", "Queque"},
         {"de nuez", "de frambuesa", "de manjar", "de limón", "de chocolate", "de mora",
          "tres leches", "de piña"},
         {"", " casero", " sin azúcar", " artesanal"},
         {{"(trozo)", 1.0}, {"entero", 7.5}, {"(6 un.)", 3.5}},
         2990},
        {8,
         {"Queso", "Jamón", "Salame", "Pan", "Aceitunas", "Mortadela", "Pechuga de pavo",
          "Arrollado"},
         {"mantecoso", "gauda", "de pierna", "ahumado", "amasado", "de Azapa", "artesanal",
          "colonial"},
         {"", " laminado", " en trozo", " sin sal"},
         {{"(kg)", 1.0}},
         9990,
         true,
         10},
        {8,
         {"Manjar", "Mermelada", "Miel", "Mantequilla", "Galletas de agua", "Tostadas",
          "Aceite de oliva", "Mayonesa"},
         {"Colun", "Soprole", "Watt's", "Costa", "McKay", "Hellmann's", "Chef", "Carozzi"},
         {"", " light", " casera", " sin lactosa", " tradicional"},
         {{"250 g", 0.6}, {"500 g", 1.0}, {"1 kg", 1.8}},
         2990},
    };
    return list;
}

// Indexed by category - 1; the two kinds with category 8 share the last prefix.
constexpr std::array<const char*, 8> kSkuPrefixes{"CAF", "BEB", "JUG", "SAN",
                                                  "EMP", "PLA", "PAS", "PAN"};

// Zero-pads on the left up to width and keeps longer numbers whole, e.g. digits(42, 6) is "000042"
// and digits(1234567, 6) stays "1234567".
std::string digits(std::int64_t value, int width) {
    std::string text = std::to_string(value);
    if (static_cast<int>(text.size()) < width) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), '0');
    }
    return text;
}

// Appends the EAN-13 check digit. Digits at even positions count once and odd ones three times,
// and the check digit lifts the sum to a multiple of 10. For "780900000001" the sum is
// 7+24+0+27+0+0+0+0+0+0+0+3 = 61, so the digit is (10 - 1) % 10 = 9. Expects ASCII digits only.
std::string withCheckDigit(const std::string& twelve) {
    int sum = 0;
    for (std::size_t i = 0; i < twelve.size(); ++i) {
        const int digit = twelve[i] - '0';
        sum += (i % 2 == 0) ? digit : digit * 3;
    }
    return twelve + static_cast<char>('0' + (10 - sum % 10) % 10);
}

// A small deterministic generator, so a count gives the same catalogue on every machine.
struct Mixer {
    std::uint64_t state;
    std::uint64_t next() {
        // Each call steps the state by a fixed odd increment and scrambles a copy with xor-shifts
        // and multiplications, so the state alone fixes the whole sequence.
        state += 0x9E3779B97F4A7C15ULL;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Maps to 0..n-1 by modulo; n must not be 0.
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

}  // namespace

void addGeneratedProducts(Database& db, int count) {
    const std::int64_t firstId =
        db.scalarInteger("SELECT COALESCE(MAX(id), 0) + 1 FROM products").value_or(1);
    auto product = db.prepare(
        "INSERT INTO products (id, category_id, name, sku, barcode, price, tax_rate, is_weighted, "
        "weight_step_grams, best_seller_rank, search_text) "
        "VALUES (?, ?, ?, ?, ?, ?, 19, ?, ?, NULL, ?)");
    auto stock =
        db.prepare("INSERT INTO stock (product_id, warehouse_id, quantity) VALUES (?, ?, ?)");
    const auto& all = kinds();
    // Fixed seed. Changing it changes all prices and stock levels, and adding, removing or
    // reordering mixer calls shifts every later product.
    Mixer mixer{20240501};
    for (int i = 0; i < count; ++i) {
        const Kind& kind = all[static_cast<std::size_t>(i) % all.size()];
        // Counts the earlier products of the same kind, e.g. i = 10 gives the second kind with
        // serial 1.
        const std::int64_t serial = i / static_cast<std::int64_t>(all.size());
        // Mixed-radix digits of the serial choose name, brand, variant and size, so names only
        // repeat once every combination of the kind is used; then a lot number keeps them apart.
        std::int64_t rest = serial;
        // Each call takes the next mixed-radix digit. For coffee (8 names, 8 brands, 6 variants, 5
        // sizes), serial 9 gives name 1, brand 1, variant 0, size 0: "Café en grano Café Haití 100
        // g". Serial 1920 wraps every digit back to 0 and leaves rest = 1.
        const auto pick = [&rest](std::size_t n) {
            const auto index = static_cast<std::size_t>(rest % static_cast<std::int64_t>(n));
            rest /= static_cast<std::int64_t>(n);
            return index;
        };
        const char* name = kind.names[pick(kind.names.size())];
        const char* brand = kind.brands[pick(kind.brands.size())];
        const char* variant = kind.variants[pick(kind.variants.size())];
        const auto& [size, factor] = kind.sizes[pick(kind.sizes.size())];
        std::string full = std::string(name) + " " + brand + variant;
        if (*size) full += std::string(" ") + size;
        // The leftover quotient numbers the repeats: the first repeat is lot 2, since the first
        // pass, which has no number, counts as lot 1.
        if (rest > 0) full += " lote " + std::to_string(rest + 1);

        const std::int64_t id = firstId + i;
        // Prices end in 90 like a shelf label: whole pesos, never below 290.
        const double spread = 0.7 + static_cast<double>(mixer.below(700)) / 1000.0;
        // Rounds to the nearest hundred and subtracts 10. Coffee at 3990 x 1.0 gives 2790 at
        // spread 0.7 (2793 rounds to 2800) and 5590 at 1.399 (5582 rounds to 5600).
        const double price =
            std::max(290.0, std::round(kind.basePrice * factor * spread / 100.0) * 100.0 - 10.0);
        // The first product, i = 0, is CAF-G000001; numbers past 999999 grow a seventh digit.
        const std::string sku =
            std::string(kSkuPrefixes[static_cast<std::size_t>(kind.category - 1)]) + "-G" +
            digits(i + 1, 6);
        // Packaged goods carry a Chilean GS1 code (780); goods weighed in the shop an in-store
        // code (2...).
        const std::string barcode = kind.weighted ? withCheckDigit("25" + digits(i + 1, 10))
                                                  : withCheckDigit("7809" + digits(i + 1, 8));
        // Values follow the placeholders of the INSERT in order; tax rate 19 and a NULL
        // best-seller rank are fixed in the SQL itself.
        product.bindAll(id, kind.category, full, sku, barcode, price, kind.weighted,
                        kind.weighted ? kind.stepGrams : 10, searchText(full, sku, barcode));
        product.run();
        // Resetting after each run lets the same prepared statement take the next product's
        // values.
        product.reset();
        // Warehouse 1 holds 5 to 44 for weighted goods and 20 to 299 for the others.
        const double onHand = kind.weighted ? 5.0 + static_cast<double>(mixer.below(40))
                                            : 20.0 + static_cast<double>(mixer.below(280));
        stock.bindAll(id, 1, onHand);
        stock.run();
        stock.reset();
        // Warehouse 2 gets 0 for weighted goods and 0, 100 or 200 for the others. below(3) is
        // drawn only for non-weighted goods, so the generator's sequence depends on which kinds
        // came before.
        stock.bindAll(id, 2, kind.weighted ? 0.0 : static_cast<double>(mixer.below(3) * 100));
        stock.run();
        stock.reset();
    }
}

}  // namespace tarvo::sandbox
