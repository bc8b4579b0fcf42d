#include "offline/pending_sync.h"

#include "offline/offline_store.h"

#include <exception>

namespace tarvo {

QCoro::Task<PendingSyncOutcome> sendPendingOffline(TarvoApi api,
                                                   std::shared_ptr<OfflineStore> store,
                                                   QString accountUrl) {
    PendingSyncOutcome outcome;
    std::vector<PendingOfflineItem> queue;
    try {
        queue = store->readPending(accountUrl);
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "offline queue cannot be read:" << error.what();
        outcome.kind = PendingSyncOutcome::Kind::unreadable;
        co_return outcome;
    }
    outcome.read = int(queue.size());
    if (queue.empty()) co_return outcome;

    try {
        auto request = api.syncOffline(std::move(queue));
        const OfflineSyncResult result = co_await std::move(request);
        const OfflineStore::Removal removal =
            store->removePending(accountUrl, result.syncedClientUuids);
        outcome.removed = removal.removed;
        outcome.left = removal.left;
        outcome.kind = PendingSyncOutcome::Kind::sent;
        qCInfo(lcOffline) << "offline queue sent; confirmed:" << result.syncedClientUuids.size()
                          << "left:" << outcome.left;
    } catch (const ApiException& error) {
        qCInfo(lcOffline).noquote() << "offline queue not sent:" << error.message();
        outcome.kind = PendingSyncOutcome::Kind::failed;
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "offline queue not sent:" << error.what();
        outcome.kind = PendingSyncOutcome::Kind::failed;
    } catch (...) {
        qCWarning(lcOffline) << "offline queue not sent";
        outcome.kind = PendingSyncOutcome::Kind::failed;
    }
    co_return outcome;
}

}  // namespace tarvo
