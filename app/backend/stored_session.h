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

}  // namespace tarvo
