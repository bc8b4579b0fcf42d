/*
 * Copies a session with a new account URL, and checks that a bearer token is non-empty and made
 * only of visible ASCII.
 */
#include "backend/stored_session.h"

namespace tarvo {

StoredSession StoredSession::copyWith(const QString& newAccountUrl) const {
    StoredSession copy = *this;
    copy.accountUrl = newAccountUrl;
    return copy;
}

bool isUsableToken(const QString& token) {
    if (token.isEmpty()) return false;
    for (const QChar c : token) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7E) return false;
    }
    return true;
}

}  // namespace tarvo
