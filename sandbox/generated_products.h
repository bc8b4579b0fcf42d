#pragma once

namespace tarvo::sandbox {

class Database;

// Adds `count` products to the seeded catalogue: Spanish names built from the goods a Chilean
// shop sells (kind, brand, variant, size), prices in whole pesos, EAN-13 barcodes with a valid
// check digit, spread over the seed's categories, some sold by weight. The same count always
// gives the same products. Runs inside the caller's transaction.
void addGeneratedProducts(Database& db, int count);

}  // namespace tarvo::sandbox
