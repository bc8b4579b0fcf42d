/*
 * Computes the amount text after one keypad key, starting from only the digits already in the
 * field, so "0" followed by "5" gives "5" and "12" followed by backspace gives "1".
 */
#include "cash_register/opening_keypad.h"

namespace tarvo {

QString applyKeypadKey(const QString& text, const QString& key) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    if (key == kKeypadClear) return QStringLiteral("0");
    if (key == kKeypadBackspace) {
        if (digits.size() <= 1) return QStringLiteral("0");
        digits.chop(1);
        return digits;
    }
    // Digits other than ASCII pass isDigit() but have codes above '9', so only '0' to '9' are
    // appended.
    if (key.size() != 1 || !key.at(0).isDigit() || key.at(0).unicode() > '9') {
        return digits.isEmpty() ? QStringLiteral("0") : digits;
    }
    if (digits.isEmpty() || digits == QLatin1String("0")) return key;
    if (digits.size() >= kMaxAmountDigits) return digits;
    return digits + key;
}

}  // namespace tarvo
