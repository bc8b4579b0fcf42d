/*
 * Collects conversions and text helpers used across the app. Server values are read leniently:
 * asInt, asNullableDouble and parseBool accept numbers, numeric strings and, for booleans, common
 * words, and give none or a fallback for the rest. Pesos are formatted rounded with "." grouping
 * and read back by keeping only the digits. The remaining helpers normalise a RUT, make a random
 * version-4 UUID, check an e-mail shape, take initials, replace blank text, and format a short
 * date label.
 */
#include "core/value_helpers.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tarvo {

namespace {

bool isBlankChar(QChar c) {
    return c.isSpace();
}

std::optional<std::int64_t> parseIntegerNumeral(const QString& raw) {
    // An optional sign and digits only; "12.0" or "1e3" is not an integer numeral.
    static const QRegularExpression numeral(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = raw.trimmed();
    if (!numeral.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // toLongLong fails outside the 64-bit range, so "99999999999999999999" gives none.
    if (!ok) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::optional<double> parseRealNumeral(const QString& raw) {
    static const QRegularExpression numeral(
        QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)([eE][+-]?[0-9]+)?$"));
    const QString text = raw.trimmed();
    if (!numeral.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // A failed conversion is still kept when its result is infinite; other failures give none.
    if (!ok && !std::isinf(value)) return std::nullopt;
    return value;
}

}  // namespace

double roundHalfAwayFromZero(double value) {
    // std::round sends halves away from zero: 2.5 gives 3 and -2.5 gives -3.
    return std::round(value);
}

std::optional<std::int64_t> asInt(const Json& value) {
    switch (value.type()) {
        case Json::value_t::number_integer:
            return value.get<std::int64_t>();
        case Json::value_t::number_unsigned: {
            const auto unsignedValue = value.get<std::uint64_t>();
            // Unsigned values above the int64 maximum give none instead of wrapping.
            if (unsignedValue >
                static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                return std::nullopt;
            return static_cast<std::int64_t>(unsignedValue);
        }
        case Json::value_t::number_float: {
            // Reals are rounded first (2.5 gives 3); the 9.2e18 bound stays below the int64
            // maximum, so the cast below is defined.
            const double rounded = std::round(value.get<double>());
            if (!std::isfinite(rounded) || std::abs(rounded) >= 9.2e18) return std::nullopt;
            return static_cast<std::int64_t>(rounded);
        }
        case Json::value_t::string:
            // Strings must be integer numerals: "12" gives 12, "12.5" gives none.
            return parseIntegerNumeral(QString::fromStdString(value.get_ref<const std::string&>()));
        default:
            return std::nullopt;
    }
}

std::optional<double> asNullableDouble(const Json& value) {
    // Integers and reals alike are read as double; strings must match the real-numeral pattern.
    if (value.is_number()) return value.get<double>();
    if (value.is_string())
        return parseRealNumeral(QString::fromStdString(value.get_ref<const std::string&>()));
    return std::nullopt;
}

double asDouble(const Json& value) {
    // Anything unreadable counts as 0.
    return asNullableDouble(value).value_or(0.0);
}

bool parseBool(const Json& value, bool fallback) {
    if (value.is_boolean()) return value.get<bool>();
    // Any nonzero number is true.
    if (value.is_number()) return value.get<double>() != 0.0;
    if (value.is_string()) {
        const QString text =
            QString::fromStdString(value.get_ref<const std::string&>()).trimmed().toLower();
        // Other strings, and other kinds, fall through to the fallback.
        if (text == u"1" || text == u"true" || text == u"yes" || text == u"si" || text == u"on")
            return true;
        if (text == u"0" || text == u"false" || text == u"no" || text == u"off") return false;
    }
    return fallback;
}

QString formatClp(double amount) {
    const double rounded = roundHalfAwayFromZero(amount);
    // The absolute value without decimals; the sign is added back at the end.
    const QString digits = QString::number(std::abs(rounded), 'f', 0);
    QString grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (qsizetype i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that leaves a multiple of three digits to its right:
        // "1234567" gives "1.234.567".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.append(QLatin1Char('.'));
        grouped.append(digits.at(i));
    }
    // -1500 gives "-$1.500".
    return (rounded < 0 ? QStringLiteral("-$") : QStringLiteral("$")) + grouped;
}

std::optional<double> parseClpInput(const QString& text) {
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) digits.append(c);
    }
    // Every non-digit is dropped: "$1.990" gives 1990, and text without digits gives none.
    if (digits.isEmpty()) return std::nullopt;
    return digits.toDouble();
}

QString normalizeRut(const QString& text) {
    QString result;
    const QString trimmed = text.trimmed();
    result.reserve(trimmed.size());
    for (const QChar c : trimmed) {
        // Dots and blanks are dropped and the rest uppercased: " 12.345.678-k" gives "12345678-K".
        if (c == QLatin1Char('.') || isBlankChar(c)) continue;
        result.append(c);
    }
    return result.toUpper();
}

QString createClientUuid() {
    static const char hex[] = "0123456789abcdef";
    auto* random = QRandomGenerator::system();
    const auto digit = [&](quint32 bound) { return QLatin1Char(hex[random->bounded(bound)]); };
    QString uuid;
    uuid.reserve(36);
    const auto appendDigits = [&](int count) {
        for (int i = 0; i < count; ++i) uuid.append(digit(16));
    };
    appendDigits(8);
    uuid.append(QLatin1Char('-'));
    appendDigits(4);
    // The third group always starts with "4", the version digit.
    uuid.append(QStringLiteral("-4"));
    appendDigits(3);
    uuid.append(QLatin1Char('-'));
    // The fourth group starts with one of "8", "9", "a" or "b", the variant digit.
    uuid.append(QLatin1Char(hex[8 + random->bounded(4u)]));
    appendDigits(3);
    uuid.append(QLatin1Char('-'));
    appendDigits(12);
    return uuid;
}

bool looksLikeEmail(const QString& text) {
    // One "@" with no blanks, and a dot somewhere after it.
    static const QRegularExpression pattern(QStringLiteral("^[^@\\s]+@[^@\\s]+\\.[^@\\s]+$"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern.match(text.trimmed()).hasMatch();
}

QString initials(const QString& text) {
    static const QRegularExpression blanks(QStringLiteral("\\s+"),
                                           QRegularExpression::UseUnicodePropertiesOption);
    const QStringList parts = text.trimmed().split(blanks, Qt::SkipEmptyParts);
    // Blank text gives "P".
    if (parts.isEmpty()) return QStringLiteral("P");
    QString result;
    // The first letters of at most the first two words: "ana maria lopez" gives "AM".
    for (qsizetype i = 0; i < parts.size() && i < 2; ++i) result += parts.at(i).left(1).toUpper();
    return result;
}

QString ifBlank(const QString& text, const QString& fallback) {
    // Non-blank text is returned as given, not trimmed.
    return text.trimmed().isEmpty() ? fallback : text;
}

QString shortLabel(const QDateTime& dateTime) {
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    const auto two = [](int value) {
        return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
    };
    // Day, month, the year with its first two characters dropped, then hour and minute: 1 May 2024
    // 13:45 gives "01/05/24 13:45".
    return QStringLiteral("%1/%2/%3 %4:%5")
        .arg(two(date.day()), two(date.month()), QString::number(date.year()).mid(2),
             two(time.hour()), two(time.minute()));
}

}  // namespace tarvo
