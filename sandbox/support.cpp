/*
 * Holds the shared helpers that sandbox request handlers use. Validator readers record per-field
 * messages and return nullopt instead of throwing, so a handler can read every field and then call
 * check() once, which raises one 422 HttpError carrying all of them. CatalogueCache keeps id lists
 * behind a mutex and a version counter, so a load that overlaps an invalidate() is not cached.
 * RequestContext parses the JSON body lazily and opens at most one transaction per request. The
 * rest are free helpers for formatting money, quantities and local time, checking RUTs, folding
 * search text, and hashing or comparing secrets.
 */
#include "sandbox/sandbox_context.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tarvo::sandbox {

namespace {

// Whole values below 1e15 print without a fraction (1000.0 gives "1000"); anything else uses
// to_chars' shortest form (2.5 gives "2.5"), so bound messages never show trailing zeros.
std::string shortNumber(double value) {
    if (std::floor(value) == value && std::abs(value) < 1e15) {
        return std::to_string(static_cast<std::int64_t>(value));
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The 9e15 limit stays below 2^53, where every whole double is exact, so the later int64 cast
// cannot lose digits.
bool isInteger(double value) {
    return std::floor(value) == value && std::abs(value) < 9e15;
}

}  // namespace

// ---- validation ----------------------------------------------------------------------------

std::string Validator::attribute(const std::string& key) {
    // Nested keys stay as they are ("items.0.quantity"); simple keys read as words.
    if (key.find('.') != std::string::npos) return key;
    // Underscores become spaces, so "unit_price" reads "unit price" inside messages.
    std::string words = key;
    for (char& c : words) {
        if (c == '_') c = ' ';
    }
    return words;
}

// Messages accumulate per key as a JSON array, so one field can carry several errors in the 422
// body.
void Validator::add(const std::string& key, const std::string& message) {
    if (!_errors.contains(key)) _errors[key] = Json::array();
    _errors[key].push_back(message);
}

void Validator::required(const std::string& key) {
    add(key, "The " + attribute(key) + " field is required.");
}

void Validator::invalidChoice(const std::string& key) {
    add(key, "The selected " + attribute(key) + " is invalid.");
}

void Validator::atLeast(const std::string& key, double min) {
    add(key, "The " + attribute(key) + " must be at least " + shortNumber(min) + ".");
}

void Validator::notGreater(const std::string& key, double max) {
    add(key, "The " + attribute(key) + " must not be greater than " + shortNumber(max) + ".");
}

// Only the first refusal's Spanish message becomes the error's top-level message; later refusals
// only add their rule text under their key.
void Validator::refuse(const std::string& key, const std::string& ruleText,
                       const std::string& spanishMessage) {
    add(key, ruleText);
    if (_message.empty()) _message = spanishMessage;
}

void Validator::check() const {
    if (_errors.empty()) return;
    // Throws nothing while the error map is empty; otherwise the status is always 422, with the
    // fallback message when no refuse() call set one.
    throw HttpError(422, _message.empty() ? std::string(kInvalidDataMessage) : _message, _errors);
}

std::optional<std::string> Validator::text(const Json& object, std::string_view field,
                                           const std::string& key, Need need,
                                           std::size_t maxLength) {
    const auto it = object.find(field);
    // A string that is blank after trimming counts as missing, so "  " on a required field reports
    // "is required" rather than a length or type error.
    const bool missing = it == object.end() || it->is_null() ||
                         (it->is_string() && trimmed(it->get_ref<const std::string&>()).empty());
    if (missing) {
        if (need == Need::required) required(key);
        return std::nullopt;
    }
    if (!it->is_string()) {
        add(key, "The " + attribute(key) + " must be a string.");
        return std::nullopt;
    }
    // The returned value is trimmed, and maxLength is checked on that trimmed text, counted in
    // bytes of the std::string.
    std::string value = trimmed(it->get_ref<const std::string&>());
    if (value.size() > maxLength) {
        add(key, "The " + attribute(key) + " must not be greater than " +
                     std::to_string(maxLength) + " characters.");
        return std::nullopt;
    }
    return value;
}

std::optional<double> Validator::number(const Json& object, std::string_view field,
                                        const std::string& key, Need need,
                                        std::optional<double> min, std::optional<double> max) {
    const auto it = object.find(field);
    // Numeric strings are accepted through readNumber, so "12.5" and 12.5 validate the same; blank
    // strings count as missing here too.
    if (it == object.end() || it->is_null() ||
        (it->is_string() && trimmed(it->get_ref<const std::string&>()).empty())) {
        if (need == Need::required) required(key);
        return std::nullopt;
    }
    const auto value = readNumber(*it);
    // NaN and infinities are rejected as "must be a number" even when the JSON held them.
    if (!value || !std::isfinite(*value)) {
        add(key, "The " + attribute(key) + " must be a number.");
        return std::nullopt;
    }
    // The minimum is checked first and each failure returns at once, so a field gets at most one
    // range message.
    if (min && *value < *min) {
        atLeast(key, *min);
        return std::nullopt;
    }
    if (max && *value > *max) {
        notGreater(key, *max);
        return std::nullopt;
    }
    return value;
}

std::optional<std::int64_t> Validator::integer(const Json& object, std::string_view field,
                                               const std::string& key, Need need) {
    const auto it = object.find(field);
    // Unlike text and number, an empty string is not treated as missing here: it reaches
    // readNumber, gets nullopt, and reports "must be an integer".
    if (it == object.end() || it->is_null()) {
        if (need == Need::required) required(key);
        return std::nullopt;
    }
    const auto value = readNumber(*it);
    // Whole-valued inputs pass even when written as 2.0 or "3"; 2.5 is refused.
    if (!value || !isInteger(*value)) {
        add(key, "The " + attribute(key) + " must be an integer.");
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

std::optional<std::string> Validator::oneOf(const Json& object, std::string_view field,
                                            const std::string& key,
                                            const std::vector<std::string>& allowed, Need need) {
    // Missing and type or length errors are already recorded by text(); the comparison below is
    // exact and case-sensitive against the trimmed value.
    const auto value = text(object, field, key, need);
    if (!value) return std::nullopt;
    for (const auto& choice : allowed) {
        if (choice == *value) return value;
    }
    invalidChoice(key);
    return std::nullopt;
}

const Json* Validator::list(const Json& object, std::string_view field, const std::string& key,
                            Need need) {
    const auto it = object.find(field);
    // An empty array counts as missing. The returned pointer points into `object`, so it is valid
    // only while that object lives.
    if (it == object.end() || it->is_null() || (it->is_array() && it->empty())) {
        if (need == Need::required) required(key);
        return nullptr;
    }
    if (!it->is_array()) {
        add(key, "The " + attribute(key) + " must be an array.");
        return nullptr;
    }
    return &*it;
}

// ---- catalogue cache -----------------------------------------------------------------------

CatalogueCache::Ids CatalogueCache::ids(const std::string& key,
                                        const std::function<std::vector<std::int64_t>()>& load) {
    // The lock is dropped while load() runs so a slow query does not block other readers; the
    // version snapshot taken under the lock detects an invalidate() that lands meanwhile.
    std::uint64_t version = 0;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _ids.find(key); it != _ids.end()) return it->second;
        version = _version;
    }
    auto loaded = std::make_shared<const std::vector<std::int64_t>>(load());
    std::lock_guard lock(_mutex);
    // Kept only when the catalogue did not change meanwhile; searches are many, so their
    // results are dropped in bulk once there are too many.
    if (version == _version) {
        // At 256 cached keys the whole map is cleared before inserting, not trimmed entry by
        // entry.
        if (_ids.size() >= 256) _ids.clear();
        _ids.emplace(key, loaded);
    }
    // The caller gets the fresh list even when it was not cached.
    return loaded;
}

void CatalogueCache::invalidate() {
    std::lock_guard lock(_mutex);
    // Bumping the version makes any load already in flight skip its insert, so stale ids cannot be
    // cached after a change.
    ++_version;
    _ids.clear();
}

// ---- request context -----------------------------------------------------------------------

RequestContext::~RequestContext() = default;

void RequestContext::beginWrite() {
    // Repeated calls reuse the first transaction, so all writes in one request share it.
    if (!_transaction) _transaction = std::make_unique<Database::Transaction>(db);
}

void RequestContext::commit() {
    // A request that never called beginWrite has nothing to commit, and the call does nothing.
    if (_transaction) _transaction->commit();
}

void RequestContext::checkpoint(std::string_view stage) const {
    // The checkpoint hook is optional; without one, stages are ignored.
    if (state.checkpoint) state.checkpoint(stage);
}

const Json& RequestContext::body() {
    // The body is parsed at most once and cached; a blank body reads as an empty object, so field
    // lookups simply find nothing.
    if (!_body) {
        if (trimmed(rawBody).empty()) {
            _body = Json::object();
        } else {
            // Parsing without exceptions yields a discarded value on bad JSON; arrays and scalars
            // are refused too, both with 400.
            Json parsed = Json::parse(rawBody, nullptr, false);
            if (parsed.is_discarded() || !parsed.is_object()) {
                throw HttpError(400, "El cuerpo de la solicitud no es un objeto JSON valido.");
            }
            _body = std::move(parsed);
        }
    }
    return *_body;
}

std::optional<std::string> RequestContext::param(const std::string& name) const {
    const auto it = query.find(name);
    if (it == query.end()) return std::nullopt;
    return it->second;
}

std::int64_t RequestContext::pathId(std::size_t index) const {
    std::int64_t value = 0;
    const std::string& text = matches.at(index);
    // The whole segment must parse as an int64: "12a", an empty segment or an overflowing number
    // all give 404. matches.at throws if `index` is out of range.
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) {
        throw HttpError(404, "Recurso no encontrado.");
    }
    return value;
}

// ---- replies -------------------------------------------------------------------------------

Json success(Json data, const std::string& message) {
    // Every reply has success=true and data; the message key is present only when non-empty.
    Json reply = Json::object();
    reply["success"] = true;
    if (!message.empty()) reply["message"] = message;
    reply["data"] = std::move(data);
    return reply;
}

double roundPesos(double amount) {
    // std::round sends halves away from zero, so 10.5 becomes 11 and -10.5 becomes -11.
    return std::round(amount);
}

Json money(double amount) {
    // Rounds to cents and emits whole results as JSON integers: 1000.004 gives 1000, while
    // 1234.567 gives 1234.57.
    const double cents = std::round(amount * 100.0) / 100.0;
    if (isInteger(cents)) return static_cast<std::int64_t>(cents);
    return cents;
}

std::string quantityText(double quantity, bool weighted) {
    char buffer[64];
    if (weighted) {
        // Weighted quantities always show three decimals, so 0.25 gives "0.250".
        std::snprintf(buffer, sizeof buffer, "%.3f", quantity);
        return buffer;
    }
    // Unit quantities within 1e-9 of a whole number print as integers; otherwise 2.5 prints
    // "2.500", which the trimming below turns into "2.5".
    if (std::abs(quantity - std::round(quantity)) < 1e-9) {
        return std::to_string(static_cast<std::int64_t>(std::round(quantity)));
    }
    std::snprintf(buffer, sizeof buffer, "%.3f", quantity);
    std::string text = buffer;
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string pesosText(double amount) {
    // Only the absolute value is rounded and grouped; the sign is added back at the end, so -0.4
    // gives "-$0".
    const auto whole = static_cast<std::int64_t>(std::llround(std::abs(amount)));
    const std::string digits = std::to_string(whole);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A dot goes before each digit that starts a trailing group of three: 1234567.6 rounds to
        // "1234568" (7 digits), dots fall before the digits at positions 1 and 4, giving
        // "$1.234.568".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += '.';
        grouped += digits[i];
    }
    return (amount < 0 ? "-$" : "$") + grouped;
}

bool validRut(std::string_view rut) {
    std::string plain;
    for (const char c : rut) {
        // Dots and blanks are dropped and letters uppercased, so "12.345.678-k" and "12345678K"
        // are read the same way.
        if (c == '.' || c == ' ' || c == '\t') continue;
        plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (const auto dash = plain.find('-'); dash != std::string::npos) {
        // The dash, when present, must be followed by exactly one check character.
        if (dash + 2 != plain.size()) return false;
        plain.erase(dash, 1);
    }
    // Between 1 and 8 body digits plus the check character.
    if (plain.size() < 2 || plain.size() > 9) return false;
    const char given = plain.back();
    const std::string body = plain.substr(0, plain.size() - 1);
    int sum = 0, factor = 2;
    // Weights 2 through 7 repeat from the rightmost digit. For 12345678:
    // 8*2+7*3+6*4+5*5+4*6+3*7+2*2+1*3 = 138; 138 % 11 = 6, rest 5, so the check character must be
    // '5'.
    for (auto it = body.rbegin(); it != body.rend(); ++it) {
        if (!std::isdigit(static_cast<unsigned char>(*it))) return false;
        sum += (*it - '0') * factor;
        factor = factor == 7 ? 2 : factor + 1;
    }
    const int rest = 11 - sum % 11;
    // A rest of 11 maps to '0' and a rest of 10 to 'K'.
    const char expected = rest == 11 ? '0' : rest == 10 ? 'K' : static_cast<char>('0' + rest);
    return given == expected;
}

std::optional<double> readNumber(const Json& value) {
    // JSON numbers pass straight through; a string must be entirely numeric after trimming, so
    // "1e3" reads 1000, while "12abc", "1,5" and "+5" are refused because from_chars takes no
    // leading plus.
    if (value.is_number()) return value.get<double>();
    if (!value.is_string()) return std::nullopt;
    const std::string text = trimmed(value.get_ref<const std::string&>());
    if (text.empty()) return std::nullopt;
    double result = 0;
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), result);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return result;
}

