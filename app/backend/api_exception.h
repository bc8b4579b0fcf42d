#pragma once

// The failures of the backend client. Each carries a Spanish message fit to show unchanged.

#include <QByteArray>
#include <QString>

#include <exception>
#include <optional>

namespace tarvo {

// A request to the account server failed: no reply (statusCode none), or a reply that is not a
// success or cannot be read (statusCode of that reply).
class ApiException : public std::exception {
public:
    explicit ApiException(QString message, std::optional<int> statusCode = std::nullopt);

    // The one failure used wherever no reply was received.
    static ApiException connectionFailure();
    static QString connectionFailureMessage();

    const QString& message() const { return _message; }
    std::optional<int> statusCode() const { return _statusCode; }

    // Callers fall back to offline work on these: nothing came back, or the server itself says
    // there is no connection.
    bool isConnectionIssue() const;

    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    std::optional<int> _statusCode;
    QByteArray _utf8;
};

// The address typed at login cannot be used as an account URL.
class FormatError : public std::exception {
public:
    explicit FormatError(QString message);

    const QString& message() const { return _message; }
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

}  // namespace tarvo
