#pragma once

// What the request handlers of the sandbox share: the state behind the listeners, the request
// context each handler receives, error replies and the validation of request bodies.

#include "sandbox/database.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sandbox {

using Json = nlohmann::ordered_json;

// A reply other than success: its status, a Spanish message fit to show and, for a rejected
// body, the field errors keyed like "items.0.quantity" with English rule texts.
class HttpError : public std::runtime_error {
public:
    HttpError(int status, const std::string& message, Json errors = nullptr)
        : std::runtime_error(message), status(status), errors(std::move(errors)) {}
    int status;
    Json errors;
};

// The one message of every rejected body; the client turns the field errors into Spanish.
inline constexpr const char* kInvalidDataMessage = "Los datos enviados no son validos.";

// Limits of what one request may carry. A real account server refuses more than this; so does
// the sandbox, so client faults show up in tests instead of in a shop.
inline constexpr double kMaxUnitPrice = 100'000'000;  // pesos, one unit of one line
inline constexpr double kMaxAmount = 1'000'000'000;   // pesos, any amount and any document total
inline constexpr std::size_t kMaxDocumentLines = 1000;
inline constexpr std::size_t kMaxPayments = 20;
inline constexpr std::size_t kMaxDocumentBody = 1 << 20;  // bytes, one document
// The offline queue arrives in one request: up to 48 hours of sales of a busy counter.
inline constexpr std::size_t kMaxSyncBody = 32 << 20;

// Collects field errors in the order found, worded like the rule texts the client understands
// ("is required", "must be at least", "must not be greater", "must be a number",
// "The selected ... is invalid").
class Validator {
public:
    enum class Need { required, optional };

    std::optional<std::string> text(const Json& object, std::string_view field,
                                    const std::string& key, Need need = Need::required,
                                    std::size_t maxLength = 255);
    std::optional<double> number(const Json& object, std::string_view field, const std::string& key,
                                 Need need = Need::required,
                                 std::optional<double> min = std::nullopt,
                                 std::optional<double> max = std::nullopt);
    std::optional<std::int64_t> integer(const Json& object, std::string_view field,
                                        const std::string& key, Need need = Need::required);
    std::optional<std::string> oneOf(const Json& object, std::string_view field,
                                     const std::string& key,
                                     const std::vector<std::string>& allowed,
                                     Need need = Need::required);
    // The list under field; none (with an error when required) when missing, empty or not a list.
    const Json* list(const Json& object, std::string_view field, const std::string& key,
                     Need need = Need::required);

    void add(const std::string& key, const std::string& message);
    // A field error whose rule text the client has no Spanish for, with the Spanish message the
    // reply carries instead (the first one given wins).
    void refuse(const std::string& key, const std::string& ruleText,
                const std::string& spanishMessage);
    void required(const std::string& key);
    void invalidChoice(const std::string& key);
    void atLeast(const std::string& key, double min);
    void notGreater(const std::string& key, double max);

    bool has(const std::string& key) const { return _errors.contains(key); }
    bool ok() const { return _errors.empty(); }
    // Throws the 422 reply when any error was found.
    void check() const;

    static std::string attribute(const std::string& key);

private:
    Json _errors = Json::object();
    std::string _message;
};

// Counts and orders of the catalogue, kept between requests: products change only when the
// seed is written again, which drops everything kept.
class CatalogueCache {
public:
    using Ids = std::shared_ptr<const std::vector<std::int64_t>>;

    // The ids under `key`, computed by `load` (outside any lock) when not kept yet.
    Ids ids(const std::string& key, const std::function<std::vector<std::int64_t>()>& load);
    void invalidate();

private:
    std::mutex _mutex;
    std::uint64_t _version = 0;
    std::map<std::string, Ids> _ids;
};