std::string trimmed(std::string_view text) {
    // Only space, tab, CR and LF are trimmed; an all-blank input gives an empty string.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

std::string joined(std::initializer_list<std::string_view> parts) {
    // Sizes are summed first so the result is allocated once.
    std::size_t size = 0;
    for (const auto part : parts) size += part.size();
    std::string text;
    text.reserve(size);
    for (const auto part : parts) text.append(part.data(), part.size());
    return text;
}

std::string searchFolded(std::string_view text) {
    // Canonical decomposition splits accents into separate marks, which are then dropped before
    // lowercasing, so "Ñandú" folds to "nandu".
    const QString decomposed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()))
                                   .normalized(QString::NormalizationForm_D);
    QString folded;
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing) folded += c.toLower();
    }
    return folded.toStdString();
}

// ---- time ----------------------------------------------------------------------------------

std::int64_t nowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
QDateTime local(std::int64_t ms) {
    // Interpreted in the process's local time zone, which every time helper below depends on.
    return QDateTime::fromMSecsSinceEpoch(ms);
}
}  // namespace

std::string isoTime(std::int64_t ms) {
    const QDateTime time = local(ms);
    // Converting to a fixed offset makes the ISO text carry the explicit local offset.
    return time.toOffsetFromUtc(time.offsetFromUtc()).toString(Qt::ISODate).toStdString();
}

