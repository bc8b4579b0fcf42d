/*
 * Derives a cart line's quantity step, badge count, label, amount and API item. Changes return new
 * items: unit quantities are rounded to whole numbers, and weighted ones keep their kilograms.
 */
#include "backend/cart_item.h"

#include "core/value_helpers.h"

#include <algorithm>

namespace tarvo {

double CartItem::step() const {
    if (!product.isWeighted) return 1;
    // Steps under 10 g are raised to 10 g. A step of 5 gives 0.010 kg, and a step of 250 gives
    // 0.250 kg.
    return static_cast<double>(std::max<std::int64_t>(product.weightStepGrams, 10)) / 1000.0;
}

std::int64_t CartItem::displayUnits() const {
    if (product.isWeighted) return 1;
    return static_cast<std::int64_t>(roundHalfAwayFromZero(quantity));
}

QString CartItem::quantityLabel() const {
    if (product.isWeighted) return QString::number(quantity, 'f', 3) + QStringLiteral(" kg");
    return QString::number(roundHalfAwayFromZero(quantity), 'f', 0);
}

double CartItem::lineAmount() const {
    return product.price * quantity;
}

CartItem CartItem::incremented() const {
    return changedBy(step());
}

CartItem CartItem::changedBy(double delta) const {
    const double next = quantity + delta;
    // Weighted lines keep fractional kilograms. Unit lines are rounded back to a whole count after
    // every change.
    return {product, product.isWeighted ? next : roundHalfAwayFromZero(next)};
}

Json CartItem::toApiJson(bool pricesIncludeIva) const {
    Json json = Json::object();
    json["product_id"] = product.isFreeSale ? Json(nullptr) : Json(product.id);
    if (product.isFreeSale) json["product_name"] = toStd(product.name);
    if (product.isWeighted) {
        json["quantity"] = quantity;
        json["weight_unit"] = "kg";
    } else {
        json["quantity"] = static_cast<std::int64_t>(roundHalfAwayFromZero(quantity));
    }
    double price = product.price;
    // Example of the net price: a price of 1190 at a rate of 19 gives 1190 / 1.19 = 1000. A rate
    // of zero or less leaves the gross price.
    if (!pricesIncludeIva && product.taxRate > 0)
        price = product.price / (1 + product.taxRate / 100);
    json["price"] = price;
    json["discount"] = 0;
    return json;
}

}  // namespace tarvo
