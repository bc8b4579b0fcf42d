#pragma once

// The product area's pure rules: which products lead the list, the local filter over the
// stored catalogue, and the grid and table geometry by width. No widgets: the screen state, the
// views and the benchmarks share them.

#include "backend/catalogue_records.h"

#include <QString>

#include <optional>
#include <vector>

namespace tarvo {

// The list to show: with search text, or without best sellers, the products as they are;
// otherwise the best sellers first (only those in the list when a category is selected), then
// the other products, each id once; a product in both lists shows as the best-seller object.
std::vector<Product> topSellingFirstProducts(const std::vector<Product>& products,
                                             const std::vector<Product>& topSelling,
                                             const QString& searchText, bool categorySelected);

// The catalogue as the local filter walks it: the full catalogue followed by the best sellers
// it lacks (first occurrence of an id wins), with each product's name, barcode and SKU
// lower-cased once, so one keystroke over 100,000 products costs a scan and no allocation.
class LocalCatalogue {
public:
    LocalCatalogue() = default;
    LocalCatalogue(const std::vector<Product>& allProducts, const std::vector<Product>& topSelling);

    // Products of the category (none: all) whose name, barcode or SKU contains the query
    // (already trimmed and lower-cased; empty keeps all), in catalogue order.
    std::vector<Product> filter(std::optional<std::int64_t> categoryId, const QString& query) const;

    // The first product whose barcode or SKU equals the code exactly.
    std::optional<Product> findByCode(const QString& code) const;

    std::size_t size() const { return _products.size(); }

private:
    std::vector<Product> _products;
    // name, barcode and SKU lower-cased, joined by a separator no typed text contains.
    std::vector<QString> _haystacks;
};

// Columns of the product table by its width.
struct ProductTableColumns {
    int productFlex = 45;
    bool showCategory = false;
    bool showSku = false;
    bool showCode = false;
    bool showType = false;

    static ProductTableColumns forWidth(double width);
    bool operator==(const ProductTableColumns&) const = default;
};

// The card grid by the list width: columns, card size and spacing.
struct ProductGridMetrics {
    int columns = 2;
    double spacing = 10;
    double cardWidth = 0;
    double cardHeight = 112;

    static ProductGridMetrics forWidth(double width, bool compact);
};

}  // namespace tarvo
