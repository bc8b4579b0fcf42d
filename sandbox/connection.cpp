/*
 * Wraps one accepted socket as the stream that requests are read from and replies written to, with
 * time limits on every wait. Each wait polls in slices of at most kStopCheck and gives up once the
 * shared listening socket becomes INVALID_SOCKET. beginRequest and requestRead bracket a request:
 * between them, reads are capped by a byte budget, the request has a deadline, and once it passes
 * slowAfter it must take one of the places counted by SlowRequests. Reads go through an internal
 * buffer. Scope sets a thread-local pointer that current() returns.
 */
#include "sandbox/connection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvo::sandbox {

namespace {

using namespace std::chrono_literals;

// Waits are cut into slices of this, so a stopping server never waits a whole time-out.
constexpr auto kStopCheck = 250ms;
// A refused request's client gets this long to finish sending before the connection closes,
// and the close comes sooner once it sends nothing for `kLingerQuiet`.
constexpr auto kLingerTotal = 2s;
constexpr auto kLingerQuiet = 500ms;

thread_local Connection* tCurrent = nullptr;

int pollOnce(socket_t sock, short events, std::chrono::steady_clock::duration wait) {
    pollfd entry{sock, events, 0};
    // The wait is rounded up to whole milliseconds, so a remaining nanosecond polls for 1 ms
    // instead of spinning at 0; EINTR is reported as nothing ready, so callers loop and check
    // their clocks again.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
    const int result = ::poll(&entry, 1, static_cast<int>(std::max<long long>(0, ms)));
    if (result < 0 && errno == EINTR) return 0;
    return result;
}

// For any other address family, ip becomes empty and port is left unchanged.
void addressOf(const sockaddr_storage& address, std::string& ip, int& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
        port = ntohs(v4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
        port = ntohs(v6.sin6_port);
    }
    ip = text;
}

}  // namespace

bool SlowRequests::enter() {
    int now = _count.load();
    while (now < _max) {
        // On failure, compare_exchange_weak reloads now, so the loop retries against the latest
        // count and stops once the count reaches _max; with _max 4 and four slow requests, enter
        // returns false.
        if (_count.compare_exchange_weak(now, now + 1)) return true;
    }
    return false;
}

void SlowRequests::leave() {
    --_count;
}

Connection::Connection(socket_t sock, const ConnectionLimits& limits, SlowRequests& slow,
                       const std::atomic<socket_t>& listening)
    : _sock(sock), _limits(limits), _slowRequests(slow), _listening(listening) {}

Connection::~Connection() {
    // Gives back a slow place the connection may still hold, so a connection dropped in the middle
    // of a request does not keep one.
    requestRead();
}

Connection* Connection::current() {
    return tCurrent;
}

Connection::Scope::Scope(Connection& connection) : _previous(tCurrent) {
    // Scopes nest: the previous pointer comes back when this one ends, so each Scope must end on
    // the thread that created it, in reverse order.
    tCurrent = &connection;
}

Connection::Scope::~Scope() {
    tCurrent = _previous;
}

bool Connection::stopping() const {
    return _listening.load() == INVALID_SOCKET;
}

void Connection::beginRequest() {
    const auto now = Clock::now();
    _inRequest = true;
    _slow = false;
    _paused = false;
    // The deadline and the slow mark both count from the start of the request, and the budget
    // starts with the header allowance only; allowBody adds to it.
    _deadline = now + _limits.requestDeadline;
    _slowAt = now + _limits.slowAfter;
    _budget = _limits.headerBytes;
}

void Connection::allowBody(std::size_t bytes) {
    _budget += bytes;
}

void Connection::requestRead() {
    // Ends the request's limits: the slow place is given back, and later reads are neither
    // budgeted nor bound to the deadline.
    if (_slow) _slowRequests.leave();
    _slow = false;
    _inRequest = false;
}

void Connection::pauseDeadline() {
    if (!_inRequest || _paused) return;
    _paused = true;
    _pausedAt = Clock::now();
}

void Connection::resumeDeadline() {
    if (!_paused) return;
    // Paused time moves the deadline and the slow mark forward by the same amount: with 5 s left
    // and a 3 s pause, the request still has 5 s afterwards.
    const auto paused = Clock::now() - _pausedAt;
    _deadline += paused;
    _slowAt += paused;
    _paused = false;
}

