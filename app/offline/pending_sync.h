#pragma once

// Sending the offline queue. The whole queue goes in one request; the documents the server
// confirms leave the queue and those it refuses (a result with "status" "failed", or "created"
// false with a "message") go to the refused list with the server's reason, so they are not sent
// again until the cashier asks. Both apply to the queue as stored at that moment: a document
// queued while the request was on its way stays for the next run.
//
// A failure is told by what it is, because the caller answers each differently:
// - no reply, a time-out or a 5xx: the server cannot be reached; work offline;
// - 401 or 403: the session was refused; log out;
// - 413: the request was too large; the same documents go again in halves, down to one document
//   per request, and a single document that is still too large is refused with a message;
// - any other refusal of the request as a whole (a 422, another 4xx, "success" false) or a
//   reply that cannot be read: the server's message; the queue is kept and nothing is offline;
// - a failure of the local storage: its own message; never taken for a lost connection.

#include "backend/tarvo_api.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>
#include <optional>

namespace tarvo {

class OfflineStore;

struct PendingSyncOutcome {
    enum class Kind {
        nothingQueued,   // the queue held nothing to send; nothing was sent
        sent,            // every request was answered; confirmed and refused documents moved
        offline,         // no reply, a time-out or a 5xx: the server cannot be reached
        sessionRefused,  // 401 or 403: the caller ends the session
        failed,          // the server refused the request as a whole, or its reply was unreadable
        storageFailed,   // the local storage failed (message says how)
    };
    Kind kind = Kind::nothingQueued;
    int read = 0;     // documents in the queue when it was read for sending
    int removed = 0;  // documents the server confirmed, now out of the queue
    int refused = 0;  // documents moved to the refused list by this run
    int left = 0;     // documents pending after the run (as read, when nothing was sent)
    // The Spanish message of sessionRefused, failed and storageFailed.
    QString message;
    // The status of the reply that ended the run, when one did.
    std::optional<int> statusCode;
};

// Never fails. The api and the store are held by the running task, so it finishes (and removes
// what the server confirmed) even when the screen that started it is gone. Every successful
// reply renews the account's 48-hour window.
QCoro::Task<PendingSyncOutcome> sendPendingOffline(TarvoApi api,
                                                   std::shared_ptr<OfflineStore> store,
                                                   QString accountUrl);

}  // namespace tarvo
