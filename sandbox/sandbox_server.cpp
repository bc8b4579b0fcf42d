/*
 * Serves the sandbox's HTTP API and a separate loopback admin listener over one database pool, and
 * controls their start, stop and fault switches. Each API request passes through the listener's
 * connection loop, then a pre-routing check that bounds its body and may answer with an injected
 * fault, then dispatch, which authenticates it, runs the route's handler in a request context and
 * writes a reply that is gzipped when worthwhile. The admin listener changes faults, settings and
 * seed data through the public SandboxServer methods. The lifecycle mutex orders start, stop and
 * fault changes. Stop takes down the admin listener first and outside that lock. A background
 * thread checkpoints the write-ahead log while the sandbox runs.
 */
#include "sandbox/sandbox_server.h"

#include "sandbox/connection.h"
#include "sandbox/documents.h"
#include "sandbox/product_pictures.h"
#include "sandbox/sandbox_context.h"
#include "sandbox/seed.h"

#include <httplib.h>
#include <zlib.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <regex>
#include <thread>

namespace tarvo::sandbox {

namespace {

// Used by writeJson for error and fault replies. The HTTP library may compress these itself; they
// never pass through the gzip step below.
constexpr const char* kJson = "application/json";
// The HTTP library compresses replies of exactly "application/json" itself and picks brotli,
// which costs far more than it saves on a local network. API replies carry this type instead
// and are gzipped here.
constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";
// For example, a 1399-byte reply goes out as plain text, while a 1400-byte reply is gzipped if the
// client accepts it.
constexpr std::size_t kCompressFrom = 1400;  // smaller replies fit one packet as they are

// Compact output: the indent of -1 writes no whitespace, and non-ASCII characters are left as
// UTF-8 rather than escaped.
std::string jsonText(const Json& body) {
    // Text that is not UTF-8 (a path segment echoed in a message) is replaced, never fatal.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Sets the status and body together. Callers return right after it, so the last writer of a reply
// wins.
void writeJson(httplib::Response& res, int status, const Json& body) {
    res.status = status;
    res.set_content(jsonText(body), kJson);
}

// Decides from the Accept-Encoding entry that starts at the first "gzip". For example, "gzip, br"
// and "gzip;q=0.5" are accepted, but "gzip;q=0" is refused.
bool acceptsGzip(const httplib::Request& req) {
    const std::string accepted = req.get_header_value("Accept-Encoding");
    const auto at = accepted.find("gzip");
    if (at == std::string::npos) return false;
    const auto end = accepted.find(',', at);
    // When there is no later comma, the length passed is npos, which takes the rest of the header.
    const std::string entry = accepted.substr(at, end == std::string::npos ? end : end - at);
    // The "q=0." test keeps fractional weights such as q=0.8 from being read as a zero weight.
    return entry.find("q=0") == std::string::npos || entry.find("q=0.") != std::string::npos;
}

// Fast gzip: on a local network the time spent compressing is what the client waits for.
std::optional<std::string> gzipped(const std::string& text) {
    // A window of 15 + 16 makes zlib write a gzip header and trailer instead of a raw zlib stream.
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return std::nullopt;
    }
    // deflateBound gives the worst-case output size for this input, so one Z_FINISH call can emit
    // the whole stream without a refill loop.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // The buffer is trimmed to the bytes actually written before the result is checked. deflateEnd
    // runs on every path after a successful init.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // Without a finished stream there is no compressed body, and the caller falls back to sending
    // the text as it is.
    if (result != Z_STREAM_END) return std::nullopt;
    return out;
}

// An API reply: JSON, gzipped when the client takes it and it is worth it.
void writeApiJson(const httplib::Request& req, httplib::Response& res, int status,
                  const Json& body) {
    // The status is set first so the same reply object carries it whether or not compression
    // succeeds.
    res.status = status;
    std::string text = jsonText(body);
    // Compression is tried only when both the size threshold and the client's Accept-Encoding
    // allow it. If gzipping fails, the plain text is sent with no Content-Encoding header.
    if (text.size() >= kCompressFrom && acceptsGzip(req)) {
        if (auto compressed = gzipped(text)) {
            res.set_header("Content-Encoding", "gzip");
            text = std::move(*compressed);
        }
    }
    // Vary is sent on every API reply, compressed or not, because the body depends on the
    // request's Accept-Encoding.
    res.set_header("Vary", "Accept-Encoding");
    // The content type is set as a header and the body assigned directly. set_content is not
    // called, so the library never sees its own JSON type here.
    res.set_header("Content-Type", kJsonUtf8);
    res.body = std::move(text);
}

// The error body shape shared by every refusal in this file: success false plus a human-readable
// message.
Json failure(const std::string& message) {
    Json body = Json::object();
    body["success"] = false;
    body["message"] = message;
    return body;
}

constexpr const char* kDocumentTooLarge = "La solicitud supera el tamano maximo de un documento.";
constexpr const char* kQueueTooLarge =
    "La sincronizacion supera el tamano maximo de una solicitud.";

// A limit above the single-document maximum belongs to a route that takes a whole queue of work,
// so the queue message is chosen. Any other limit gets the document message.
std::string tooLargeMessage(std::size_t limit) {
    return limit > kMaxDocumentBody ? kQueueTooLarge : kDocumentTooLarge;
}

// The declared body length; none without a readable Content-Length.
std::optional<std::size_t> contentLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return std::nullopt;
    const std::string text = req.get_header_value("Content-Length");
    std::size_t value = 0;
    // The whole header must be digits that fit a size_t. For example, "12abc" or an overflowing
    // number gives no length at all, instead of a partial one.
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), value);
    if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

bool carriesBody(const httplib::Request& req) {
    const auto length = contentLength(req);
    // A request with any Transfer-Encoding header counts as carrying a body even without a length.
    // A Content-Length of 0 does not.
    return (length && *length > 0) || req.has_header("Transfer-Encoding");
}

