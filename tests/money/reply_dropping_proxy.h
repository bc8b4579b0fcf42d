#pragma once

// A loopback HTTP proxy in front of the in-process sandbox that loses replies on purpose: a
// request matched by a rule is forwarded and recorded by the sandbox, then its reply is lost on
// the way back (the connection closes before a byte of it arrives) or arrives unreadable. The
// client's own automatic resends of that same request (an HTTP client sends a request again
// once when its connection closes without an answer) lose their reply too, so the POS sees the
// loss exactly as a dead network would show it. Other requests pass through unchanged, one per
// connection. It runs on its own threads, so the POS under test talks to it as to a server.

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

class ReplyDroppingProxy {
public:
    enum class Loss {
        cut,         // forwarded; the connection closes without a byte of the reply
        unreadable,  // forwarded; a 200 whose body is half of the real one arrives
        refused,     // not forwarded; a 503 arrives (the sandbox records nothing)
    };

    // Forwards to the sandbox at this loopback port.
    explicit ReplyDroppingProxy(int upstreamPort);
    ~ReplyDroppingProxy();
    ReplyDroppingProxy(const ReplyDroppingProxy&) = delete;
    ReplyDroppingProxy& operator=(const ReplyDroppingProxy&) = delete;

    // "http://127.0.0.1:<port>/": the account URL the POS logs in with.
    std::string baseUrl() const;

    // The next `count` requests whose method and path (without the query) match lose their
    // reply as `loss` says.
    void lose(const std::string& method, const std::string& pathPattern, Loss loss = Loss::cut,
              int count = 1);
    // After a matching request has been forwarded (whatever happens to its reply), `then` runs
    // on the proxy's thread: what the server does on its own after it (closing a table).
    void afterForwarding(const std::string& method, const std::string& pathPattern,
                         std::function<void()> then);
    // How many requests lost their reply so far (automatic resends not counted), and how many
    // rules still wait for their request.
    int lost() const;
    int waiting() const;

private:
    struct Rule {
        std::string method;
        std::regex path;
        Loss loss;
        int remaining;
    };
    struct Hook {
        std::string method;
        std::regex path;
        std::function<void()> then;
    };
    struct Incoming {
        std::string method;
        std::string target;
        std::string path;
        std::vector<std::pair<std::string, std::string>> headers;
        std::string body;
    };
    // The request whose reply was cut last, so that the client's resends of it are cut too.
    struct CutRequest {
        std::string method;
        std::string target;
        std::string body;
        std::chrono::steady_clock::time_point at;
    };

    void acceptLoop();
    void serve(int connection);
    std::optional<Loss> lossFor(const Incoming& request);

    int _upstreamPort;
    int _listener = -1;
    int _port = -1;
    bool _stopping = false;
    std::thread _acceptor;
    mutable std::mutex _mutex;
    std::vector<std::thread> _connections;
    std::vector<Rule> _rules;
    std::vector<Hook> _hooks;
    std::optional<CutRequest> _lastCut;
    int _lost = 0;
};

}  // namespace tarvo::testing