// Everything behind the listeners. Each request borrows its own database connection; writes
// are short transactions that SQLite serialises, reads never wait for them (WAL).
struct SandboxState {
    std::unique_ptr<ConnectionPool> pool;
    std::atomic<std::int64_t> stampDelayMs{1000};
    std::atomic<bool> stampsNeverArrive{false};
    std::int64_t tokenLifetimeMs = 24LL * 3600 * 1000;
    std::function<void(std::string_view)> checkpoint;
    CatalogueCache catalogue;
};

struct RequestContext {
    RequestContext(SandboxState& s, Database& d) : state(s), db(d) {}
    ~RequestContext();

    SandboxState& state;
    Database& db;
    std::vector<std::string> matches;  // path captures, [0] is the whole path
    std::multimap<std::string, std::string> query;
    std::string_view rawBody;  // the request's own body, read in place
    std::string origin;        // "http://host:port", for the absolute URLs of pictures
    std::int64_t userId = 0;
    std::int64_t accountId = 0;  // every document and table a request sees is this account's
    std::string userName;
    std::string userEmail;
    std::string tokenDigest;
    int status = 200;

    // The body as a JSON object; 400 when it is not one. An empty body reads as {}.
    const Json& body();
    // The request's write transaction (routes that write run inside one): commit() ends it
    // early, so the reply is built without holding the database's write lock.
    void beginWrite();
    void commit();
    // A named point of the request, for tests that hold a request there.
    void checkpoint(std::string_view stage) const;
    std::optional<std::string> param(const std::string& name) const;
    std::int64_t pathId(std::size_t index) const;

private:
    std::optional<Json> _body;
    std::unique_ptr<Database::Transaction> _transaction;
};

using Handler = std::function<Json(RequestContext&)>;

struct Route {
    std::string method;
    std::string pattern;  // regular expression over the whole path
    bool authenticated;
    Handler handler;
    // Writes run in one transaction around the handler; login hashes outside of any.
    enum class Writes { none, inTransaction } writes = Writes::none;
    std::size_t maxBody = kMaxDocumentBody;
};
using Routes = std::vector<Route>;

void addCatalogueRoutes(Routes& routes);
void addSalesRoutes(Routes& routes);
void addRestaurantRoutes(Routes& routes);

// Reply helpers.
Json success(Json data, const std::string& message = {});
// Money as the client reads it: whole pesos as integers, anything else rounded to cents.
Json money(double amount);
double roundPesos(double amount);
// A quantity as text: "2", "1.5", "0.333"; weighted lines always with three decimals.
std::string quantityText(double quantity, bool weighted);

// Time. Stored as milliseconds since the epoch, written in local time.
std::int64_t nowMs();
std::string isoTime(std::int64_t ms);    // 2024-05-01T13:45:12-04:00
std::string sqlTime(std::int64_t ms);    // 2024-05-01 13:45:12
std::string humanDate(std::int64_t ms);  // 01/05/2024
std::string humanTime(std::int64_t ms);  // 13:45
std::int64_t startOfLocalDayMs(std::int64_t ms);

// Secrets: passwords are kept as salted PBKDF2 digests and tokens only as SHA-256 digests.
std::string randomHex(std::size_t bytes);
std::string sha256Hex(std::string_view text);
std::string passwordDigest(std::string_view password, std::string_view salt);
bool constantTimeEquals(std::string_view a, std::string_view b);

// Whole pesos for messages: 1234567 gives "$1.234.567".
std::string pesosText(double amount);
// A Chilean RUT with a correct module-11 check digit ("76123456-0", "76.123.456-0", "761234560").
bool validRut(std::string_view rut);

// Reads a JSON number, or a text holding one, as a real.
std::optional<double> readNumber(const Json& value);
std::string trimmed(std::string_view text);
// Joins SQL fragments (constant text of this folder only).
std::string joined(std::initializer_list<std::string_view> parts);
// The same folding as the database's search_fold: lower case, accents removed.
std::string searchFolded(std::string_view text);

}  // namespace tarvo::sandbox
