#pragma once

// One client connection of the API port, as the HTTP library reads and writes it, with the
// limits that keep slow or hostile clients from holding the workers: a deadline for each whole
// request, a cap on requests still arriving after a grace period, and a byte budget per request.

#include <httplib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace tarvo::sandbox {

struct ConnectionLimits {
    // One read or write that makes no progress for this long ends the connection.
    std::chrono::milliseconds ioTimeout{5000};
    // A request (its line, headers and body) must arrive within this, from its first byte.
    std::chrono::milliseconds requestDeadline{15000};
    // A request still arriving after this is slow; only `maxSlow` may be slow at once, and a
    // connection that would be one more is closed.
    std::chrono::milliseconds slowAfter{2000};
    int maxSlow = 16;
    // How long an idle connection waits for its next request.
    std::chrono::milliseconds keepAlive{1000};
    // The request line and headers; the body's allowance is given once they are read.
    std::size_t headerBytes = 64 * 1024;
};

// The slow requests of one listener, counted across its connections.
class SlowRequests {
public:
    explicit SlowRequests(int max) : _max(max) {}
    bool enter();
    void leave();

private:
    std::atomic<int> _count{0};
    const int _max;
};

class Connection final : public httplib::Stream {
public:
    // `listening` is the listener's socket; once it is invalid (the server stops) every wait
    // ends.
    Connection(socket_t sock, const ConnectionLimits& limits, SlowRequests& slow,
               const std::atomic<socket_t>& listening);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() override;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    socket_t socket() const override { return _sock; }

    // Waits for the first byte of the next request: false when the client stays idle past the
    // keep-alive, or the listener stops.
    bool waitForRequest();
    // The request's deadline, slow grace and byte budget start now.
    void beginRequest();
    // The headers are in; the body may bring this many bytes more.
    void allowBody(std::size_t bytes);
    // The whole request is in: no deadline and no slow count any more.
    void requestRead();
    // While paused, time does not count against the request (the server's own injected wait).
    void pauseDeadline();
    void resumeDeadline();
    // The reply goes out but the rest of the request is left unread, so the connection ends
    // after it.
    void closeAfterReply() { _closeAfterReply = true; }
    bool closingAfterReply() const { return _closeAfterReply; }
    // Ends the sending side and reads (dropping it) what the client still sends for a moment,
    // so a client still sending its body reads the reply instead of a reset.
    void linger();

    // The connection whose request the calling thread serves, or null.
    static Connection* current();

    class Scope {
    public:
        explicit Scope(Connection& connection);
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        ~Scope();

    private:
        Connection* _previous;
    };

private:
    using Clock = std::chrono::steady_clock;

    bool waitReadable() const;
    bool stopping() const;

    socket_t _sock;
    const ConnectionLimits& _limits;
    SlowRequests& _slowRequests;
    const std::atomic<socket_t>& _listening;

    std::array<char, 4096> _buffer{};
    std::size_t _bufferOffset = 0;
    std::size_t _bufferSize = 0;

    // The request being read. Mutable: the library asks whether the socket is readable through
    // a const member, and that wait is where a request turns slow.
    mutable bool _inRequest = false;
    mutable bool _slow = false;
    bool _paused = false;
    Clock::time_point _pausedAt{};
    Clock::time_point _deadline{};
    Clock::time_point _slowAt{};
    std::size_t _budget = 0;
    bool _closeAfterReply = false;
};

}  // namespace tarvo::sandbox
