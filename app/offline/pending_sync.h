#pragma once

// Sending the offline queue: one request with every queued sale and quotation, then the removal
// of the documents the server confirmed from the queue as it is stored at that moment, so a
// document queued while the request was on its way stays for the next run.

#include "backend/tarvo_api.h"

#include <qcoro/qcorotask.h>
#include <QString>

#include <memory>

namespace tarvo {

class OfflineStore;

struct PendingSyncOutcome {
    enum class Kind {
        nothingQueued,  // the queue was empty; nothing was sent
        sent,           // the server answered; its confirmed documents left the queue
        failed,         // no connection, an error reply or an unreadable one; nothing changed
        unreadable,     // the stored queue could not be read; nothing was sent
    };
    Kind kind = Kind::nothingQueued;
    int read = 0;     // documents in the queue when it was read for sending
    int removed = 0;  // documents that left the queue
    int left = 0;     // documents in the queue after the removal
};

// Never fails. The api and the store are held by the running task, so it finishes (and removes
// what the server confirmed) even when the screen that started it is gone.
QCoro::Task<PendingSyncOutcome> sendPendingOffline(TarvoApi api,
                                                   std::shared_ptr<OfflineStore> store,
                                                   QString accountUrl);

}  // namespace tarvo
