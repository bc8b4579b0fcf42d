#include "support/fake_account_server.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tarvo::testing {

namespace {

// Case-insensitive comparison; the four-iterator std::equal also requires equal lengths.
bool sameLetters(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace

// Header names are matched case-insensitively, and the first recorded match wins.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (sameLetters(key, name)) return value;
    }
    return std::nullopt;
}

// The query, kept without its '?', is parsed again on each call; a missing name gives nullopt.
std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    httplib::Params params;
    httplib::detail::parse_query_text(query, params);
    const auto found = params.find(std::string(name));
    if (found == params.end()) return std::nullopt;
    return found->second;
}

Json RecordedRequest::json() const {
    return Json::parse(body);
}

// Only status and body are set; the content type keeps its default.
FakeResponse FakeResponse::json(const Json& body, int status) {
    FakeResponse response;
    response.status = status;
    response.body = body.dump();
    return response;
}

FakeResponse FakeResponse::raw(int status, std::string body, std::string contentType) {
    FakeResponse response;
    response.status = status;
    response.body = std::move(body);
    response.contentType = std::move(contentType);
    return response;
}

// Wraps the value under a "data" key and uses json's default status.
FakeResponse FakeResponse::data(const Json& data) {
    return json(Json{{"data", data}});
}

// piece is called with the byte offset sent so far, and an empty string ends the body. With a
// length the response is sent with that fixed length, and without one it is chunked.
FakeResponse FakeResponse::streamed(int status, std::function<std::string(std::size_t)> piece,
                                    std::optional<std::size_t> length) {
    FakeResponse response;
    response.status = status;
    response.stream = std::move(piece);
    response.streamLength = length;
    return response;
}

// Returns a changed copy and leaves the original as it was, so one base reply can be reused with
// and without the delay.
FakeResponse FakeResponse::delayed(std::chrono::milliseconds wait) const {
    FakeResponse copy = *this;
    copy.delay = wait;
    return copy;
}

FakeResponse FakeResponse::withHeader(std::string name, std::string value) const {
    FakeResponse copy = *this;
    copy.headers.emplace_back(std::move(name), std::move(value));
    return copy;
}

// mutex guards stopping, routes and recorded; stopped wakes delayed replies when stop() runs.
struct FakeAccountServer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable stopped;
    bool stopping = false;
    std::map<std::pair<std::string, std::string>, FakeHandler> routes;
    std::vector<RecordedRequest> recorded;

    void handle(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record;
        record.method = request.method;
        record.path = request.path;
        // rawPath is the target as sent, up to the '?'; path is the path httplib reports.
        const auto question = request.target.find('?');
        record.rawPath = request.target.substr(0, question);
        if (question != std::string::npos) record.query = request.target.substr(question + 1);
        for (const auto& [name, value] : request.headers) record.headers.emplace_back(name, value);
        record.body = request.body;

        FakeHandler handler;
        {
            // The request is recorded before the lookup, so unrouted requests appear in requests()
            // too. The handler is copied out and run after the lock is released.
            std::lock_guard lock(mutex);
            recorded.push_back(record);
            const auto route = routes.find({upper(record.method), record.path});
            if (route != routes.end()) handler = route->second;
        }

        // Without a route the reply is a 404 whose message names the method and path.
        FakeResponse reply =
            handler ? handler(record)
                    : FakeResponse::json(Json{{"message", "Sin ruta en el servidor de prueba: " +
                                                              record.method + " " + record.path}},
                                         404);
        if (reply.delay.count() > 0) {
            std::unique_lock lock(mutex);
            // When stop() sets stopping during the wait, the handler returns without filling in
            // the response.
            if (stopped.wait_for(lock, reply.delay, [this] { return stopping; })) return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.stream) {
            // A client that hangs up ends the provider (write fails) and so the sending.
            auto piece = reply.stream;
            const auto provide = [piece](std::size_t offset, httplib::DataSink& sink) {
                const std::string next = piece(offset);
                if (next.empty()) {
                    sink.done();
                    return true;
                }
                // A failed write returns false, which ends the provider.
                return sink.write(next.data(), next.size());
            };
            if (reply.streamLength) {
                response.set_content_provider(
                    *reply.streamLength, reply.contentType,
                    [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                        return provide(offset, sink);
                    });
            } else {
                response.set_chunked_content_provider(reply.contentType, provide);
            }
        } else if (!reply.body.empty()) {
            response.set_content(reply.body, reply.contentType);
        }
    }
};

