/*
 * Gives JSON values a text form and reads members of parsed replies. formatReal renders doubles in
 * JavaScript's number layout; textForm uses it for reals and compact JSON for containers. Lookups
 * are layered: member finds the key, present also drops null, and optionalText, textOr, objectAt
 * and listAt build on present. Only objectAt, listAt and the two require functions throw, and only
 * for a present, non-null value of the wrong kind. Missing values come back as references to
 * shared static empties.
 */
#include "core/json_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace tarvo {

QString formatReal(double value) {
    // NaN and infinities have no JSON number form, so they are given by name.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Zero is handled here because its sign bit would be lost below: -0.0 keeps its minus.
    if (value == 0) return std::signbit(value) ? QStringLiteral("-0.0") : QStringLiteral("0.0");

    // Shortest round-trip digits, then laid out like the usual number-to-text rules of
    // JavaScript: plain notation for exponents from -7 to 20, scientific outside.
    char buffer[64];
    // Scientific format without a precision gives the shortest digits that read back to the same
    // double: 1234.5 gives "1.2345e+03".
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::abs(value),
                                      std::chars_format::scientific);
    const std::string scientific(buffer, result.ptr);
    const auto ePos = scientific.find('e');
    std::string digits = scientific.substr(0, ePos);
    // For "1.2345e+03" this leaves digits "12345", exponent 3, k = 5 and n = 4.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::atoi(scientific.c_str() + ePos + 1);
    const int k = static_cast<int>(digits.size());
    const int n = exponent + 1;  // position of the decimal point

    std::string out = value < 0 ? "-" : "";
    // Whole numbers up to 21 digits: 2.0 has digits "2" and n = 1, giving "2.0"; 1e20 has n = 21,
    // giving "1" and twenty zeros then ".0".
    if (k <= n && n <= 21) {
        out += digits + std::string(n - k, '0') + ".0";
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: 1234.5 gives "1234" + "." + "5".
        out += digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        // Small values down to n = -5: 0.001 is "1e-03", so n = -2 and the result is "0." + "00" +
        // "1".
        out += "0." + std::string(-n, '0') + digits;
    } else {
        // Scientific otherwise: 1.5e-7 has n = -6 and gives "1.5e-7"; 1e21 has n = 22 and gives
        // "1e+21".
        out += digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += "e";
        out += (n - 1 >= 0) ? "+" : "-";
        out += std::to_string(std::abs(n - 1));
    }
    return QString::fromStdString(out);
}

QString textForm(const Json& value) {
    switch (value.type()) {
        case Json::value_t::string:
            // Strings come without their JSON quotes.
            return QString::fromStdString(value.get_ref<const std::string&>());
        case Json::value_t::number_integer:
            return QString::number(value.get<std::int64_t>());
        case Json::value_t::number_unsigned:
            return QString::number(value.get<std::uint64_t>());
        case Json::value_t::number_float:
            return formatReal(value.get<double>());
        case Json::value_t::boolean:
            return value.get<bool>() ? QStringLiteral("true") : QStringLiteral("false");
        case Json::value_t::null:
            return QStringLiteral("null");
        default:
            return QString::fromStdString(
                value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
    }
}

QString fromStd(const std::string& text) {
    return QString::fromStdString(text);
}

std::string toStd(const QString& text) {
    return text.toStdString();
}

const Json* member(const Json& object, std::string_view key) {
    // A non-object gives nullptr before find() is tried.
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

const Json* present(const Json& object, std::string_view key) {
    const Json* value = member(object, key);
    // A null value is treated exactly as a missing one.
    return (value == nullptr || value->is_null()) ? nullptr : value;
}

std::optional<QString> optionalText(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (value == nullptr) return std::nullopt;
    return textForm(*value);
}

QString textOr(const Json& object, std::string_view key, const QString& fallback) {
    const Json* value = present(object, key);
    return value == nullptr ? fallback : textForm(*value);
}

namespace {
QString shapeMessage(std::string_view key, const char* kind) {
    // For key "items" and kind "una lista" this gives "\"items\" debe ser una lista.".
    return QStringLiteral("\"%1\" debe ser %2.")
        .arg(QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size())),
             QString::fromLatin1(kind));
}
}  // namespace

const Json& emptyObject() {
    // Built once on first use, so the returned reference stays valid for the program's life.
    static const Json empty = Json::object();
    return empty;
}

const Json& emptyList() {
    static const Json empty = Json::array();
    return empty;
}

const Json& objectAt(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (value == nullptr) return emptyObject();
    // A missing or null value is not an error, only a present one of another kind.
    if (!value->is_object()) throw JsonShapeError(shapeMessage(key, "un objeto"));
    return *value;
}

const Json& listAt(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (value == nullptr) return emptyList();
    if (!value->is_array()) throw JsonShapeError(shapeMessage(key, "una lista"));
    return *value;
}

// Checks the shape up front without handing back the value.
void requireObjectOrNull(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (value != nullptr && !value->is_object())
        throw JsonShapeError(shapeMessage(key, "un objeto"));
}

void requireListOrNull(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (value != nullptr && !value->is_array())
        throw JsonShapeError(shapeMessage(key, "una lista"));
}

const Json& asObject(const Json& value) {
    // Any non-object, including null or a list, maps to the shared empty object.
    return value.is_object() ? value : emptyObject();
}

}  // namespace tarvo
