#pragma once

#include "backend/catalogue_records.h"
#include "core/json_value.h"

#include <vector>

namespace tarvo {

// The catalogue and settings of the last complete online load, as the counter works from them
// while the server cannot be reached.
struct OfflineSnapshot {
    SystemSettings settings;
    std::vector<Category> categories;
    std::vector<Product> products;
    std::vector<Product> topSelling;
    std::vector<Warehouse> warehouses;
    VoucherSettings voucherSettings;
    SalesSummary summary;

    // Missing or null objects read as their defaults, missing or null lists as empty; list
    // elements that are not objects are skipped; a present value of the wrong kind raises
    // JsonShapeError. Products carry their own tax rate (19 when they do not).
    static OfflineSnapshot fromJson(const Json& json);
};

}  // namespace tarvo
