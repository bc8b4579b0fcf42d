#pragma once

// The JSON vocabulary shared by every reader and writer of server data.
//
// Wire JSON is nlohmann's ordered_json: it keeps the key order that request bodies prescribe and
// keeps 2 apart from 2.0. Readers are tolerant: a missing key gives a default, and only a value
// that must be an object or a list but has another kind raises JsonShapeError.

#include "core/error.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>
#include <stdexcept>
#include <string_view>

namespace tarvo {

using Json = nlohmann::ordered_json;

// A reply or stored document has the wrong shape where an object or list is required.
class JsonShapeError : public Error {
public:
    using Error::Error;
};

// A real number as text: the shortest form that reads back to the same value, with at least one
// decimal ("2.0", "1.5", "0.001", "1e+21", "1.5e-7").
QString formatReal(double value);

// The text form of a value: strings as they are, integers in decimal, reals as formatReal,
// booleans "true"/"false", null "null", lists and objects as compact JSON.
QString textForm(const Json& value);

QString fromStd(const std::string& text);
std::string toStd(const QString& text);

// The value under key, or nullptr when the value is not an object or has no such key.
const Json* member(const Json& object, std::string_view key);

// The value under key when it is present and not null.
const Json* present(const Json& object, std::string_view key);

// Text form of the value under key; none when missing or null.
std::optional<QString> optionalText(const Json& object, std::string_view key);

// Text form of the value under key; fallback when missing or null.
QString textOr(const Json& object, std::string_view key, const QString& fallback);

// The object under key; an empty object when missing or null; JsonShapeError for another kind.
const Json& objectAt(const Json& object, std::string_view key);

// The list under key; an empty list when missing or null; JsonShapeError for another kind.
const Json& listAt(const Json& object, std::string_view key);

// Checks that the value under key, when present and not null, is an object (or a list).
void requireObjectOrNull(const Json& object, std::string_view key);
void requireListOrNull(const Json& object, std::string_view key);

// The value itself when it is an object, else an empty object (never throws).
const Json& asObject(const Json& value);

// Shared empty values, so readers can hand out references instead of copies.
const Json& emptyObject();
const Json& emptyList();

}  // namespace tarvo
