/*
 * Runs a loopback HTTP proxy that takes one request per connection, decides through lossFor
 * whether to refuse it, forward it and then cut or halve the reply, or pass it through unchanged.
 * The constructor binds an ephemeral port and starts the accept thread, which spawns one serve
 * thread per connection. Rules, hooks, the last cut request and the thread list share one mutex
 * with lose, afterForwarding, lost and waiting. The destructor stops accepting before it joins
 * every connection thread.
 */
#include "reply_dropping_proxy.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace tarvo::testing {

namespace {

// The client's resends of a request whose connection closed come at once.
constexpr auto kResendWindow = std::chrono::milliseconds(1500);

std::string lower(std::string text) {
    // Casting through unsigned char keeps tolower from receiving negative values for bytes above
    // 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// send may write only part of the buffer, so this loops until every byte is out; an error or a
// zero-byte write returns false, and MSG_NOSIGNAL stops a closed peer from raising SIGPIPE.
bool writeAll(int socket, const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t written =
            ::send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (written <= 0) return false;
        sent += static_cast<std::size_t>(written);
    }
    return true;
}

// Reads one request (head and a body of its Content-Length) from the connection.
bool readRequest(int socket, std::string& head, std::string& body) {
    std::string buffer;
    char chunk[8192];
    std::size_t end = std::string::npos;
    // Each wait for more bytes is limited to 5 seconds; any bytes read past the blank line are
    // already the start of the body.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) return false;
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer.append(chunk, static_cast<std::size_t>(got));
    }
    head = buffer.substr(0, end);
    body = buffer.substr(end + 4);
    std::size_t length = 0;
    const std::string lowered = lower(head);
    // "\r\ncontent-length:" is 17 characters, so at+17 is just past the colon and stoul skips the
    // spaces: "\r\nContent-Length: 42" gives 42. The original head is parsed, but the search runs
    // on the lowered copy so any capitalisation matches.
    const std::size_t at = lowered.find("\r\ncontent-length:");
    if (at != std::string::npos) length = std::stoul(head.substr(at + 17));
    // Without Content-Length the length stays 0 and the body is whatever arrived with the head.
    while (body.size() < length) {
        pollfd ready{socket, POLLIN, 0};
        if (::poll(&ready, 1, 5000) <= 0) return false;
        const ssize_t got = ::recv(socket, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        body.append(chunk, static_cast<std::size_t>(got));
    }
    return true;
}

// Codes not listed get the phrase "Status", so the 502 built in serve reads "502 Status".
std::string reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 401:
            return "Unauthorized";
        case 404:
            return "Not Found";
        case 409:
            return "Conflict";
        case 422:
            return "Unprocessable Entity";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Connection: close tells the client that this connection carries no second request.
std::string reply(int status, const std::string& type, const std::string& body) {
    return "HTTP/1.1 " + std::to_string(status) + " " + reason(status) +
           "\r\nContent-Type: " + type + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

}  // namespace

ReplyDroppingProxy::ReplyDroppingProxy(int upstreamPort) : _upstreamPort(upstreamPort) {
    _listener = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back into _port.
    address.sin_port = 0;
    if (::bind(_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(_listener, 64) != 0) {
        ::close(_listener);
        throw std::runtime_error("the proxy cannot listen");
    }
    socklen_t size = sizeof address;
    ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size);
    _port = ntohs(address.sin_port);
    // The accept thread starts last, once _port and _listener are set.
    _acceptor = std::thread([this] { acceptLoop(); });
}

// Setting _stopping first and then shutting the listener down makes the blocked accept fail, which
// ends acceptLoop. The thread list is swapped out under the lock and joined outside it, because
// serve threads take _mutex in lossFor and when collecting hooks.
ReplyDroppingProxy::~ReplyDroppingProxy() {
    {
        std::lock_guard<std::mutex> lock(_mutex);
        _stopping = true;
    }
    ::shutdown(_listener, SHUT_RDWR);
    if (_acceptor.joinable()) _acceptor.join();
    ::close(_listener);
    std::vector<std::thread> connections;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        connections.swap(_connections);
    }
    for (std::thread& connection : connections) connection.join();
}

std::string ReplyDroppingProxy::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/";
}

void ReplyDroppingProxy::lose(const std::string& method, const std::string& pathPattern, Loss loss,
                              int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    // Rules are kept in registration order. An invalid pattern throws here rather than inside a
    // serve thread.
    _rules.push_back(Rule{method, std::regex(pathPattern), loss, count});
}

void ReplyDroppingProxy::afterForwarding(const std::string& method, const std::string& pathPattern,
                                         std::function<void()> then) {
    std::lock_guard<std::mutex> lock(_mutex);
    _hooks.push_back(Hook{method, std::regex(pathPattern), std::move(then)});
}

int ReplyDroppingProxy::lost() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lost;
}

int ReplyDroppingProxy::waiting() const {
    std::lock_guard<std::mutex> lock(_mutex);
    int count = 0;
    for (const Rule& rule : _rules) count += rule.remaining;
    return count;
}

void ReplyDroppingProxy::acceptLoop() {
    for (;;) {
        // The lock is taken after accept returns and is held while the thread is added, so the
        // destructor's swap never misses a thread that is still being created.
        const int connection = ::accept(_listener, nullptr, nullptr);
        std::lock_guard<std::mutex> lock(_mutex);
        if (connection < 0 || _stopping) {
            if (connection >= 0) ::close(connection);
            return;
        }
        _connections.emplace_back([this, connection] { serve(connection); });
    }
}

