/*
 * Turns what the cashier typed into a free-sale price and name and builds the cart line. The
 * dialog and readFreeSale share readFreeSalePrice, so both refuse the same texts.
 */
#include "retail/free_sale_price.h"

#include "core/input_bounds.h"

#include <QRegularExpression>

#include <cmath>

namespace tarvo {

CartItem FreeSaleEntry::cartItem(const Clock& clock) const {
    CartItem item;
    item.product = Product::freeSale(name, price, clock);
    item.quantity = quantity;
    return item;
}

FreeSalePriceReading readFreeSalePrice(const QString& text) {
    // "1.990,5" becomes "1990.5". A text such as "1,2" with two commas becomes "1.2" with two
    // points and then fails the pattern.
    QString normalised = text.trimmed();
    normalised.remove(QLatin1Char('.'));
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    // Digits only, so that "1e9", "inf" or "nan" never become a price.
    static const QRegularExpression number(QStringLiteral(R"(^(\d+(\.\d*)?|\.\d+)$)"));
    if (!number.match(normalised).hasMatch()) {
        return {std::nullopt, QStringLiteral("Ingresa un precio valido.")};
    }
    bool ok = false;
    const double value = normalised.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return {std::nullopt, QStringLiteral("Ingresa un precio valido.")};
    }
    // The pattern has no minus sign, so only zero values such as "0" or "0,0" reach this check.
    if (value <= 0) return {std::nullopt, QStringLiteral("El precio debe ser mayor a 0.")};
    // The raw typed text is checked against the unit-price bounds, and its error is returned
    // unchanged.
    if (const InputReading bounded = readUnitPrice(text); !bounded.ok())
        return {std::nullopt, bounded.error};
    return {value, QString()};
}

QString freeSaleName(const QString& text) {
    const QString name = text.trimmed();
    return name.isEmpty() ? freeSaleDefaultName() : name;
}

std::optional<FreeSaleEntry> readFreeSale(const QString& nameText, const QString& priceText) {
    const FreeSalePriceReading reading = readFreeSalePrice(priceText);
    if (!reading.price) return std::nullopt;
    return FreeSaleEntry{freeSaleName(nameText), *reading.price, 1};
}

}  // namespace tarvo
