#pragma once

// A loopback HTTP proxy in front of the in-process sandbox that loses replies on purpose: a
// request matched by a rule is forwarded and recorded by the sandbox, then its reply is lost on
// the way back (the connection is cut half way through the body) or arrives unreadable. Other
// requests pass through unchanged. It runs on its own threads, so the POS under test talks to
// it exactly as it talks to a server.

#include <httplib.h>

#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace tarvo::testing {

class ReplyDroppingProxy {
public:
    enum class Loss {
        cut,         // forwarded; the status and headers arrive, the body is cut off
        unreadable,  // forwarded; a 200 whose body is not JSON arrives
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
    // How many replies were lost so far, and how many rules still wait for their request.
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

    void handle(const httplib::Request& request, httplib::Response& response);

    int _upstreamPort;
    int _port = -1;
    httplib::Server _server;
    std::thread _thread;
    mutable std::mutex _mutex;
    std::vector<Rule> _rules;
    std::vector<Hook> _hooks;
    int _lost = 0;
};

}  // namespace tarvo::testing
