#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tarvo::sandbox {

class Database;

// The schema version this build writes; a file with another version is rebuilt from the seed.
inline constexpr int kSchemaVersion = 3;
// The demo cafe's account: the seed's tables and the demo user belong to it.
inline constexpr std::int64_t kDemoAccountId = 1;

int schemaVersion(Database& db);
// Drops everything and writes the schema and the demo cafe-restaurant, with `extraProducts`
// generated products after its own 80.
void resetToSeed(Database& db, int extraProducts = 0);
int productCount(Database& db);
// What product search looks in: name, SKU and barcode, folded like the searched text.
std::string searchText(std::string_view name, std::string_view sku, std::string_view barcode);
// Creates or updates the demo user, so the configured credentials always log in.
void ensureDemoUser(Database& db, const std::string& email, const std::string& name,
                    const std::string& password);
// Another account with its own user, its own dining tables (the demo's floor plan) and its own
// document numbering; it shares the catalogue, stock and settings. A user already stored under
// `email` keeps its account, which is renamed, and gets the new name and password. Returns the
// account's id.
std::int64_t ensureAccount(Database& db, const std::string& accountName, const std::string& email,
                           const std::string& userName, const std::string& password);

}  // namespace tarvo::sandbox
