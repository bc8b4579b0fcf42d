#pragma once

// Money documents (a sale, a quotation, a table payment or split, the register's opening and
// closing) carry a client UUID that belongs to the document, not to one request: the server
// recognises a document it already recorded by it. Whether an attempt may have been recorded is
// decided here, once, for every flow.

#include <QString>

#include <exception>
#include <optional>

namespace tarvo {

class ApiException;

// True when a failed attempt may still have been recorded by the server: no reply, a time-out, a
// 5xx, a reply that could not be read (also a 2xx), a reply that says "success": false without a
// 4xx status, or any failure that is not the server's answer. Only a 4xx reply says for sure that
// nothing was recorded.
bool outcomeUnknown(const ApiException& failure);
bool outcomeUnknown(const std::exception_ptr& failure);

// The client UUID of one money document, kept across attempts while it is unknown whether the
// server recorded the last one: after such a failure the next attempt sends the same UUID. A
// success, or a definite refusal, ends the attempt: the next request gets a new UUID.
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