std::string sqlTime(std::int64_t ms) {
    return local(ms).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
}

std::string humanDate(std::int64_t ms) {
    return local(ms).toString(QStringLiteral("dd/MM/yyyy")).toStdString();
}

std::string humanTime(std::int64_t ms) {
    return local(ms).toString(QStringLiteral("HH:mm")).toStdString();
}

std::int64_t startOfLocalDayMs(std::int64_t ms) {
    // Local midnight of the day containing `ms`, by the machine's time zone.
    return local(ms).date().startOfDay().toMSecsSinceEpoch();
}

// ---- secrets -------------------------------------------------------------------------------

std::string randomHex(std::size_t bytes) {
    // The result is twice `bytes` hex characters, drawn from Qt's system random generator.
    QByteArray data(static_cast<qsizetype>(bytes), Qt::Uninitialized);
    auto* generator = QRandomGenerator::system();
    for (auto& byte : data) byte = static_cast<char>(generator->bounded(256));
    return data.toHex().toStdString();
}

std::string sha256Hex(std::string_view text) {
    return QCryptographicHash::hash(
               QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
               QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

std::string passwordDigest(std::string_view password, std::string_view salt) {
    // PBKDF2-HMAC-SHA256, one 32-byte block.
    constexpr int kIterations = 20000;
    const QByteArray key(password.data(), static_cast<qsizetype>(password.size()));
    // HMAC keyed with the password gives U1 = HMAC(salt followed by the big-endian block index 1),
    // as PBKDF2 defines.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, key);
    mac.addData(salt.data(), static_cast<qsizetype>(salt.size()));
    mac.addData(QByteArray::fromHex("00000001"));
    QByteArray u = mac.result();
    QByteArray block = u;
    for (int i = 1; i < kIterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        // Each later U is the HMAC of the previous one and is XORed into the block; the output is
        // 64 hex characters.
        for (qsizetype j = 0; j < block.size(); ++j) block[j] = static_cast<char>(block[j] ^ u[j]);
    }
    return block.toHex().toStdString();
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
    // A length mismatch returns early; equal lengths compare every byte without stopping at the
    // first difference.
    if (a.size() != b.size()) return false;
    unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

}  // namespace tarvo::sandbox
