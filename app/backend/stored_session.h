#pragma once

#include <QString>

namespace tarvo {

// The login session every working screen receives. A session with an empty token is no session.
struct StoredSession {
    QString accountUrl;  // normalised account URL; its path always ends in "/"
    QString token;
    QString userName;
    QString userEmail;

    StoredSession copyWith(const QString& newAccountUrl) const;
    bool operator==(const StoredSession&) const = default;
};

// A bearer token can be sent only when every character is visible ASCII ("!" to "~"): no blank,
// no control character (a "\r\n" would start a header of its own), nothing beyond ASCII. The
// empty text is no token either.
bool isUsableToken(const QString& token);

}  // namespace tarvo
