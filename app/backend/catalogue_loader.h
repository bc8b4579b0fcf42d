#pragma once

// The whole-catalogue read behind TarvoApi::fetchAllProducts.

#include "backend/catalogue_records.h"
#include "backend/tarvo_api.h"

#include <qcoro/qcorotask.h>

#include <vector>

namespace tarvo::detail {

// "page", "per_page", "sort" "name", "direction" "asc": the query of every product list.
Json catalogueQuery(std::int64_t page, int perPage);

// Page 1 first. Once a page gives "last_page", the pages up to it are fetched up to four at a time
// and applied in order, exactly as reading them one after another would (each page's "meta" may
// still end the reading or move the last page). Without a last page, pages are read one by one
// while they come back full. Any failing page that the reading needs fails the whole load.
QCoro::Task<std::vector<Product>> loadCatalogue(TarvoApi api, double defaultTaxRate,
                                                CatalogueProgress onProgress, int pageSize);

}  // namespace tarvo::detail
