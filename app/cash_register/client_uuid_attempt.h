#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace tarvo {

// The client UUID of a request that moves money, kept across attempts while it is unknown whether
// the server recorded the last one. After a connection failure or a server error the next attempt
// sends the same UUID, so the server recognises a request that did get through (the register is
// opened or closed once). A success, or a definite refusal (a 4xx reply, or a reply that says it
// failed), ends the attempt: the next request gets a new UUID.
class ClientUuidAttempt {
public:
    // The UUID for the next request: the pending one, or a new one.
    QString next();

    // After the request: success (no exception) or the failure it raised.
    void succeeded() { _pending.reset(); }
    void failed(const std::exception_ptr& failure);

    const std::optional<QString>& pending() const { return _pending; }

private:
    std::optional<QString> _pending;
};

}  // namespace tarvo