std::optional<ReplyDroppingProxy::Loss> ReplyDroppingProxy::lossFor(const Incoming& request) {
    std::lock_guard<std::mutex> lock(_mutex);
    const auto now = std::chrono::steady_clock::now();
    // Resends are recognised before any rule is checked. A request with the same method, target
    // and body within 1.5 seconds of the last cut, or of the last resend, since at is refreshed,
    // is cut again without using up a rule or counting in _lost. For example, a cut at 0 s and
    // resends at 1.0 s and 2.4 s are all cut, but a resend at 2.6 s is 1.6 s after the one before
    // and goes on to the rules.
    if (_lastCut && _lastCut->method == request.method && _lastCut->target == request.target &&
        _lastCut->body == request.body && now - _lastCut->at < kResendWindow) {
        _lastCut->at = now;
        return Loss::cut;  // the client sending the same request again on its own
    }
    // The first matching rule that still has requests left wins, and regex_match requires the
    // whole path to match.
    for (Rule& rule : _rules) {
        if (rule.remaining > 0 && rule.method == request.method &&
            std::regex_match(request.path, rule.path)) {
            --rule.remaining;
            ++_lost;
            if (rule.loss == Loss::cut) {
                _lastCut = CutRequest{request.method, request.target, request.body, now};
            }
            return rule.loss;
        }
    }
    return std::nullopt;
}

void ReplyDroppingProxy::serve(int connection) {
    std::string head;
    Incoming request;
    if (!readRequest(connection, head, request.body)) {
        ::close(connection);
        return;
    }
    // For "POST /api/sales?x=1 HTTP/1.1" this gives method POST, target "/api/sales?x=1" and path
    // "/api/sales".
    const std::size_t lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const std::size_t first = line.find(' ');
    const std::size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    request.path = request.target.substr(0, request.target.find('?'));
    std::size_t at = lineEnd;
    // at points at each header line's leading "\r\n". Lines without a colon are skipped, and only
    // leading spaces are trimmed from values.
    while (at != std::string::npos && at < head.size()) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string header =
            head.substr(at + 2, next == std::string::npos ? std::string::npos : next - at - 2);
        const std::size_t colon = header.find(':');
        if (colon != std::string::npos) {
            std::string value = header.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers.emplace_back(header.substr(0, colon), value);
        }
        at = next;
    }

    const std::optional<Loss> loss = lossFor(request);
    // A refused request is never forwarded, so its hooks do not run either.
    if (loss == Loss::refused) {
        writeAll(connection, reply(503, "application/json",
                                   R"({"success": false, "message": "Servicio no disponible."})"));
        ::close(connection);
        return;
    }
    // Hooks are copied under the lock and run after it is released, so a hook may call lose or
    // afterForwarding without deadlocking on the non-recursive mutex.
    std::vector<std::function<void()>> then;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (const Hook& hook : _hooks) {
            if (hook.method == request.method && std::regex_match(request.path, hook.path))
                then.push_back(hook.then);
        }
    }

    httplib::Client upstream("127.0.0.1", _upstreamPort);
    upstream.set_read_timeout(std::chrono::seconds(30));
    httplib::Request forwarded;
    forwarded.method = request.method;
    forwarded.path = request.target;
    for (const auto& [name, value] : request.headers) {
        // Only these three headers are copied; httplib supplies the rest, such as Host and
        // Content-Length.
        const std::string key = lower(name);
        if (key == "authorization" || key == "content-type" || key == "accept")
            forwarded.set_header(name, value);
    }
    forwarded.body = request.body;
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    const bool sent = upstream.send(forwarded, answer, error);
    // Hooks run once the upstream send returns, whether or not it succeeded, and before the client
    // receives any byte.
    for (const auto& hook : then) hook();

    // When the upstream gives no answer the client gets a 502, even for a request whose reply was
    // meant to be cut.
    if (!sent) {
        writeAll(connection, reply(502, "text/html", "<html>proxy: no answer</html>"));
    } else if (loss == Loss::cut) {
        // Nothing of the reply: the connection just closes.
    } else {
        const std::string type = answer.has_header("Content-Type")
                                     ? answer.get_header_value("Content-Type")
                                     : std::string("application/json");
        if (loss == Loss::unreadable) {
            // The status is forced to 200 and the body halved with integer division, so a 7-byte
            // body becomes 3 bytes. Content-Length matches the shortened body, so the client
            // receives a complete but unparseable reply.
            writeAll(connection, reply(200, type, answer.body.substr(0, answer.body.size() / 2)));
        } else {
            writeAll(connection, reply(answer.status, type, answer.body));
        }
    }
    ::shutdown(connection, SHUT_WR);
    // Let the client read what was written before the socket goes.
    char drain[256];
    pollfd ready{connection, POLLIN, 0};
    // Reading continues until the client closes or 200 ms pass without data. Closing with unread
    // input could reset the connection and discard the reply before the client reads it.
    while (::poll(&ready, 1, 200) > 0 && ::recv(connection, drain, sizeof drain, 0) > 0) {
    }
    ::close(connection);
}

}  // namespace tarvo::testing
