#pragma once

// Reading what the cashier types in the free-sale dialog: a gross price in the Chilean way
// ("1.990" is one thousand nine hundred and ninety, "1.990,5" has a decimal comma) and a name
// that falls back to "Venta libre".

#include "backend/cart_item.h"
#include "platform/clock.h"

#include <QString>

#include <optional>

namespace tarvo {

// What the free-sale dialog hands back: one line of the cart for an article that is not in the
// catalogue.
struct FreeSaleEntry {
    QString name;
    double price = 0;  // gross, above 0
    double quantity = 1;

    // The cart line: a free-sale product (negative id, no product id on the wire) and the
    // quantity. Each call makes a new id, so two entries with the same name stay two lines.
    CartItem cartItem(const Clock& clock = Clock::system()) const;
};

// A typed price: the value, or the Spanish reason it cannot be used.
struct FreeSalePriceReading {
    std::optional<double> price;
    QString error;
};

inline QString freeSaleDefaultName() {
    return QStringLiteral("Venta libre");
}

// Every "." is a thousands separator and every "," the decimal comma. Anything but digits with
// at most one decimal part, and any value not above 0, is refused.
FreeSalePriceReading readFreeSalePrice(const QString& text);

// The trimmed name, or "Venta libre" when it is blank.
QString freeSaleName(const QString& text);

// The entry for the typed name and price, or none when the price is refused.
std::optional<FreeSaleEntry> readFreeSale(const QString& nameText, const QString& priceText);

}  // namespace tarvo
