#pragma once

// What a cashier or a waiter may type where the POS reads a number or a search: the readers
// refuse, with a Spanish reason fit to show, anything they would otherwise have to change to use
// (a sign, an exponent, a decimal part on a count of units, a value no shop sells). Nothing is
// silently rounded, clipped or stripped here.

#include <QString>

#include <optional>

namespace tarvo {

namespace inputbounds {
// A count of units, and a weight in kilograms with at most three decimals (grams).
inline constexpr double kMostUnits = 9999;
inline constexpr double kMostKilograms = 999.999;
inline constexpr int kKilogramDecimals = 3;
// The account server refuses unit prices above this.
inline constexpr double kMostUnitPrice = 100000000;
// Amounts typed at a checkout (cash received, a tip, a part of a split): twelve digits of pesos.
inline constexpr double kMostAmount = 999999999999;
// Longer searches are no product name, and the query would be refused by the server (414).
inline constexpr int kMostSearchCharacters = 200;
}  // namespace inputbounds

// A number read from what was typed: the value, or the reason it cannot be used.
struct InputReading {
    std::optional<double> value;
    QString error;  // empty when value is given

    bool ok() const { return value.has_value(); }
};

// Units are counted whole (a product in the cart); portions may be split (a free item of a
// table: "1,5"); kilograms weigh a product.
enum class QuantityKind { units, portions, kilograms };

// A quantity: blanks around it are ignored. Units are whole numbers ("12"); portions and
// kilograms may have up to three decimals after "," or "." ("0,5", "1.250"). Above zero and at
// most 9.999 units or portions, or 999,999 kg.
InputReading readQuantity(const QString& text, QuantityKind kind);

// The reason a quantity reached by taps (+, a product tapped again) cannot be used, or none:
// above 9.999 units or 999,999 kg, as readQuantity says for a typed one.
std::optional<QString> quantityLimitProblem(double quantity, bool weighted);

// A unit price in pesos, in the Chilean way: "." groups thousands and "," starts the decimals
// ("1.990", "1.990,5"); a leading "$" is allowed. Above zero and at most $100.000.000.
InputReading readUnitPrice(const QString& text);

// The reason an amount typed at a checkout cannot be used, or none when it can (a blank field
// included: the screens treat it as no amount). The value itself is read with parseClpInput,
// which drops separators and "$"; this refuses what that would silently change: a sign, an
// exponent ("1e6"), or more than twelve digits of pesos.
std::optional<QString> amountInputProblem(const QString& text);

// The reason a search text cannot be sent, or none: at most 200 characters after trimming.
std::optional<QString> searchTextProblem(const QString& text);

}  // namespace tarvo
