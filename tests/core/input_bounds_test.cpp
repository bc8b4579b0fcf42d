/*
 * Checks how typed input becomes a number or a refusal in Spanish. readQuantity depends on the
 * kind (units, kilograms, portions), readUnitPrice reads prices with Chilean separators,
 * amountInputProblem screens checkout amounts, and searchTextProblem limits search length. Every
 * case compares the exact value and message. The cases also show the order of the checks: a sign
 * or an exponent is reported before the maximum, so "1e308" gets the exponent message. A number
 * too long for a double still reports the maximum, not an invalid entry.
 */
#include "core/input_bounds.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace tarvo {
namespace {

// Messages shared by several quantity cases, compared character for character.
const char* const kNoSign = "Ingresa la cantidad sin signo.";
const char* const kNoExponent = "La cantidad no admite exponentes: escribe el numero completo.";
const char* const kInvalid = "Ingresa una cantidad valida.";
const char* const kAboveZero = "Ingresa una cantidad mayor a cero.";
const char* const kMostUnits = "La cantidad maxima es 9.999 unidades.";
const char* const kMostKilos = "La cantidad maxima es 999,999 kg.";
const char* const kWhole = "La cantidad de unidades debe ser un numero entero.";
const char* const kDecimals = "La cantidad admite hasta 3 decimales.";

// 400 digits: beyond what a double holds.
const std::string kPastDoubleRange(400, '9');

// One input: the text typed, the value expected when it is accepted, and the expected message.
struct ReadingCase {
    const char* typed;
    std::optional<double> value;
    const char* error;  // empty when the value is taken
};

// Each case checks the value and the message, and that ok() agrees with whether a value was
// produced.
void expectReadings(const std::vector<ReadingCase>& cases,
                    const std::function<InputReading(const QString&)>& read) {
    for (const ReadingCase& c : cases) {
        SCOPED_TRACE(c.typed);
        const InputReading reading = read(QString::fromUtf8(c.typed));
        EXPECT_EQ(reading.value, c.value);
        EXPECT_EQ(reading.error, QString::fromUtf8(c.error));
        EXPECT_EQ(reading.ok(), c.value.has_value());
    }
}

TEST(InputBoundsTest, QuantitiesAreTakenAsTypedOrRefusedWithTheReason) {
    // For units, surrounding blanks are ignored and only whole numbers from 1 to 9999 are taken. A
    // comma or a dot is refused as not whole, whichever it meant.
    const std::vector<ReadingCase> units = {
        {"3", 3, ""},
        {" 12 ", 12, ""},
        {"9999", 9999, ""},
        {"10000", std::nullopt, kMostUnits},
        {"99999999999", std::nullopt, kMostUnits},
        {kPastDoubleRange.c_str(), std::nullopt, kMostUnits},
        {"1e308", std::nullopt, kNoExponent},
        {"2E3", std::nullopt, kNoExponent},
        {"1e-5", std::nullopt, kNoExponent},
        {"-5", std::nullopt, kNoSign},
        {"+5", std::nullopt, kNoSign},
        {"2,5", std::nullopt, kWhole},
        {"1.000", std::nullopt, kWhole},  // a thousand, or one? neither is guessed
        {"0", std::nullopt, kAboveZero},
        {"000", std::nullopt, kAboveZero},
        {"", std::nullopt, "Ingresa una cantidad."},
        {"dos", std::nullopt, kInvalid},
        {"inf", std::nullopt, kInvalid},
        {"1 2", std::nullopt, kInvalid},
    };
    expectReadings(units, [](const QString& t) { return readQuantity(t, QuantityKind::units); });

    // For kilograms, a comma or a dot is the decimal separator, so "1.250" is 1.25. A leading
    // separator is allowed. Up to three decimals are taken, and the maximum is 999.999.
    const std::vector<ReadingCase> kilograms = {
        {"0,5", 0.5, ""},
        {"1.250", 1.25, ""},
        {",75", 0.75, ""},
        {"999,999", 999.999, ""},
        {"1000", std::nullopt, kMostKilos},
        {"999,9991", std::nullopt, kDecimals},
        {"0,0001", std::nullopt, kDecimals},
        {"0,000", std::nullopt, kAboveZero},
        {"1,5e2", std::nullopt, kNoExponent},
        {"-0,5", std::nullopt, kNoSign},
        {"1,2,3", std::nullopt, kInvalid},
    };
    expectReadings(kilograms,
                   [](const QString& t) { return readQuantity(t, QuantityKind::kilograms); });

    // Portions take decimals like kilograms but are capped at 9999, and over the cap they use the
    // units message.
    const std::vector<ReadingCase> portions = {
        {"1,5", 1.5, ""},
        {"2", 2, ""},
        {"9999,5", std::nullopt, kMostUnits},
        {"0,5555", std::nullopt, kDecimals},
    };
    expectReadings(portions,
                   [](const QString& t) { return readQuantity(t, QuantityKind::portions); });
}

TEST(InputBoundsTest, UnitPricesAreReadTheChileanWayUpToTheServersMaximum) {
    // Prices ignore "$" and blanks, read dots as thousands and a comma as the decimal mark, and
    // stop at 100.000.000. An empty price gets the invalid message, not a separate one.
    const std::vector<ReadingCase> cases = {
        {"1990", 1990, ""},
        {"1.990", 1990, ""},
        {"$1.990", 1990, ""},
        {" $ 1.990,5 ", 1990.5, ""},
        {"100.000.000", 100000000, ""},
        {"100.000.001", std::nullopt, "El precio maximo es $100.000.000."},
        {"99999999999999", std::nullopt, "El precio maximo es $100.000.000."},
        {"1e308", std::nullopt, "El precio no admite exponentes: escribe el numero completo."},
        {"-500", std::nullopt, "Ingresa el precio sin signo."},
        {"+500", std::nullopt, "Ingresa el precio sin signo."},
        {"0", std::nullopt, "Ingresa un precio mayor a cero."},
        {"0,00", std::nullopt, "Ingresa un precio mayor a cero."},
        {"", std::nullopt, "Ingresa un precio valido."},
        {"gratis", std::nullopt, "Ingresa un precio valido."},
        {"1,990,5", std::nullopt, "Ingresa un precio valido."},
        {"nan", std::nullopt, "Ingresa un precio valido."},
    };
    expectReadings(cases, readUnitPrice);
}

TEST(InputBoundsTest, CheckoutAmountsRefuseWhatParseClpInputWouldSilentlyChange) {
    const struct {
        const char* typed;
        const char* problem;  // empty: usable
    } cases[] = {
        {"", ""},
        {"   ", ""},
        {"10000", ""},
        {"$10.000", ""},
        {"999.999.999.999", ""},
        {"1.000.000.000.000", "El monto no puede superar $999.999.999.999."},
        {kPastDoubleRange.c_str(), "El monto no puede superar $999.999.999.999."},
        {"1e308", "El monto no admite exponentes: escribe el numero completo."},
        {"5E3", "El monto no admite exponentes: escribe el numero completo."},
        {"-5", "Ingresa el monto sin signo."},
        {"+5", "Ingresa el monto sin signo."},
        {"$-5.000", "Ingresa el monto sin signo."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const std::optional<QString> problem = amountInputProblem(QString::fromUtf8(c.typed));
        // An empty expected text stands for an amount that has no problem.
        if (*c.problem == '\0') {
            EXPECT_EQ(problem, std::nullopt);
        } else {
            EXPECT_EQ(problem, QString::fromUtf8(c.problem));
        }
    }
}

// The 200-character limit applies after the surrounding blanks are trimmed.
TEST(InputBoundsTest, SearchTextsUpToTwoHundredCharacters) {
    EXPECT_EQ(searchTextProblem(QString(200, u'a')), std::nullopt);
    // Blanks around the text are not sent, so they do not count.
    EXPECT_EQ(searchTextProblem(QStringLiteral("  ") + QString(200, u'a') + QStringLiteral("  ")),
              std::nullopt);
    EXPECT_EQ(searchTextProblem(QString(201, u'a')),
              QStringLiteral("La busqueda admite hasta 200 caracteres."));
    EXPECT_EQ(searchTextProblem(QString(100000, u'x')),
              QStringLiteral("La busqueda admite hasta 200 caracteres."));
}

}  // namespace
}  // namespace tarvo
