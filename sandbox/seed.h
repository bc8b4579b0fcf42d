#pragma once

#include <string>
#include <string_view>

namespace tarvo::sandbox {

class Database;

// The schema version this build writes; a file with another version is rebuilt from the seed.
inline constexpr int kSchemaVersion = 2;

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

}  // namespace tarvo::sandbox
