#pragma once

// A stand-in account server for tests: a real HTTP server on a free loopback port, running in a
// background thread. Each test sets the replies it needs per method and path and reads back every
// request the client made (method, path, query, headers and the raw body).
//
//     FakeAccountServer server;
//     server.on("GET", "products", FakeResponse::json({{"data", Json::array()}}));
//     TarvoApi api(server.accountUrl(), QStringLiteral("token"));
//     ...
//     EXPECT_EQ(server.requestsTo("GET", "products").size(), 1u);
//
// Paths without a leading "/" are operation paths under "/api/v1/"; paths with one are taken as
// they are. A request without a route gets a 404 JSON reply.

#include "core/json_value.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tarvo::testing {

struct RecordedRequest {
    std::string method;
    std::string path;     // decoded: "/api/v1/products/barcode/78 01"
    std::string rawPath;  // as sent: "/api/v1/products/barcode/78%2001"
    std::string query;    // the raw text after "?", empty when there was none
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    // Header lookup ignores letter case, as HTTP does.
    std::optional<std::string> header(std::string_view name) const;
    bool hasHeader(std::string_view name) const { return header(name).has_value(); }
    // A decoded query parameter (the first one of that name).
    std::optional<std::string> param(std::string_view name) const;
    // The body parsed as JSON (raises when it is not JSON).
    Json json() const;
};

struct FakeResponse {
    int status = 200;
    std::string body;
    std::string contentType = "application/json";
    // Held back this long before answering; a server that stops interrupts the wait.
    std::chrono::milliseconds delay{0};
    // Extra reply headers (a redirect's Location, for instance).
    std::vector<std::pair<std::string, std::string>> headers;
    // A body made piece by piece while it is sent, so that a test can send more than it could
    // hold (hundreds of megabytes): called with the bytes sent so far, it gives the next piece;
    // an empty piece ends the body. Sent chunked, or with streamLength as its Content-Length.
    std::function<std::string(std::size_t sent)> stream;
    std::optional<std::size_t> streamLength;

    static FakeResponse json(const Json& body, int status = 200);
    // A reply whose body is sent byte for byte (HTML error pages, broken JSON, empty bodies).
    static FakeResponse raw(int status, std::string body,
                            std::string contentType = "text/html; charset=utf-8");
    // {"data": data}
    static FakeResponse data(const Json& data);
    // See stream.
    static FakeResponse streamed(int status, std::function<std::string(std::size_t sent)> piece,
                                 std::optional<std::size_t> length = std::nullopt);

    FakeResponse delayed(std::chrono::milliseconds wait) const;
    FakeResponse withHeader(std::string name, std::string value) const;
};

using FakeHandler = std::function<FakeResponse(const RecordedRequest&)>;

class FakeAccountServer {
public:
    FakeAccountServer();
    ~FakeAccountServer();
    FakeAccountServer(const FakeAccountServer&) = delete;
    FakeAccountServer& operator=(const FakeAccountServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>/", the address a user would type.
    QString accountUrl() const;

    // The same reply to every request on this route.
    void on(std::string method, std::string path, FakeResponse response);
    // The replies in turn; the last one repeats.
    void on(std::string method, std::string path, std::vector<FakeResponse> replies);
    // A reply computed from the request (runs on the server thread).
    void on(std::string method, std::string path, FakeHandler handler);

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requestsTo(std::string_view method, std::string_view path) const;
    // The most recent request; fails the test when there is none.
    RecordedRequest lastRequest() const;
    void clearRequests();

    // Closes the port; later requests are refused. The destructor stops as well.
    void stop();

    // "products" -> "/api/v1/products"; "/ping" stays as it is.
    static std::string routePath(std::string_view path);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// A loopback port with nothing listening on it, for connection-refused cases.
int unusedLoopbackPort();

}  // namespace tarvo::testing
