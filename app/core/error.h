#pragma once

// The one base of this application's own failures. Every error it raises on purpose (a failed
// request, a print that did not happen, an address that cannot be used, a reply of the wrong
// shape) carries a Spanish message fit to show the user unchanged, so a caller that means "any of
// ours" catches tarvo::Error and shows message().

#include <QByteArray>
#include <QString>

#include <exception>

namespace tarvo {

class Error : public std::exception {
public:
    explicit Error(QString message);

    const QString& message() const { return _message; }
    // The message in UTF-8, for logs and for code that only knows std::exception.
    const char* what() const noexcept override { return _utf8.constData(); }

private:
    QString _message;
    QByteArray _utf8;
};

}  // namespace tarvo
