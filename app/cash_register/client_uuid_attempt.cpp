#include "cash_register/client_uuid_attempt.h"

#include "backend/api_exception.h"
#include "core/value_helpers.h"

namespace tarvo {

QString ClientUuidAttempt::next() {
    if (!_pending) _pending = createClientUuid();
    return *_pending;
}

void ClientUuidAttempt::failed(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& exception) {
        // A reply below 500 is the server's answer to this very request: nothing was recorded.
        const std::optional<int> status = exception.statusCode();
        const bool definite = !exception.isConnectionIssue() && status && *status < 500;
        if (definite) _pending.reset();
    } catch (...) {
        // Unknown outcome (a reply that could not be read, for example): keep the UUID.
    }
}

}  // namespace tarvo
