/*
 * Rebuilds an offline snapshot from its stored JSON. The three record lists go through one generic
 * reader, while the settings, voucher settings and summary are each read from their own object.
 * Products in both the catalogue and the best-seller list are read with the same default tax rate.
 */
#include "offline/offline_snapshot.h"

namespace tarvo {

namespace {

template <typename Record, typename Read>
std::vector<Record> readList(const Json& object, std::string_view key, Read read) {
    // Elements that are not objects are skipped without error, so a list holding one object, a
    // number and a null gives one record.
    const Json& list = listAt(object, key);
    std::vector<Record> records;
    records.reserve(list.size());
    for (const Json& element : list) {
        if (element.is_object()) records.push_back(read(element));
    }
    return records;
}

}  // namespace

OfflineSnapshot OfflineSnapshot::fromJson(const Json& json) {
    // Wrapped so readList can call the two-argument Product::fromJson with a single element.
    const auto product = [](const Json& element) {
        return Product::fromJson(element, kDefaultTaxRate);
    };
    OfflineSnapshot snapshot;
    snapshot.settings = SystemSettings::fromJson(objectAt(json, "settings"));
    snapshot.categories = readList<Category>(json, "categories", &Category::fromJson);
    snapshot.products = readList<Product>(json, "products", product);
    snapshot.topSelling = readList<Product>(json, "top_selling", product);
    snapshot.warehouses = readList<Warehouse>(json, "warehouses", &Warehouse::fromJson);
    snapshot.voucherSettings = VoucherSettings::fromJson(objectAt(json, "voucher"));
    snapshot.summary = SalesSummary::fromJson(objectAt(json, "summary"));
    return snapshot;
}

}  // namespace tarvo
