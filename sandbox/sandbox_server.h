#pragma once

// A local, stateful account server for demos and end-to-end tests: the REST interface the POS
// client speaks, backed by one SQLite file, seeded with a demo cafe-restaurant, with switches
// that inject the failures a real network and server produce. The app never links it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tarvo::sandbox {

// Failures the sandbox can inject, at start and at any time while it runs.
struct Faults {
    bool refuseConnections = false;  // the API port stops listening (connection refused)
    int latencyMs = 0;               // every API request waits this long before its reply
    bool serverError = false;        // 500 with a JSON error body
    bool badGateway = false;         // 502 with an HTML page, as a proxy sends it
    bool malformedJson = false;      // 200 whose body is not valid JSON
    bool successFalse = false;       // 200 with "success": false; nothing is recorded
    bool stampsNeverArrive = false;  // boletas and facturas never get their SII stamp

    bool operator==(const Faults&) const = default;
};

// The demo account. They are settings: the program takes them from its flags or environment.
inline constexpr const char* kDefaultDemoEmail = "demo@tarvopos.cl";
inline constexpr const char* kDefaultDemoPassword = "tarvo1234";
inline constexpr const char* kDefaultDemoName = "Camila Rojas";

// Another account on the same sandbox: its own user, dining tables (the demo's floor plan), cash
// register, document numbering and documents, none of which the demo account sees (nor it
// theirs); the catalogue, stock and settings are shared.
struct SandboxAccount {
    std::string name = "Segunda cuenta";
    std::string email;
    std::string password;
    std::string userName = "Cajero";
};

struct SandboxOptions {
    std::string databasePath;  // the one SQLite file; created and seeded when new
    std::string host = "127.0.0.1";
    int port = 0;            // 0: any free port
    int adminPort = 0;       // 0: any free port; -1: no admin endpoint. Always on 127.0.0.1.
    std::string adminToken;  // when not empty, admin requests must carry it
    bool resetToSeed = false;
    std::chrono::milliseconds stampDelay{1000};
    std::string demoEmail = kDefaultDemoEmail;
    std::string demoPassword = kDefaultDemoPassword;
    std::string demoName = kDefaultDemoName;
    Faults faults;
    bool logRequests = false;  // one line per request on standard error
    // Generated products added to the demo catalogue when the seed is written (benchmarks and
    // demos of a large shop).
    int extraProducts = 0;
    // A session token answers 401 once it is older than this.
    std::chrono::milliseconds tokenLifetime = std::chrono::hours(24);
    // Worker threads of the API listener: each open connection holds one while it is served.
    int workerThreads = 64;
    // A connection that sends or takes nothing for this long is closed, so a half-open client
    // never keeps a worker for good.
    std::chrono::milliseconds ioTimeout{5000};
    // A whole request (line, headers, body) must arrive within this from its first byte; a
    // client that trickles bytes is cut off even though each byte comes in time.
    std::chrono::milliseconds requestDeadline{15000};
    // A request still arriving after this is slow. At most `maxSlowConnections` (0: a quarter of
    // the workers) are slow at once; a connection that would be one more is closed, so the
    // other workers stay free for ordinary requests.
    std::chrono::milliseconds slowRequestAfter{2000};
    int maxSlowConnections = 0;
    // The write-ahead log is checked every `walCheckpointInterval` and, once above
    // `walSizeLimit` bytes, copied into the database and emptied; a log reset after a checkpoint
    // is also cut back to that size. Negative: neither.
    std::int64_t walSizeLimit = 8 << 20;
    std::chrono::milliseconds walCheckpointInterval{1000};
    // Accounts besides the demo's, created (or their user's password set) at start and after
    // every reset to the seed.
    std::vector<SandboxAccount> extraAccounts;
    // Called with a stage name at a few points of request handling ("login.hashing" while a
    // password is hashed, "sale.recording" while a sale's write transaction is open). Tests hold
    // a request there to check that others go on meanwhile. May run on any worker thread.
    std::function<void(std::string_view stage)> checkpoint;
};

class SandboxError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options);
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;
    ~SandboxServer();

    // Opens (or seeds) the database and starts listening in background threads. Throws
    // SandboxError when the file cannot be opened or a port cannot be bound.
    void start();
    // Stops both listeners and closes the database. Safe to call twice.
    void stop();
    bool isRunning() const;

    int port() const;
    int adminPort() const;         // -1 without an admin endpoint
    std::string baseUrl() const;   // "http://127.0.0.1:<port>/", the account URL to type
    std::string adminUrl() const;  // "http://127.0.0.1:<admin port>/admin/"

    Faults faults() const;
    void setFaults(const Faults& faults);
    // Documents not yet stamped follow the new delay; stamps already given stay.
    void setStampDelay(std::chrono::milliseconds delay);
    std::chrono::milliseconds stampDelay() const;
    // Replaces every record with the demo seed (the demo user and the extra accounts' users are
    // kept, with empty accounts).
    void resetToSeed();
    // Creates another account with its user (or, for a known e-mail, sets the user's name and
    // password) and returns its id. Throws SandboxError for the demo user's e-mail or an empty
    // e-mail or password.
    std::int64_t addAccount(const SandboxAccount& account);
    // Changes one account setting ("quotations_enabled", "voucher_enabled_types", ...); the
    // value is JSON text, checked the way the POS reads it ("tax_rate" a percentage, the
    // switches booleans, the voucher types known codes). Throws SandboxError with a Spanish
    // message for an unknown key or a value the POS could not read.
    void setSetting(const std::string& key, const std::string& jsonValue);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

}  // namespace tarvo::sandbox
