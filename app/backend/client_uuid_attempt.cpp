#include "backend/client_uuid_attempt.h"

#include "backend/api_exception.h"
#include "core/value_helpers.h"

namespace tarvo {

bool outcomeUnknown(const ApiException& failure) {
    const std::optional<int> status = failure.statusCode();
    // A reply below 400 that still failed could not be read or said "success": false: the
    // server may hold the document all the same.
    const bool refused = status && *status >= 400 && *status < 500;
    return !refused;
}

bool outcomeUnknown(const std::exception_ptr& failure) {
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& exception) {
        return outcomeUnknown(exception);
    } catch (...) {
        // Not the server's answer (an unreadable reply, for example).
        return true;
    }
}

QString ClientUuidAttempt::next() {
    if (!_pending) _pending = createClientUuid();
    return *_pending;
}

void ClientUuidAttempt::failed(const std::exception_ptr& failure) {
    if (!outcomeUnknown(failure)) _pending.reset();
}

}  // namespace tarvo
