#pragma once

// Small readers and writers of record fields shared by the record files: each reads one key of
// an object with the tolerant value readers and never fails on a missing key.

#include "core/json_value.h"
#include "core/value_helpers.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace tarvo::fields {

inline std::optional<std::int64_t> intAt(const Json& json, std::string_view key) {
    const Json* value = member(json, key);
    return value ? asInt(*value) : std::nullopt;
}

inline double doubleAt(const Json& json, std::string_view key) {
    const Json* value = member(json, key);
    return value ? asDouble(*value) : 0.0;
}

inline std::optional<double> nullableDoubleAt(const Json& json, std::string_view key) {
    const Json* value = member(json, key);
    return value ? asNullableDouble(*value) : std::nullopt;
}

// asDouble of the first key, or of the second when the first is missing or null.
inline double doubleEither(const Json& json, std::string_view first, std::string_view second) {
    return present(json, first) ? doubleAt(json, first) : doubleAt(json, second);
}

inline bool boolAt(const Json& json, std::string_view key, bool fallback = false) {
    const Json* value = member(json, key);
    return value ? parseBool(*value, fallback) : fallback;
}

// True only for the JSON literal true (1 or "true" do not count).
inline bool isTrueAt(const Json& json, std::string_view key) {
    const Json* value = member(json, key);
    return value && value->is_boolean() && value->get<bool>();
}

inline Json toJson(const std::optional<QString>& text) {
    return text ? Json(toStd(*text)) : Json(nullptr);
}

inline Json toJson(const std::optional<std::int64_t>& number) {
    return number ? Json(*number) : Json(nullptr);
}

inline Json toJson(const std::optional<double>& number) {
    return number ? Json(*number) : Json(nullptr);
}

}  // namespace tarvo::fields
