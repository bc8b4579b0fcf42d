#pragma once

// Readers of loosely typed JSON values and the formats every screen and printout shares:
// money in Chilean pesos, RUT, client identifiers and short date labels.

#include "core/json_value.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace tarvo {

// An integer: integers as they are, other numbers rounded (halves away from zero), texts read as
// a decimal integer numeral with an optional sign; anything else none.
std::optional<std::int64_t> asInt(const Json& value);

// A real: numbers as they are, texts read as a decimal real (exponent allowed); anything else 0.
double asDouble(const Json& value);

// As asDouble, but none where asDouble falls back to 0 for an unreadable value.
std::optional<double> asNullableDouble(const Json& value);

// Booleans, numbers (non-zero is true) and the texts 1/true/yes/si/on and 0/false/no/off.
bool parseBool(const Json& value, bool fallback = false);

// "$1.234.567", "-$2.500"; rounded to whole pesos, never "-$0".
QString formatClp(double amount);

// The digits of a typed amount read as a number ("$1.234" gives 1234); none without digits.
std::optional<double> parseClpInput(const QString& text);

// "12.345.678-k " gives "12345678-K". The check digit is not verified.
QString normalizeRut(const QString& text);

// A random version-4 UUID in lower case, from the system's secure random source.
QString createClientUuid();

bool looksLikeEmail(const QString& text);

// Up to two initials of a name in capitals; "P" for a blank name.
QString initials(const QString& text);

// The text itself when it has a non-blank character, else the fallback.
QString ifBlank(const QString& text, const QString& fallback);

// "DD/MM/YY HH:MM" from the date-time's own calendar fields.
QString shortLabel(const QDateTime& dateTime);

// Rounds halves away from zero, as every amount shown or printed is rounded.
double roundHalfAwayFromZero(double value);

}  // namespace tarvo
