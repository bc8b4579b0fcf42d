#include "backend/stored_session.h"

namespace tarvo {

StoredSession StoredSession::copyWith(const QString& newAccountUrl) const {
    StoredSession copy = *this;
    copy.accountUrl = newAccountUrl;
    return copy;
}

}  // namespace tarvo
