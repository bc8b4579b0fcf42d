#pragma once

// The failures of the backend client. Each carries a Spanish message fit to show unchanged.

#include "core/error.h"

#include <QString>

#include <optional>

namespace tarvo {

// A request to the account server failed: no reply (statusCode none), or a reply that is not a
// success or cannot be read (statusCode of that reply).
class ApiException : public Error {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    // The one failure used wherever no reply was received.
    static ApiException connectionFailure();
    static QString connectionFailureMessage();

    // A reply that did arrive (with that status) but brings more than the POS takes: a body past
    // its size limit, or more items than a catalogue page or a catalogue may hold.
    static ApiException replyTooLarge(int statusCode);
    static QString replyTooLargeMessage();

    // The secure connection (TLS) could not be made; `reason` is Qt's text for it. The message
    // names the cause: a server that does not speak https at that address (a plain http server),
    // or a certificate that cannot be trusted (self-signed, expired, for another name). Like any
    // failure without a reply it is a connection issue.
    static ApiException tlsFailure(const QString& reason);
    static QString tlsFailureMessage(const QString& reason);

    std::optional<int> statusCode() const { return _statusCode; }

    // Callers fall back to offline work on these: nothing came back, or the server itself says
    // there is no connection.
    bool isConnectionIssue() const;

private:
    std::optional<int> _statusCode;
};

// The address typed at login cannot be used as an account URL.
class FormatError : public Error {
public:
    using Error::Error;
};

}  // namespace tarvo
