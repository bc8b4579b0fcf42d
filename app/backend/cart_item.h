#pragma once

#include "backend/catalogue_records.h"

#include <QString>

#include <cstdint>

namespace tarvo {

// A product and its quantity in the cart: whole units, or kilograms for weighted products.
// A change makes a new item that replaces the old one.
struct CartItem {
    Product product;
    double quantity = 1;

    // One unit, or the product's weight step in kilograms (at least 10 g).
    double step() const;
    // Units counted in the cart badge: a weighted line counts as one.
    std::int64_t displayUnits() const;
    // "0.250 kg" or "3".
    QString quantityLabel() const;
    // Gross unit price times quantity, not rounded.
    double lineAmount() const;

    CartItem incremented() const;
    CartItem changedBy(double delta) const;

    // One item of the sale and quotation bodies. Without IVA the price is the gross price
    // divided by 1 + the product's tax rate.
    Json toApiJson(bool pricesIncludeIva) const;

    bool operator==(const CartItem&) const = default;
};

}  // namespace tarvo
