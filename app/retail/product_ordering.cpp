/*
 * Implements the product area's pure rules. topSellingFirstProducts builds a display list with
 * best sellers first and each id kept once. LocalCatalogue is built once with its products and a
 * parallel vector of lower-cased search strings, both deduplicated by id; filter then walks the
 * two vectors by the same index. The two forWidth functions turn a pixel width into table columns
 * or card-grid geometry through fixed thresholds.
 */
#include "retail/product_ordering.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

// Fields are joined with this character so that a query cannot match text spanning the end of one
// field and the start of the next.
constexpr QChar kSeparator = QChar(0x1f);

// A missing barcode or SKU still leaves its separator, so a name "Pan" with no barcode and SKU
// "A1" gives "pan", separator, separator, "a1".
QString haystackOf(const Product& product) {
    QString text = product.name.toLower();
    text += kSeparator;
    if (product.barcode) text += product.barcode->toLower();
    text += kSeparator;
    if (product.sku) text += product.sku->toLower();
    return text;
}

}  // namespace

std::vector<Product> topSellingFirstProducts(const std::vector<Product>& products,
                                             const std::vector<Product>& topSelling,
                                             const QString& searchText, bool categorySelected) {
    // A search of only spaces trims to empty and counts as no search.
    if (!searchText.trimmed().isEmpty() || topSelling.empty()) return products;
    QSet<std::int64_t> listed;
    listed.reserve(qsizetype(products.size()));
    for (const Product& product : products) listed.insert(product.id);
    QSet<std::int64_t> seen;
    std::vector<Product> result;
    result.reserve(products.size() + topSelling.size());
    for (const Product& best : topSelling) {
        // With a category selected, a best seller outside that category's list is dropped:
        // products [A,B,C] with best sellers [C,D] give [C,A,B], while without a category they
        // give [C,D,A,B].
        if (categorySelected && !listed.contains(best.id)) continue;
        if (seen.contains(best.id)) continue;
        seen.insert(best.id);
        result.push_back(best);
    }
    for (const Product& product : products) {
        if (seen.contains(product.id)) continue;
        seen.insert(product.id);
        result.push_back(product);
    }
    return result;
}

// One seen set spans both loops, so a best seller already in the full catalogue keeps the
// catalogue's copy.
LocalCatalogue::LocalCatalogue(const std::vector<Product>& allProducts,
                               const std::vector<Product>& topSelling) {
    QSet<std::int64_t> seen;
    seen.reserve(qsizetype(allProducts.size() + topSelling.size()));
    _products.reserve(allProducts.size() + topSelling.size());
    _haystacks.reserve(allProducts.size() + topSelling.size());
    const auto take = [&](const Product& product) {
        if (seen.contains(product.id)) return;
        seen.insert(product.id);
        _products.push_back(product);
        _haystacks.push_back(haystackOf(product));
    };
    for (const Product& product : allProducts) take(product);
    for (const Product& product : topSelling) take(product);
}

std::vector<Product> LocalCatalogue::filter(std::optional<std::int64_t> categoryId,
                                            const QString& query) const {
    std::vector<Product> result;
    for (std::size_t i = 0; i < _products.size(); ++i) {
        const Product& product = _products[i];
        if (categoryId && product.categoryId != categoryId) continue;
        // QString::contains is case-sensitive by default, so matching depends on the query being
        // lower-cased like the haystack.
        if (!query.isEmpty() && !_haystacks[i].contains(query)) continue;
        result.push_back(product);
    }
    return result;
}

std::optional<Product> LocalCatalogue::findByCode(const QString& code) const {
    for (const Product& product : _products) {
        // Exact, case-sensitive comparison; an absent barcode or SKU never equals the code.
        if (product.barcode == code || product.sku == code) return product;
    }
    return std::nullopt;
}

ProductTableColumns ProductTableColumns::forWidth(double width) {
    ProductTableColumns columns;
    // For a width of 800: productFlex 38, category and type shown, code (from 850) and SKU (from
    // 1050) hidden.
    columns.productFlex = width < 720 ? 45 : (width < 900 ? 38 : 34);
    columns.showCategory = width >= 720;
    columns.showSku = width >= 1050;
    columns.showCode = width >= 850;
    columns.showType = width >= 640;
    return columns;
}

ProductGridMetrics ProductGridMetrics::forWidth(double width, bool compact) {
    ProductGridMetrics metrics;
    metrics.spacing = compact ? 8 : 10;
    const double target = width >= 1080 ? 270 : 240;
    const int most = width >= 1280 ? 5 : (width >= 840 ? 4 : (width >= 600 ? 3 : 2));
    // For width 1000, not compact: spacing 10, target 240, at most 4 columns, floor(1010 / 250) =
    // 4 columns, cards (1000 - 30) / 4 = 242.5 wide and 124 high. For width 300, floor(310 / 250)
    // = 1 is raised to 2.
    const int fitting = int(std::floor((width + metrics.spacing) / (target + metrics.spacing)));
    metrics.columns = std::clamp(fitting, 2, most);
    metrics.cardWidth =
        std::max(0.0, (width - (metrics.columns - 1) * metrics.spacing) / metrics.columns);
    metrics.cardHeight = metrics.cardWidth >= 280 ? 136 : (metrics.cardWidth >= 240 ? 124 : 112);
    return metrics;
}

}  // namespace tarvo