FakeAccountServer::FakeAccountServer() : _impl(std::make_unique<Impl>()) {
    Impl& impl = *_impl;
    // One request per connection: a kept-alive idle connection would hold up stop() for seconds.
    impl.server.set_keep_alive_max_count(1);
    const auto handler = [&impl](const httplib::Request& request, httplib::Response& response) {
        impl.handle(request, response);
    };
    // The ".*" pattern sends every path of these five methods to handle.
    impl.server.Get(".*", handler);
    impl.server.Post(".*", handler);
    impl.server.Put(".*", handler);
    impl.server.Patch(".*", handler);
    impl.server.Delete(".*", handler);
    // bind_to_any_port lets the system pick the port; a non-positive result throws.
    impl.port = impl.server.bind_to_any_port("127.0.0.1");
    if (impl.port <= 0) throw std::runtime_error("FakeAccountServer: no free loopback port");
    // The thread holds a reference to the heap Impl, which _impl keeps alive until the destructor
    // has joined the thread.
    impl.thread = std::thread([&impl] { impl.server.listen_after_bind(); });
    // stop() before the accept loop runs would be lost, so wait until it does.
    while (!impl.server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAccountServer::~FakeAccountServer() {
    stop();
}

// The flag is set under the lock before the notify, so a handler waiting in wait_for sees it. The
// joinable check means a second call, such as the destructor after an explicit stop(), does not
// join again.
void FakeAccountServer::stop() {
    Impl& impl = *_impl;
    {
        std::lock_guard lock(impl.mutex);
        impl.stopping = true;
    }
    impl.stopped.notify_all();
    impl.server.stop();
    if (impl.thread.joinable()) impl.thread.join();
}

int FakeAccountServer::port() const {
    return _impl->port;
}

QString FakeAccountServer::accountUrl() const {
    return QStringLiteral("http://127.0.0.1:%1/").arg(_impl->port);
}

// A leading '/' keeps the path as given; otherwise "settings" becomes "/api/v1/settings".
std::string FakeAccountServer::routePath(std::string_view path) {
    if (!path.empty() && path.front() == '/') return std::string(path);
    return "/api/v1/" + std::string(path);
}

// A later call for the same method and path replaces the earlier handler, and "get" and "GET" name
// the same route.
void FakeAccountServer::on(std::string method, std::string path, FakeHandler handler) {
    std::lock_guard lock(_impl->mutex);
    _impl->routes[{upper(std::move(method)), routePath(path)}] = std::move(handler);
}

void FakeAccountServer::on(std::string method, std::string path, FakeResponse response) {
    on(std::move(method), std::move(path),
       FakeHandler([response](const RecordedRequest&) { return response; }));
}

// Replies are served in order, and the last one repeats. With three replies, the fourth request
// gets index min(3, 2) = 2.
void FakeAccountServer::on(std::string method, std::string path,
                           std::vector<FakeResponse> replies) {
    if (replies.empty()) throw std::invalid_argument("FakeAccountServer::on: no replies");
    // Handlers run on the server thread; the turn counter is guarded by its own lock.
    auto state = std::make_shared<std::pair<std::mutex, std::size_t>>();
    on(std::move(method), std::move(path),
       FakeHandler([state, replies = std::move(replies)](const RecordedRequest&) {
           std::lock_guard lock(state->first);
           const std::size_t turn = std::min(state->second++, replies.size() - 1);
           return replies[turn];
       }));
}

// Returns a copy, so later requests do not change the vector the caller holds.
std::vector<RecordedRequest> FakeAccountServer::requests() const {
    std::lock_guard lock(_impl->mutex);
    return _impl->recorded;
}

// Method and path are normalized as in on(), and the path is compared with path, not rawPath.
std::vector<RecordedRequest> FakeAccountServer::requestsTo(std::string_view method,
                                                           std::string_view path) const {
    const std::string wantedMethod = upper(std::string(method));
    const std::string wantedPath = routePath(path);
    std::vector<RecordedRequest> result;
    std::lock_guard lock(_impl->mutex);
    for (const auto& request : _impl->recorded) {
        if (upper(request.method) == wantedMethod && request.path == wantedPath) {
            result.push_back(request);
        }
    }
    return result;
}

// With no requests it records a gtest failure and returns an empty record instead of throwing.
RecordedRequest FakeAccountServer::lastRequest() const {
    std::lock_guard lock(_impl->mutex);
    if (_impl->recorded.empty()) {
        ADD_FAILURE() << "FakeAccountServer received no request";
        return {};
    }
    return _impl->recorded.back();
}

void FakeAccountServer::clearRequests() {
    std::lock_guard lock(_impl->mutex);
    _impl->recorded.clear();
}

// Listening on port 0 makes the system choose a port. It is closed again before returning, so the
// number was free when probed but nothing holds it.
int unusedLoopbackPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) throw std::runtime_error("no loopback port");
    const int port = probe.serverPort();
    probe.close();
    return port;
}

}  // namespace tarvo::testing
