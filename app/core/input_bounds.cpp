/*
 * Validates typed quantities, prices, checkout amounts and searches. The readers run the same
 * order: trim, refuse an exponent, refuse a sign, check the shape with a pattern, turn "," into
 * ".", convert, check the upper limit, then require a value above zero. The exponent check comes
 * before the sign check so that "1e-5" gets the exponent reason. quantityLimitProblem is shared by
 * readQuantity and by code that changes a quantity by taps, so both give the same limit message.
 */
#include "core/input_bounds.h"

#include "core/value_helpers.h"

#include <QRegularExpression>

#include <cmath>

namespace tarvo {

using namespace inputbounds;

namespace {

// A reading with no value and the reason as its error text.
InputReading refused(const char* reason) {
    return {std::nullopt, QString::fromUtf8(reason)};
}

// "1e308", "2E3", "1,5e-2": an exponent is refused before the sign is looked at, so "1e-5" is
// named for what it is.
bool looksLikeExponent(const QString& text) {
    // A digit is needed on both sides of the "e", so letters in ordinary text are not taken as
    // exponents, while "1 e 5" is.
    static const QRegularExpression exponent(QStringLiteral(R"(\d\s*[eE]\s*[+-]?\s*\d)"));
    return exponent.match(text).hasMatch();
}

bool hasSign(const QString& text) {
    // A sign anywhere in the text is refused, not only a leading one.
    return text.contains(QLatin1Char('-')) || text.contains(QLatin1Char('+'));
}

// Digits only (as the patterns below guarantee), so a failed conversion is an overflow.
double digitsValue(const QString& decimalText, bool* overflow) {
    bool ok = false;
    const double value = decimalText.toDouble(&ok);
    *overflow = !ok || !std::isfinite(value);
    return value;
}

}  // namespace

InputReading readQuantity(const QString& text, QuantityKind kind) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return refused("Ingresa una cantidad.");
    if (looksLikeExponent(typed))
        return refused("La cantidad no admite exponentes: escribe el numero completo.");
    if (hasSign(typed)) return refused("Ingresa la cantidad sin signo.");

    static const QRegularExpression whole(QStringLiteral(R"(^\d+$)"));
    static const QRegularExpression decimal(QStringLiteral(R"(^(\d+([.,]\d*)?|[.,]\d+)$)"));
    if (!decimal.match(typed).hasMatch()) return refused("Ingresa una cantidad valida.");
    const bool units = kind == QuantityKind::units;
    // Only units must be whole; portions and kilograms take decimals.
    if (units && !whole.match(typed).hasMatch())
        return refused("La cantidad de unidades debe ser un numero entero.");

    QString normalised = typed;
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    const qsizetype point = normalised.indexOf(QLatin1Char('.'));
    // "1,2345" has its point at index 1 and 6 - 1 - 1 = 4 decimals, more than 3, so it is refused;
    // "1," has 0 decimals and passes.
    if (point >= 0 && normalised.size() - point - 1 > kKilogramDecimals)
        return refused("La cantidad admite hasta 3 decimales.");

    bool overflow = false;
    const double value = digitsValue(normalised, &overflow);
    const bool weight = kind == QuantityKind::kilograms;
    // HUGE_VAL is above both limits, so an overflow gets the same maximum message as a value just
    // over the limit.
    if (overflow) return {std::nullopt, *quantityLimitProblem(HUGE_VAL, weight)};
    if (const auto problem = quantityLimitProblem(value, weight)) return {std::nullopt, *problem};
    // Written as !(value > 0) so zero, such as "0,000", is refused.
    if (!(value > 0)) return refused("Ingresa una cantidad mayor a cero.");
    return {value, QString()};
}

std::optional<QString> quantityLimitProblem(double quantity, bool weighted) {
    // Portions are not weighted, so they share the unit limit of 9999.
    if (quantity <= (weighted ? kMostKilograms : kMostUnits)) return std::nullopt;
    return weighted ? QStringLiteral("La cantidad maxima es 999,999 kg.")
                    : QStringLiteral("La cantidad maxima es 9.999 unidades.");
}

InputReading readUnitPrice(const QString& text) {
    QString typed = text.trimmed();
    // The "$" and any blanks after it are dropped before the checks.
    if (typed.startsWith(QLatin1Char('$'))) typed = typed.mid(1).trimmed();
    if (looksLikeExponent(typed))
        return refused("El precio no admite exponentes: escribe el numero completo.");
    if (hasSign(typed)) return refused("Ingresa el precio sin signo.");

    QString normalised = typed;
    // Dots are removed as thousands separators before the comma becomes the decimal point:
    // "1.990,5" gives "1990,5" and then "1990.5".
    normalised.remove(QLatin1Char('.'));
    normalised.replace(QLatin1Char(','), QLatin1Char('.'));
    static const QRegularExpression number(QStringLiteral(R"(^(\d+(\.\d*)?|\.\d+)$)"));
    if (!number.match(normalised).hasMatch()) return refused("Ingresa un precio valido.");

    bool overflow = false;
    const double value = digitsValue(normalised, &overflow);
    // Overflow and a value above the limit give the same message.
    if (overflow || value > kMostUnitPrice) return refused("El precio maximo es $100.000.000.");
    if (!(value > 0)) return refused("Ingresa un precio mayor a cero.");
    return {value, QString()};
}

std::optional<QString> amountInputProblem(const QString& text) {
    const QString typed = text.trimmed();
    if (typed.isEmpty()) return std::nullopt;
    if (looksLikeExponent(typed))
        return QStringLiteral("El monto no admite exponentes: escribe el numero completo.");
    if (hasSign(typed)) return QStringLiteral("Ingresa el monto sin signo.");
    // parseClpInput keeps only the digits, so text with no digits gives no value and no reason
    // here.
    const std::optional<double> value = parseClpInput(typed);
    // Written as !(value <= limit) so any value that does not compare as within the limit is
    // refused.
    if (value && !(*value <= kMostAmount))
        return QStringLiteral("El monto no puede superar $999.999.999.999.");
    return std::nullopt;
}

std::optional<QString> searchTextProblem(const QString& text) {
    // Length is counted in UTF-16 code units after trimming.
    if (text.trimmed().size() <= kMostSearchCharacters) return std::nullopt;
    return QStringLiteral("La busqueda admite hasta 200 caracteres.");
}

}  // namespace tarvo
