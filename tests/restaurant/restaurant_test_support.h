#pragma once

// Replies of a restaurant account and a waiting helper shared by the tables screen's tests.

#include "core/json_value.h"
#include "support/fake_account_server.h"
#include "support/test_till.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace tarvo::testing {

Json itemJson(std::int64_t id, std::optional<std::int64_t> productId, const std::string& name,
              double quantity, double unitPrice, bool weighted = false);
Json orderJson(std::int64_t id, std::int64_t tableId, const Json& items);
// A table; occupied when it carries an order (or when `occupied` says so).
Json tableJson(std::int64_t id, const std::string& name, bool occupied = false,
               const Json& order = nullptr);
Json productJson(std::int64_t id, const std::string& name, double price,
                 const std::string& barcode = "", const std::string& sku = "");

// Context, one page of products and the given tables (also each table by id), with the rest of
// a till's full load (settings, categories, best sellers, warehouses, voucher settings, figures).
void serveRestaurant(FakeAccountServer& server, const Json& tables, const Json& products);

// A till on this account whose catalogue is loaded, as the counter leaves it after login; the
// tables screen then reads it without a load of its own. The caller keeps it beyond the state.
std::unique_ptr<TestTill> loadedTill(const QString& accountUrl, KeyValueStore& preferences,
                                     TestTillOptions options = {});

// Runs the event loop until `done` holds; false when it still does not after 10 seconds (a
// guard against hanging, not a timing check).
bool waitUntil(const std::function<bool()>& done);
// Runs the event loop for a moment, letting replies that are already due arrive.
void settle(int milliseconds = 100);

}  // namespace tarvo::testing
