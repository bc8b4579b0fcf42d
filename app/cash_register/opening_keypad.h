#pragma once

#include <QString>

namespace tarvo {

// The keys of the amount keypad: the digits, "C" and backspace.
inline const QString kKeypadClear = QStringLiteral("C");
inline const QString kKeypadBackspace = QStringLiteral("backspace");

// More digits than this are not taken: the largest amount is 999.999.999.999 pesos, still exact
// as a double.
inline constexpr int kMaxAmountDigits = 12;

// The text of an amount field after one keypad key: only its digits are kept; "C" gives "0";
// backspace drops the last digit ("0" when none would be left); a digit replaces a lone "0" and is
// appended otherwise (not beyond kMaxAmountDigits). Unknown keys leave the digits as they are.
QString applyKeypadKey(const QString& text, const QString& key);

}  // namespace tarvo