// Waits until the socket has something to read (data, the end of the stream or an error),
// within the I/O time-out and, inside a request, its deadline. A request that turns slow here
// takes one of the slow places or ends the connection.
bool Connection::waitReadable() const {
    const auto ioEnd = Clock::now() + _limits.ioTimeout;
    for (;;) {
        if (stopping()) return false;
        const auto now = Clock::now();
        auto until = ioEnd;
        // A paused request, or one outside a request, waits only under the I/O time-out.
        if (_inRequest && !_paused) {
            if (now >= _deadline) return false;
            if (!_slow && now >= _slowAt) {
                // When no slow place is free, the wait fails and the read returns -1.
                if (!_slowRequests.enter()) return false;
                _slow = true;
            }
            until = std::min(until, _deadline);
            // Until the request is slow, the wait also ends at the slow mark, so the check above
            // takes the place on time.
            if (!_slow) until = std::min(until, _slowAt);
        }
        if (now >= ioEnd) return false;
        const int ready =
            pollOnce(_sock, POLLIN, std::min<Clock::duration>(until - now, kStopCheck));
        if (ready > 0) return true;
        if (ready < 0) return false;
    }
}

bool Connection::is_readable() const {
    // Bytes already buffered count as readable without polling the socket.
    return _bufferOffset < _bufferSize || waitReadable();
}

bool Connection::is_writable() const {
    const auto end = Clock::now() + _limits.ioTimeout;
    for (;;) {
        if (stopping()) return false;
        const auto now = Clock::now();
        if (now >= end) return false;
        const int ready =
            pollOnce(_sock, POLLOUT, std::min<Clock::duration>(end - now, kStopCheck));
        if (ready > 0) return true;
        if (ready < 0) return false;
    }
}

ssize_t Connection::read(char* ptr, size_t size) {
    if (_bufferOffset < _bufferSize) {
        const std::size_t count = std::min(size, _bufferSize - _bufferOffset);
        std::memcpy(ptr, _buffer.data() + _bufferOffset, count);
        _bufferOffset += count;
        return static_cast<ssize_t>(count);
    }
    // Beyond its budget a request is cut off: neither endless headers nor an endless chunked
    // body are ever held.
    if (_inRequest && _budget == 0) return -1;
    if (!waitReadable()) return -1;
    // A read smaller than the buffer fills the buffer and hands out its first part, and the rest
    // serves later reads; a larger read goes straight into the caller's memory.
    const bool buffered = size < _buffer.size();
    char* target = buffered ? _buffer.data() : ptr;
    std::size_t wanted = buffered ? _buffer.size() : size;
    // Capping each receive by the budget means a request never takes in more than the header
    // allowance plus what allowBody added.
    if (_inRequest) wanted = std::min(wanted, _budget);
    ssize_t received = 0;
    do {
        received = ::recv(_sock, target, wanted, 0);
    } while (received < 0 && errno == EINTR);
    // 0 is the peer's end of stream and a negative value an error; both are returned unchanged,
    // and the buffer keeps its state.
    if (received <= 0) return received;
    if (_inRequest) _budget -= static_cast<std::size_t>(received);
    if (!buffered) return received;
    _bufferOffset = 0;
    _bufferSize = static_cast<std::size_t>(received);
    const std::size_t count = std::min(size, _bufferSize);
    std::memcpy(ptr, _buffer.data(), count);
    _bufferOffset = count;
    return static_cast<ssize_t>(count);
}

ssize_t Connection::write(const char* ptr, size_t size) {
    if (!is_writable()) return -1;
    ssize_t sent = 0;
    do {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE,
        // which would end the process.
        sent = ::send(_sock, ptr, size, MSG_NOSIGNAL);
    } while (sent < 0 && errno == EINTR);
    return sent;
}

void Connection::get_remote_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, ip, port);
    }
}

void Connection::get_local_ip_and_port(std::string& ip, int& port) const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(_sock, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        addressOf(address, ip, port);
    }
}

bool Connection::waitForRequest() {
    if (_bufferOffset < _bufferSize) return true;
    // Between requests, waits up to keepAlive for the first bytes of the next one; bytes already
    // buffered mean a request has already arrived.
    const auto end = Clock::now() + _limits.keepAlive;
    for (;;) {
        if (stopping()) return false;
        const auto now = Clock::now();
        if (now >= end) return false;
        const int ready = pollOnce(_sock, POLLIN, std::min<Clock::duration>(end - now, kStopCheck));
        if (ready > 0) return true;
        if (ready < 0) return false;
    }
}

void Connection::linger() {
    ::shutdown(_sock, SHUT_WR);
    std::array<char, 16384> scratch{};
    const auto end = Clock::now() + kLingerTotal;
    for (;;) {
        const auto now = Clock::now();
        if (now >= end || stopping()) return;
        // A quiet spell of kLingerQuiet or a poll error ends the wait; bytes read in this loop are
        // discarded.
        if (pollOnce(_sock, POLLIN, std::min<Clock::duration>(end - now, kLingerQuiet)) <= 0) {
            return;
        }
        const ssize_t received = ::recv(_sock, scratch.data(), scratch.size(), 0);
        // An interrupted recv goes round the loop again, and the end of the stream or any other
        // error ends it.
        if (received == 0 || (received < 0 && errno != EINTR)) return;
    }
}

}  // namespace tarvo::sandbox
