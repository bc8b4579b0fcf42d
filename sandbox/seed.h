#pragma once

#include <string>

namespace tarvo::sandbox {

class Database;

// The schema version this build writes; a file with another version is rebuilt from the seed.
inline constexpr int kSchemaVersion = 1;

int schemaVersion(Database& db);
// Drops everything and writes the schema and the demo cafe-restaurant.
void resetToSeed(Database& db);
// Creates or updates the demo user, so the configured credentials always log in.
void ensureDemoUser(Database& db, const std::string& email, const std::string& name,
                    const std::string& password);

}  // namespace tarvo::sandbox