// Address reuse only: a second sandbox on the same port must fail to bind, not share it.
void reuseAddressOnly(socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

// Matches IPv4 loopback (127.x.x.x), IPv6 loopback, and IPv4 loopback mapped into IPv6, as the
// peer address text comes from the library.
bool isLoopback(const std::string& address) {
    return address.rfind("127.", 0) == 0 || address == "::1" ||
           address.rfind("::ffff:127.", 0) == 0;
}

// A Host header fit to build absolute URLs from; anything unusual falls back to the bound
// address.
bool plainHost(const std::string& host) {
    // Longer than 255 characters or empty means the Host is not used. The allowed characters cover
    // host names, IPv4, and bracketed IPv6 with a port.
    if (host.empty() || host.size() > 255) return false;
    for (char c : host) {
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':' ||
              c == '[' || c == ']')) {
            return false;
        }
    }
    return true;
}

// A port the kernel considers free right now, for a listener that must not listen yet.
int reserveFreePort(const std::string& host) {
    // Returns 0 when no socket can be made or bound. The caller then keeps port 0, and the
    // listener picks its own port when it finally starts.
    const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    if (sock < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(host == "0.0.0.0" ? INADDR_ANY : INADDR_LOOPBACK);
    int port = 0;
    socklen_t length = sizeof address;
    if (::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port = ntohs(address.sin_port);
    }
    ::close(sock);
    return port;
}

// The key names here are the same ones adminFaults accepts, so a GET reply can be posted back
// unchanged. stamp_delay_ms comes from the shared state, not from Faults.
Json faultsJson(const Faults& faults, std::int64_t stampDelayMs) {
    Json json = Json::object();
    json["refuse_connections"] = faults.refuseConnections;
    json["latency_ms"] = faults.latencyMs;
    json["server_error"] = faults.serverError;
    json["bad_gateway"] = faults.badGateway;
    json["malformed_json"] = faults.malformedJson;
    json["success_false"] = faults.successFalse;
    json["stamps_never"] = faults.stampsNeverArrive;
    json["stamp_delay_ms"] = stampDelayMs;
    return json;
}

// An account setting as the POS reads it, or SandboxError with a Spanish message: what the POS
// could not read, or would read as something else, is refused instead of stored.
Json checkedSetting(const std::string& key, const Json& value) {
    if (key == "tax_rate") {
        // The value must be a finite number between 0 and 100 inclusive. The number is stored, not
        // the original JSON form.
        const auto rate = readNumber(value);
        if (!rate || !std::isfinite(*rate) || *rate < 0 || *rate > 100) {
            throw SandboxError("tax_rate debe ser un porcentaje entre 0 y 100.");
        }
        return *rate;
    }
    if (key == "voucher_enabled_types") {
        // A list, a text holding a JSON list, or codes separated by commas, as the POS reads it.
        Json list = value;
        if (value.is_string()) {
            const std::string text = value.get<std::string>();
            // A string is first tried as JSON text. Only when that fails is it split on commas.
            // For example, "boleta,factura" becomes ["boleta", "factura"].
            list = Json::parse(text, nullptr, false);
            if (list.is_discarded()) {
                list = Json::array();
                std::size_t from = 0;
                for (;;) {
                    const auto comma = text.find(',', from);
                    // Entries are kept as they stand, untrimmed, so " factura" after a comma and a
                    // space is not one of the known codes.
                    list.push_back(
                        text.substr(from, comma == std::string::npos ? comma : comma - from));
                    if (comma == std::string::npos) break;
                    from = comma + 1;
                }
            }
        }
        Json types = Json::array();
        // An empty list, or a value that is neither a list nor a string, is refused. A single
        // unknown entry refuses the whole value.
        bool known = list.is_array() && !list.empty();
        for (const auto& entry : known ? list : Json::array()) {
            const bool ok = entry.is_string() &&
                            (entry == "comprobante" || entry == "boleta" || entry == "factura");
            known = known && ok;
            // Duplicates are dropped and first-seen order is kept. For example, ["boleta",
            // "boleta", "factura"] is stored as ["boleta", "factura"].
            if (ok && std::find(types.begin(), types.end(), entry) == types.end()) {
                types.push_back(entry);
            }
        }
        if (!known) {
            throw SandboxError(
                "voucher_enabled_types debe ser una lista de comprobante, boleta o factura.");
        }
        return types;
    }
    if (key == "sellora_enabled" || key == "quotations_enabled") {
        if (value.is_boolean()) return value;
        // Any nonzero number reads as true. A string is trimmed and lowercased before matching, so
        // " SI " is true. Any other string falls through to the error.
        if (value.is_number()) return value.get<double>() != 0.0;
        if (value.is_string()) {
            std::string text = trimmed(value.get<std::string>());
            std::transform(text.begin(), text.end(), text.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            if (text == "1" || text == "true" || text == "yes" || text == "si" || text == "on") {
                return true;
            }
            if (text == "0" || text == "false" || text == "no" || text == "off") return false;
        }
        throw SandboxError(key + " debe ser verdadero o falso.");
    }
    if (key == "pos_title" || key == "show_iva" || key == "product_display_mode") {
        if (value.is_null()) return value;
        // The 255 limit counts bytes of the UTF-8 text, not characters. Null is accepted and
        // stored as null.
        if (value.is_string() && value.get_ref<const std::string&>().size() <= 255) return value;
        throw SandboxError(key + " debe ser un texto de hasta 255 caracteres.");
    }
    // Only the keys listed above are stored. Any other key is refused.
    throw SandboxError("Ajuste desconocido: " + key);
}

// A proxy-style HTML error page, so the client gets a 502 whose body is not JSON.
constexpr const char* kBadGatewayPage =
    "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n"
    "<center><h1>502 Bad Gateway</h1></center>\r\n<hr><center>nginx</center>\r\n"
    "</body>\r\n</html>\r\n";

// The API listener. The HTTP library listens with a backlog of five: a burst of terminals
// connecting while its accept thread waits for a CPU finds the queue full, and each refused
// handshake costs the client a second; the bound socket is given a full-size queue instead.
// Each connection is served through a Connection, which bounds how long and how much a request
// may take to arrive and how many slow ones may hold a worker at once.
class ApiHttpServer : public httplib::Server {
public:
    // The slow-request counter is built from maxSlow and lives as long as the server. It is shared
    // by every Connection this server serves.
    explicit ApiHttpServer(const ConnectionLimits& limits)
        : _limits(limits), _slow(limits.maxSlow) {}

    // Calling listen again on the already-bound socket replaces the library's small backlog. It is
    // a no-op when the server is not bound yet.
    void widenBacklog() {
        const socket_t sock = svr_sock_;
        if (sock != INVALID_SOCKET) ::listen(sock, SOMAXCONN);
    }

private:
    // The library's own loop over the requests of a connection, with the connection's limits.
    bool process_and_close_socket(socket_t sock) override {
        // served reports whether the last request was processed. It is what the library receives
        // back for the connection.
        bool served = false;
        {
            // The inner scope destroys the Connection and its Scope before the socket is shut down
            // and closed. While the Scope lives, Connection::current() on this thread returns this
            // connection, which is how the pre-routing handler and dispatch find it.
            Connection connection(sock, _limits, _slow, svr_sock_);
            Connection::Scope scope(connection);
            // Serves at most keep_alive_max_count_ requests per connection. left == 1 tells
            // process_request that this is the last one, so the reply closes the connection.
            for (std::size_t left = keep_alive_max_count_; left > 0 && connection.waitForRequest();
                 --left) {
                connection.beginRequest();
                bool closed = false;
                served = process_request(connection, left == 1, closed, nullptr);
                // Marks the request as read even when the handler already did, so the request
                // deadline never runs over the time spent writing the reply.
                connection.requestRead();
                // Stops once a request fails, the library closes the connection, or a reply asked
                // to close, for example after a body was left unread.
                if (!served || closed || connection.closingAfterReply()) break;
            }
            // Only a connection closing on purpose after its reply lingers before shutdown.
            // Ordinary keep-alive ends skip it.
            if (connection.closingAfterReply()) connection.linger();
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return served;
    }

    ConnectionLimits _limits;
    SlowRequests _slow;
};

// One listener running in its own thread.
struct Listener {
    std::unique_ptr<httplib::Server> server;
    std::thread thread;

    void stop() {
        // stop() ends the accept loop, join waits for the listen thread, and only then is the
        // server freed, since that thread uses it until it returns.
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }
};

}  // namespace

// Shared state behind SandboxServer. The routes vector and routePatterns must keep the same order
// and size, because bodyLimit pairs them by index. Route handlers also capture references to
// routes, so routes must not change after construction.
struct SandboxServer::Impl {
    SandboxOptions options;
    SandboxState state;
    Routes routes;
    std::vector<std::regex> routePatterns;  // the routes' patterns, compiled, in their order
    std::mutex accountsMutex;
    // Accounts added at start or through addAccount, remembered so that a seed reset can write
    // them again.
    std::vector<SandboxAccount> accounts;  // besides the demo's

    // Keeps the write-ahead log bounded while the sandbox runs.
    std::thread walKeeper;
    std::mutex walMutex;
    std::condition_variable walCondition;
    bool walStopping = false;

    // Held by start, setFaults and parts of stop. faultsMutex only guards the faults value, so
    // currentFaults can be read from request threads without waiting on a start or stop.
    mutable std::mutex lifecycle;  // start, stop and fault changes, one at a time
    mutable std::mutex faultsMutex;
    Faults faults;
    bool running = false;
    int port = 0;
    // -1 until the admin listener is bound, and stays -1 when it is disabled.
    int adminPort = -1;
    Listener api;
    Listener admin;

    // Latency waits end early when the listener stops.
    std::mutex waitMutex;
    std::condition_variable waitCondition;
    // Set by stopApi and cleared by startApi. Every latency wait checks it, so stopping does not
    // wait out an injected delay.
    bool stopping = false;

    explicit Impl(SandboxOptions opts)
        : options(std::move(opts)), accounts(options.extraAccounts), faults(options.faults) {
        addCatalogueRoutes(routes);
        addSalesRoutes(routes);
        addRestaurantRoutes(routes);
        // Each pattern is compiled once here. bodyLimit would otherwise compile them per request.
        for (const Route& route : routes) routePatterns.emplace_back(route.pattern);
    }

    // What a request to this method and path may carry as its body.
    std::size_t bodyLimit(const httplib::Request& req) const {
        // The first route with a non-default limit whose method and full path match decides the
        // limit. Routes that keep the default are skipped without running their regex.
        for (std::size_t i = 0; i < routes.size(); ++i) {
            if (routes[i].maxBody != kMaxDocumentBody && routes[i].method == req.method &&
                std::regex_match(req.path, routePatterns[i])) {
                return routes[i].maxBody;
            }
        }
        return kMaxDocumentBody;
    }

    ConnectionLimits connectionLimits() const {
        ConnectionLimits limits;
        // At least four workers, whatever the options say.
        const int workers = std::max(4, options.workerThreads);
        limits.ioTimeout = options.ioTimeout;
        limits.requestDeadline = options.requestDeadline;
        limits.slowAfter = options.slowRequestAfter;
        // Without an explicit cap, a quarter of the workers, at least one, may be held by slow
        // requests. For example, 8 workers allow 2, and 2 configured workers become 4, which
        // allows 1.
        limits.maxSlow =
            options.maxSlowConnections > 0 ? options.maxSlowConnections : std::max(1, workers / 4);
        return limits;
    }

    // Every few moments, a log grown past its limit is copied into the database and, once no
    // reader still needs any of it, emptied; while a long reader holds an old snapshot it is
    // tried again at the next look.
    void startWalKeeper() {
        // A negative size limit turns the keeper off. stopWalKeeper still works then, because it
        // checks whether the thread is joinable.
        if (options.walSizeLimit < 0) return;
        {
            std::lock_guard lock(walMutex);
            // The flag is cleared under the mutex before the thread starts, so a restart after
            // stop does not exit at once.
            walStopping = false;
        }
        walKeeper = std::thread([this] {
            const std::string log = options.databasePath + "-wal";
            const auto limit = static_cast<std::uintmax_t>(options.walSizeLimit);
            std::unique_ptr<Database> db;
            std::unique_lock lock(walMutex);
            // The wait returns true only when stopping was requested, which ends the loop. A
            // timeout returns false and runs one check.
            while (!walCondition.wait_for(lock, options.walCheckpointInterval,
                                          [this] { return walStopping; })) {
                // The mutex is released during the file check and checkpoint, so stopWalKeeper can
                // set the flag and notify without waiting on the database.
                lock.unlock();
                std::error_code error;
                // A missing log file sets the error code instead of throwing, and that check is
                // skipped.
                const auto size = std::filesystem::file_size(log, error);
                if (!error && size > limit) {
                    try {
                        if (!db) {
                            // The keeper's own connection is opened only the first time the log is
                            // found over its limit, and then kept for later checks.
                            db = std::make_unique<Database>(options.databasePath,
                                                            options.walSizeLimit);
                            // A short busy timeout lets a checkpoint that meets a busy database
                            // fail quickly. It is then retried at the next check.
                            db->setBusyTimeout(100);
                        }
                        db->checkpointAndTruncate();
                    } catch (const std::exception& failure) {
                        std::fprintf(stderr, "sandbox: checkpoint failed: %s\n", failure.what());
                        // The connection is dropped after a failure, so the next attempt opens a
                        // fresh one.
                        db.reset();
                    }
                }
                lock.lock();
            }
        });
    }

    void stopWalKeeper() {
        {
            std::lock_guard lock(walMutex);
            walStopping = true;
        }
        walCondition.notify_all();
        // The notify wakes a thread that is waiting. A thread in the middle of a checkpoint sees
        // the flag when it takes the lock again.
        if (walKeeper.joinable()) walKeeper.join();
    }

    // An account besides the demo's needs its own e-mail and a password.
    void checkAccount(const SandboxAccount& account) const {
        // An e-mail that is only whitespace counts as missing. The password is not trimmed.
        if (trimmed(account.email).empty() || account.password.empty()) {
            throw SandboxError("La cuenta necesita un correo y una contrasena.");
        }
        // Compares the trimmed, folded forms, so a case or spacing variant of the demo e-mail is
        // refused too.
        if (searchFolded(trimmed(account.email)) == searchFolded(trimmed(options.demoEmail))) {
            throw SandboxError("El correo ya es el de la cuenta de demostracion.");
        }
    }

    // The demo user is written first and every added account after it. The list is copied under
    // the lock, so database work never holds accountsMutex.
    void ensureAccounts(Database& db) {
        ensureDemoUser(db, options.demoEmail, options.demoName, options.demoPassword);
        std::vector<SandboxAccount> others;
        {
            std::lock_guard lock(accountsMutex);
            others = accounts;
        }
        for (const auto& account : others) {
            ensureAccount(db, account.name, account.email, account.userName, account.password);
        }
    }

    Faults currentFaults() const {
        std::lock_guard lock(faultsMutex);
        return faults;
    }

    // ---- the API listener ------------------------------------------------------------------

    std::unique_ptr<ApiHttpServer> makeApiServer() {
        auto server = std::make_unique<ApiHttpServer>(connectionLimits());
        // A function pointer used as the library's socket-option hook, applied to the listening
        // socket.
        server->set_socket_options(reuseAddressOnly);
        // Small replies leave at once instead of waiting for the client's delayed ACK.
        server->set_tcp_nodelay(true);
        // Every open connection holds a worker, so there are many; a connection that stalls
        // is closed after the I/O time-out. A short keep-alive also keeps stopping (the
        // "refuse connections" switch) prompt.
        const int workers = std::max(4, options.workerThreads);
        // The library calls this factory for its task queue, giving a pool of exactly this many
        // threads.
        server->new_task_queue = [workers] {
            return new httplib::ThreadPool(static_cast<std::size_t>(workers));
        };
        // The I/O time-out is split into whole seconds and the remaining microseconds. For
        // example, 2500 ms is 2500000 microseconds, which is 2 s plus 500000 microseconds.
        const auto io = std::chrono::duration_cast<std::chrono::microseconds>(options.ioTimeout);
        server->set_keep_alive_timeout(1);
        server->set_read_timeout(io.count() / 1000000, io.count() % 1000000);
        server->set_write_timeout(io.count() / 1000000, io.count() % 1000000);
        // The library's own ceiling on any body, whatever the route. beforeBody and dispatch apply
        // the tighter per-route limits.
        server->set_payload_max_length(kMaxSyncBody);
        server->set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                // A reply made before the body is read ends the request there. Otherwise routing
                // continues to the matching handler.
                return beforeBody(req, res) ? httplib::Server::HandlerResponse::Handled
                                            : httplib::Server::HandlerResponse::Unhandled;
            });
        for (const Route& route : routes) {
            // The handler keeps a reference to the route inside routes, which stays valid because
            // routes is only filled in the constructor.
            auto handler = [this, &route](const httplib::Request& req, httplib::Response& res) {
                dispatch(route, req, res);
            };
            if (route.method == "GET") server->Get(route.pattern, handler);
            if (route.method == "POST") server->Post(route.pattern, handler);
            if (route.method == "PATCH") server->Patch(route.pattern, handler);
            if (route.method == "DELETE") server->Delete(route.pattern, handler);
        }
        // Product images are served outside /api/, so injected faults never reach them, and they
        // need no token.
        server->Get(
            "/media/products/([0-9]+)\\.png",
            [this](const httplib::Request& req, httplib::Response& res) { picture(req, res); });
        server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
            // Replies that already carry a body, such as a 413 from beforeBody or an injected
            // fault, are left as they are. Only bare library errors get a JSON body.
            if (!res.body.empty()) return;
            writeJson(res, res.status,
                      failure(res.status == 404   ? "Ruta no encontrada."
                              : res.status == 413 ? kDocumentTooLarge
                                                  : "Solicitud no valida."));
        });
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                // The exception itself is not inspected, and every uncaught exception becomes the
                // same 500 body.
                writeJson(res, 500, failure("Error interno del servidor."));
            });
        if (options.logRequests) {
            server->set_logger([](const httplib::Request& req, const httplib::Response& res) {
                std::fprintf(stderr, "%s %s -> %d\n", req.method.c_str(), req.path.c_str(),
                             res.status);
            });
        }
        return server;
    }

    // Runs once the request's headers are read, before its body: refuses a body declared too
    // large without reading it, gives the body its allowance, and serves a fault instead of the
    // real reply. True when the reply is made here; when the body was left unread, the
    // connection ends after the reply.
    bool beforeBody(const httplib::Request& req, httplib::Response& res) {
        // Null when the request did not arrive through ApiHttpServer's loop. Every use below
        // checks for that.
        Connection* connection = Connection::current();
        const auto declared = contentLength(req);
        // A declared length within the single-document maximum never needs the route scan. Only
        // larger declarations, or none, look up the route's own limit.
        const std::size_t limit =
            declared && *declared <= kMaxDocumentBody ? kMaxDocumentBody : bodyLimit(req);
        // For example, a 20 MB Content-Length on a document route exceeds the limit. It gets a 413
        // before any of the body is read, and the connection is closed because the unread body
        // would otherwise be taken as the next request.
        if (declared && *declared > limit) {
            if (connection) connection->closeAfterReply();
            res.set_header("Connection", "close");
            writeApiJson(req, res, 413, failure(tooLargeMessage(limit)));
            return true;
        }
        // A chunked body is bounded by the route's limit and its chunks' framing.
        if (connection) connection->allowBody(declared ? *declared : limit + limit / 8 + 65536);
        if (!injectFault(req, res, connection)) return false;
        // A fault reply leaves any body unread, so a request that carries one must not keep the
        // connection alive.
        if (carriesBody(req)) {
            if (connection) connection->closeAfterReply();
            res.set_header("Connection", "close");
        }
        return true;
    }

    // Serves a fault instead of the real reply; true when it did.
    bool injectFault(const httplib::Request& req, httplib::Response& res, Connection* connection) {
        // Only API paths see injected faults. Media and unknown paths are answered normally.
        if (req.path.rfind("/api/", 0) != 0) return false;
        const Faults now = currentFaults();
        // Latency comes first and then the request continues. Alone, it delays a real reply
        // instead of replacing it.
        if (now.latencyMs > 0) {
            // The wait is the server's, not the client's: it does not count against the
            // request's deadline.
            if (connection) connection->pauseDeadline();
            // The wait ends early when stopApi sets stopping, so a long latency does not hold the
            // listener's shutdown.
            std::unique_lock lock(waitMutex);
            waitCondition.wait_for(lock, std::chrono::milliseconds(now.latencyMs),
                                   [this] { return stopping; });
            if (connection) connection->resumeDeadline();
        }
        // When several switches are on, bad gateway wins, then server error, then malformed JSON,
        // then success false.
        if (now.badGateway) {
            res.status = 502;
            res.set_content(kBadGatewayPage, "text/html");
            return true;
        }
        if (now.serverError) {
            writeJson(res, 500, failure("Error interno del servidor."));
            return true;
        }
        if (now.malformedJson) {
            res.status = 200;
            // A JSON document cut off midway, sent with status 200, so the client fails while
            // parsing and not on the status.
            res.set_content("{\"success\": true, \"data\": [{\"id\": 1,", kJson);
            return true;
        }
        if (now.successFalse) {
            writeJson(res, 200, failure("El servidor rechazo la operacion. Intenta nuevamente."));
            return true;
        }
        return false;
    }

    std::string origin(const httplib::Request& req) const {
        const std::string host = req.get_header_value("Host");
        // Absolute URLs in replies follow the Host the client used when it is plain. Otherwise
        // they fall back to the configured host and the bound port.
        if (plainHost(host)) return "http://" + host;
        return "http://" + options.host + ":" + std::to_string(port);
    }

    void dispatch(const Route& route, const httplib::Request& req, httplib::Response& res) {
        // The whole request is in: handling it is no longer the client's time.
        if (Connection* connection = Connection::current()) connection->requestRead();
        // This check covers chunked bodies, whose size is known only now. Declared lengths were
        // already checked before reading.
        if (req.body.size() > route.maxBody) {
            writeApiJson(req, res, 413, failure(tooLargeMessage(route.maxBody)));
            return;
        }
        // A stop between routing and here leaves no pool, and the request gets 503 instead of
        // using a freed database.
        if (!state.pool) {
            writeJson(res, 503, failure("Servidor detenido."));
            return;
        }
        try {
            auto db = state.pool->acquire();
            RequestContext ctx(state, *db);
            ctx.rawBody = req.body;  // a view: a large body is never copied
            ctx.origin = origin(req);
            // Capture group 0 is the whole path, so handlers find the first path parameter at
            // index 1.
            for (const auto& match : req.matches) ctx.matches.push_back(match.str());
            for (const auto& [key, value] : req.params) ctx.query.emplace(key, value);
            // Authentication runs on the same pooled connection the handler uses, before any write
            // transaction begins.
            if (route.authenticated && !authenticate(req, ctx)) {
                writeApiJson(req, res, 401,
                             failure("Sesion expirada o no valida. Inicia sesion nuevamente."));
                return;
            }
            if (route.writes == Route::Writes::inTransaction) ctx.beginWrite();
            const Json reply = route.handler(ctx);
            // The commit runs only after the handler returns. A throw skips it and goes to the
            // catch clauses below.
            ctx.commit();
            writeApiJson(req, res, ctx.status, reply);
        } catch (const HttpError& error) {
            Json body = failure(error.what());
            // Field errors attached to an HttpError go out beside the message, under "errors".
            if (!error.errors.is_null()) body["errors"] = error.errors;
            writeApiJson(req, res, error.status, body);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "sandbox: %s %s failed: %s\n", req.method.c_str(),
                         req.path.c_str(), error.what());
            // Unexpected failures are logged with method and path but answered with a generic
            // message, and that reply is never gzipped.
            writeJson(res, 500, failure("Error interno del servidor."));
        }
    }

    bool authenticate(const httplib::Request& req, RequestContext& ctx) {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        // The header must be longer than "Bearer " itself, so an empty token is refused before any
        // lookup.
        if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0) {
            return false;
        }
        // Only the SHA-256 digest of the trimmed token is compared with stored rows.
        const std::string digest = sha256Hex(trimmed(header.substr(prefix.size())));
        // An expired token is refused like an unknown one; login clears them out.
        auto row = ctx.db.query(
            "SELECT u.id, u.name, u.email, u.account_id FROM tokens t "
            "JOIN users u ON u.id = t.user_id WHERE t.token_digest = ? AND t.created_ms > ?",
            digest, nowMs() - state.tokenLifetimeMs);
        if (!row.step()) return false;
        ctx.userId = row.integer(0);
        ctx.userName = row.text(1);
        ctx.userEmail = row.text(2);
        ctx.accountId = row.integer(3);
        ctx.tokenDigest = digest;
        return true;
    }

    void picture(const httplib::Request& req, httplib::Response& res) {
        std::int64_t id = 0;
        const std::string text = req.matches[1].str();
        // The route's pattern admits only digits, but a number too large for int64 still fails
        // here and is answered 404.
        const auto parsed = std::from_chars(text.data(), text.data() + text.size(), id);
        if (parsed.ec != std::errc() || parsed.ptr != text.data() + text.size()) {
            return writeJson(res, 404, failure("Imagen no encontrada."));
        }
        if (!state.pool) return writeJson(res, 503, failure("Servidor detenido."));
        std::string name, pictogram, colour;
        {
            auto db = state.pool->acquire();
            auto row = db->query(
                "SELECT p.name, COALESCE(c.pictogram, 'plate'), COALESCE(c.color, '#D71920') "
                "FROM products p LEFT JOIN categories c ON c.id = p.category_id WHERE p.id = ?",
                id);
            if (!row.step()) return writeJson(res, 404, failure("Imagen no encontrada."));
            name = row.text(0);
            pictogram = row.text(1);
            colour = row.text(2);
        }
        // Pictures derive only from the product's row, so clients may cache them for an hour.
        res.set_header("Cache-Control", "public, max-age=3600");
        res.set_content(productPicturePng(name, pictogram, colour), "image/png");
    }

    void startApi() {
        auto server = makeApiServer();
        // A port of 0 means bind to any port, and the chosen port is kept. Later restarts through
        // setFaults then reuse that same port.
        if (port == 0) {
            port = server->bind_to_any_port(options.host);
            if (port <= 0) throw SandboxError("cannot listen on any port of " + options.host);
        } else if (!server->bind_to_port(options.host, port)) {
            throw SandboxError("cannot listen on " + options.host + ":" + std::to_string(port) +
                               " (port in use?)");
        }
        // The backlog is widened after binding and before accepting, so the first burst of
        // connections already meets the full queue.
        server->widenBacklog();
        {
            std::lock_guard lock(waitMutex);
            // Cleared before the listen thread starts, so latency waits after a restart run their
            // full length.
            stopping = false;
        }
        api.server = std::move(server);
        api.thread = std::thread([server = api.server.get()] { server->listen_after_bind(); });
        // Returns with the accept loop running, so an immediate stopApi actually stops it.
        waitUntilListening(*api.server);
    }

    void stopApi() {
        {
            // stopping is set and waiters are woken before the listener is stopped, so request
            // threads held in a latency wait finish and the pool can drain.
            std::lock_guard lock(waitMutex);
            stopping = true;
        }
        waitCondition.notify_all();
        api.stop();
    }

    static void waitUntilListening(httplib::Server& server) {
        // stop() is a no-op until the accept loop runs, so wait for it before returning.
        for (int i = 0; i < 2000 && !server.is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // ---- the admin listener ----------------------------------------------------------------

    void startAdmin(SandboxServer& owner) {
        auto server = std::make_unique<httplib::Server>();
        server->set_socket_options(reuseAddressOnly);
        server->set_keep_alive_timeout(1);
        server->set_pre_routing_handler(
            [this](const httplib::Request& req, httplib::Response& res) {
                // The peer address is checked on every request, in addition to binding to
                // loopback.
                if (!isLoopback(req.remote_addr)) {
                    writeJson(res, 403, failure("Solo disponible desde este equipo."));
                    return httplib::Server::HandlerResponse::Handled;
                }
                if (!options.adminToken.empty()) {
                    std::string given = req.get_header_value("X-Admin-Token");
                    const std::string auth = req.get_header_value("Authorization");
                    // X-Admin-Token wins. A Bearer token is read only when that header is absent
                    // or empty.
                    if (given.empty() && auth.rfind("Bearer ", 0) == 0) given = auth.substr(7);
                    // Both sides are hashed before comparing, so the constant-time compare always
                    // sees two digests of equal length.
                    if (!constantTimeEquals(sha256Hex(given), sha256Hex(options.adminToken))) {
                        writeJson(res, 401, failure("Token de administracion no valido."));
                        return httplib::Server::HandlerResponse::Handled;
                    }
                }
                return httplib::Server::HandlerResponse::Unhandled;
            });
        server->Get("/admin/faults", [this](const httplib::Request&, httplib::Response& res) {
            // The stamp delay is read from the shared atomic state, not from the Faults copy.
            writeJson(res, 200, faultsJson(currentFaults(), state.stampDelayMs.load()));
        });
        server->Post("/admin/faults",
                     [this, &owner](const httplib::Request& req, httplib::Response& res) {
                         adminFaults(owner, req, res);
                     });
        server->Post("/admin/reset", [&owner](const httplib::Request&, httplib::Response& res) {
            // Runs without the lifecycle lock. resetToSeed throws if the pool is gone, and the
            // exception handler turns that into a 500.
            owner.resetToSeed();
            writeJson(res, 200, Json{{"success", true}, {"message", "Datos restablecidos."}});
        });
        server->Post("/admin/settings",
                     [&owner](const httplib::Request& req, httplib::Response& res) {
                         const Json body = Json::parse(req.body, nullptr, false);
                         if (!body.is_object()) {
                             return writeJson(res, 400, failure("Se esperaba un objeto JSON."));
                         }
                         try {
                             for (const auto& [key, value] : body.items()) {
                                 // Each value is written back to JSON text because setSetting
                                 // takes text and parses it again. Settings handled before a
                                 // refused key stay stored.
                                 owner.setSetting(key, value.dump());
                             }
                         } catch (const SandboxError& error) {
                             return writeJson(res, 422, failure(error.what()));
                         }
                         writeJson(res, 200, Json{{"success", true}});
                     });
        server->set_error_handler([](const httplib::Request&, httplib::Response& res) {
            if (res.body.empty()) writeJson(res, res.status, failure("Ruta no encontrada."));
        });
        server->set_exception_handler(
            [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
                writeJson(res, 500, failure("Error interno del servidor."));
            });

        // Always loopback: the switches change what every terminal sees.
        adminPort =
            options.adminPort == 0
                ? server->bind_to_any_port("127.0.0.1")
                : (server->bind_to_port("127.0.0.1", options.adminPort) ? options.adminPort : -1);
        if (adminPort <= 0) {
            throw SandboxError("cannot listen on the admin port " +
                               std::to_string(options.adminPort));
        }
        admin.server = std::move(server);
        admin.thread = std::thread([server = admin.server.get()] { server->listen_after_bind(); });
        waitUntilListening(*admin.server);
    }

    void adminFaults(SandboxServer& owner, const httplib::Request& req, httplib::Response& res) {
        const Json body = Json::parse(req.body, nullptr, false);
        // Changes are made to a copy of the current faults. Nothing is applied until every key has
        // been checked.
        if (!body.is_object()) return writeJson(res, 400, failure("Se esperaba un objeto JSON."));
        Faults next = currentFaults();
        for (const auto& [key, value] : body.items()) {
            // A switch is set only by a JSON true. Non-boolean values are refused below.
            const bool flag = value.is_boolean() && value.get<bool>();
            if (key == "latency_ms" || key == "stamp_delay_ms") {
                // Both delays must be JSON integers from 0 to 600000 ms. For example, 1.5 or -1
                // gets a 422.
                if (!value.is_number_integer() || value.get<std::int64_t>() < 0 ||
                    value.get<std::int64_t>() > 600000) {
                    return writeJson(res, 422,
                                     failure(key + " debe ser un entero entre 0 y 600000."));
                }
                if (key == "latency_ms") next.latencyMs = value.get<int>();
                continue;
            }
            if (!value.is_boolean()) {
                return writeJson(res, 422,
                                 failure("Interruptor desconocido o no booleano: " + key));
            }
            if (key == "refuse_connections")
                next.refuseConnections = flag;
            else if (key == "server_error")
                next.serverError = flag;
            else if (key == "bad_gateway")
                next.badGateway = flag;
            else if (key == "malformed_json")
                next.malformedJson = flag;
            else if (key == "success_false")
                next.successFalse = flag;
            else if (key == "stamps_never")
                next.stampsNeverArrive = flag;
            else
                return writeJson(res, 422, failure("Interruptor desconocido: " + key));
        }
        // The stamp delay is applied only after every key was accepted. It is not part of Faults.
        if (body.contains("stamp_delay_ms")) {
            owner.setStampDelay(
                std::chrono::milliseconds(body["stamp_delay_ms"].get<std::int64_t>()));
        }
        try {
            // setFaults may start or stop the API listener. A failure to rebind is reported as
            // 500, and the new faults stay stored.
            owner.setFaults(next);
        } catch (const SandboxError& error) {
            return writeJson(res, 500, failure(error.what()));
        }
        writeJson(res, 200, faultsJson(currentFaults(), state.stampDelayMs.load()));
    }
};

SandboxServer::SandboxServer(SandboxOptions options)
    : _impl(std::make_unique<Impl>(std::move(options))) {}

SandboxServer::~SandboxServer() {
    // Stopping here is a no-op when the server is not running.
    stop();
}

void SandboxServer::start() {
    Impl& d = *_impl;
    std::lock_guard lifecycle(d.lifecycle);
    if (d.running) return;
    if (d.options.databasePath.empty()) throw SandboxError("no database path given");
    // Every added account is checked before the database is opened, so a bad account never leaves
    // a pool behind.
    for (const auto& account : d.options.extraAccounts) d.checkAccount(account);
    try {
        const std::filesystem::path path(d.options.databasePath);
        // A bare file name has no parent, and no directories are made for it.
        if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
        d.state.pool =
            std::make_unique<ConnectionPool>(d.options.databasePath, d.options.walSizeLimit);
        auto db = d.state.pool->acquire();
        // Reseeds when asked to, when the stored schema version differs, or when fewer products
        // exist than the extra products asked for.
        if (d.options.resetToSeed || schemaVersion(*db) != kSchemaVersion ||
            (d.options.extraProducts > 0 && productCount(*db) < d.options.extraProducts)) {
            sandbox::resetToSeed(*db, d.options.extraProducts);
        }
        d.ensureAccounts(*db);
    } catch (const std::exception& error) {
        // Any failure while preparing the database drops the pool, and is reported as
        // SandboxError.
        d.state.pool.reset();
        throw SandboxError(error.what());
    }
    // Cached catalogue data from an earlier run would no longer match the database, so it is
    // discarded.
    d.state.catalogue.invalidate();
    d.state.tokenLifetimeMs = d.options.tokenLifetime.count();
    d.state.checkpoint = d.options.checkpoint;
    d.state.stampDelayMs = d.options.stampDelay.count();
    // The stamps switch is mirrored into the shared state, where request code reads it without
    // taking faultsMutex.
    d.state.stampsNeverArrive = d.faults.stampsNeverArrive;
    d.port = d.options.port;
    try {
        if (d.options.adminPort >= 0) d.startAdmin(*this);
        // Starting with connections refused binds no API listener, but still fixes a port so
        // port() and baseUrl() report where it will listen.
        if (d.faults.refuseConnections) {
            if (d.port == 0) d.port = reserveFreePort(d.options.host);
        } else {
            d.startApi();
        }
    } catch (...) {
        // A failure in either listener stops both and drops the pool. The WAL keeper has not
        // started yet, so it is left alone.
        d.admin.stop();
        d.stopApi();
        d.state.pool.reset();
        throw;
    }
    // The keeper starts only after both listeners are up, and running becomes true last.
    d.startWalKeeper();
    d.running = true;
}

void SandboxServer::stop() {
    Impl& d = *_impl;
    {
        std::lock_guard lifecycle(d.lifecycle);
        if (!d.running) return;
        // running is cleared before the lock is released. A concurrent stop returns early, and
        // setFaults no longer touches the listener.
        d.running = false;  // from here on no fault change restarts the API listener
    }
    // The admin listener goes first and outside the lifecycle lock: a switch being set right
    // now takes that lock, and stopping waits for it to finish.
    d.admin.stop();
    // The lock is taken again so a start or fault change cannot run while the API listener, WAL
    // keeper and pool are torn down.
    std::lock_guard lifecycle(d.lifecycle);
    d.stopApi();
    d.stopWalKeeper();
    // The pool goes last, after every listener that uses it has stopped.
    d.state.pool.reset();
}

bool SandboxServer::isRunning() const {
    std::lock_guard lifecycle(_impl->lifecycle);
    return _impl->running;
}

int SandboxServer::port() const {
    // Read without the lifecycle lock. It holds 0 until a port is chosen.
    return _impl->port;
}
int SandboxServer::adminPort() const {
    return _impl->adminPort;
}

std::string SandboxServer::baseUrl() const {
    // A wildcard bind is reported as the loopback address so the URL can be connected to.
    const std::string host = _impl->options.host == "0.0.0.0" ? "127.0.0.1" : _impl->options.host;
    return "http://" + host + ":" + std::to_string(_impl->port) + "/";
}

std::string SandboxServer::adminUrl() const {
    return "http://127.0.0.1:" + std::to_string(_impl->adminPort) + "/admin/";
}

Faults SandboxServer::faults() const {
    return _impl->currentFaults();
}

void SandboxServer::setFaults(const Faults& faults) {
    Impl& d = *_impl;
    std::lock_guard lifecycle(d.lifecycle);
    // The previous value decides whether the refuse switch changed.
    const Faults before = d.currentFaults();
    {
        std::lock_guard lock(d.faultsMutex);
        d.faults = faults;
    }
    // The stamps switch takes effect even while the sandbox is stopped, like the rest of the
    // faults.
    d.state.stampsNeverArrive = faults.stampsNeverArrive;
    // Only a change of the refuse switch on a running sandbox touches the listener. Other switches
    // are read per request.
    if (!d.running || before.refuseConnections == faults.refuseConnections) return;
    if (faults.refuseConnections) {
        d.stopApi();
    } else {
        // The listener is rebound on the port already chosen. If another program took it
        // meanwhile, this throws.
        d.startApi();
    }
}

void SandboxServer::setStampDelay(std::chrono::milliseconds delay) {
    // Stored as a plain millisecond count in an atomic, so request threads read it without a lock.
    _impl->state.stampDelayMs = delay.count();
}

std::chrono::milliseconds SandboxServer::stampDelay() const {
    return std::chrono::milliseconds(_impl->state.stampDelayMs.load());
}

void SandboxServer::resetToSeed() {
    Impl& d = *_impl;
    // Holds no lifecycle lock, so the pool check and the reset can race a concurrent stop.
    if (!d.state.pool) throw SandboxError("the sandbox is not running");
    auto db = d.state.pool->acquire();
    sandbox::resetToSeed(*db, d.options.extraProducts);
    // The demo user and every remembered account are written again after the seed replaces the
    // data.
    d.ensureAccounts(*db);
    d.state.catalogue.invalidate();
}

std::int64_t SandboxServer::addAccount(const SandboxAccount& account) {
    Impl& d = *_impl;
    d.checkAccount(account);
    if (!d.state.pool) throw SandboxError("the sandbox is not running");
    auto db = d.state.pool->acquire();
    const std::int64_t id =
        ensureAccount(*db, account.name, account.email, account.userName, account.password);
    std::lock_guard lock(d.accountsMutex);
    // A remembered account with the same folded e-mail is replaced, so later resets write it only
    // once with its newest details.
    std::erase_if(d.accounts, [&](const SandboxAccount& known) {
        return searchFolded(known.email) == searchFolded(account.email);
    });
    d.accounts.push_back(account);
    return id;
}

void SandboxServer::setSetting(const std::string& key, const std::string& jsonValue) {
    const Json value = Json::parse(jsonValue, nullptr, false);
    if (value.is_discarded()) throw SandboxError("El valor de " + key + " no es JSON.");
    // The value is checked before any database work. A refused setting throws before the pool is
    // even checked.
    const Json stored = checkedSetting(key, value);
    Impl& d = *_impl;
    if (!d.state.pool) throw SandboxError("the sandbox is not running");
    auto db = d.state.pool->acquire();
    // Stores the normalised value, not the text given. For example, the text "boleta,factura" for
    // voucher_enabled_types is stored as a JSON list, and an existing key is overwritten.
    db->run(
        "INSERT INTO settings (key, value) VALUES (?, ?) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        key, stored.dump());
}

}  // namespace tarvo::sandbox
