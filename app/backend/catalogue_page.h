#pragma once

// One page of the catalogue ("products", 250 at a time) read from the raw reply straight into
// Product records, without building the JSON tree of the page: a catalogue of 100,000 products is
// 400 pages, and the tree would cost a third of the load's CPU. Only the keys a Product reads are
// kept; every other key is skipped as it streams past.
//
// The result is exactly what the tree reader gives: decode, ensureSuccess, the "data" list rule
// and Product::fromJson. Anything out of the ordinary (a failed status, "success" false, JSON that
// does not parse, "data" of the wrong kind, a product that raises) is handed to the tree reader,
// so failures keep their messages.

#include "backend/catalogue_records.h"
#include "backend/tarvo_api.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo::detail {

// A page asks for 250 products; a server that ignores that may send more, but not without end:
// a page of more entries than this fails as too large (before more of it is read).
inline constexpr std::size_t kMostCataloguePageEntries = 1000;

struct CataloguePage {
    std::vector<Product> products;  // the objects of "data", in order
    // From "meta" when it is an object: "current_page" (when the key is there), "last_page" as
    // an integer numeral only (3 and "3" count, 3.0 does not), and "total".
    bool hasMeta = false;
    std::optional<std::int64_t> currentPage;
    std::optional<std::int64_t> lastPage;
    std::optional<std::int64_t> total;
};

// Raises as the checked tree reader would: ApiException for a failed reply, JsonShapeError for a
// reply or product of the wrong shape. A "data" list of more than kMostCataloguePageEntries
// entries (objects or not) fails with "Respuesta del servidor demasiado grande.".
CataloguePage readCataloguePage(const ApiReply& reply, double defaultTaxRate);

// The same page read through the whole JSON tree (the reference the streaming reader must match).
CataloguePage readCataloguePageTree(const ApiReply& reply, double defaultTaxRate);

}  // namespace tarvo::detail
