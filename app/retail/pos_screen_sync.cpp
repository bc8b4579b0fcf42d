// The counter's side of the offline queue: the 30-second timer, the sending of the queue and
// what the counter shows afterwards, and the time left in the offline window for the header.

#include "retail/pos_screen_state.h"

#include "offline/offline_store.h"
#include "offline/pending_sync.h"
#include "platform/clock.h"

#include <QPointer>
#include <QTimer>

namespace tarvo {

namespace {

constexpr int kSyncIntervalMs = 30000;

const QString kAllSynced = QStringLiteral("Ventas offline sincronizadas correctamente.");

QString partialSyncText(int left) {
    return QStringLiteral("Sincronizacion parcial: quedan %1 pendientes.").arg(left);
}

}  // namespace

void PosScreenState::startSyncTimer() {
    if (_syncTimer != nullptr) return;
    // A child of the state: it stops with the screen.
    _syncTimer = new QTimer(this);
    _syncTimer->setInterval(kSyncIntervalMs);
    connect(_syncTimer, &QTimer::timeout, this, [this] { syncPendingOffline(); });
    _syncTimer->start();
}

QCoro::Task<> PosScreenState::syncPendingOffline() {
    // The flag is set before the first suspension: a timer tick, the "Sincronizar" action and a
    // load that ends together start one run, not two that send the same documents.
    if (_syncing) co_return;
    _syncing = true;
    QPointer<PosScreenState> self(this);

    auto run = sendPendingOffline(_api, _offlineStore, _session.accountUrl);
    const PendingSyncOutcome outcome = co_await std::move(run);
    if (!self) co_return;
    _syncing = false;
    _oldestReadForCount = -1;

    switch (outcome.kind) {
        case PendingSyncOutcome::Kind::storageFailed:
            break;
        case PendingSyncOutcome::Kind::nothingQueued:
            // While offline each tick also moves the header's window clock on.
            if (_pendingCount == 0 && !_offline) break;
            _pendingCount = 0;
            emit changed();
            break;
        case PendingSyncOutcome::Kind::offline:
        case PendingSyncOutcome::Kind::sessionRefused:
        case PendingSyncOutcome::Kind::failed:
            if (!_offline) qCInfo(lcOffline) << "offline queue could not be sent; working offline";
            _offline = true;
            _pendingCount = outcome.left;  // batches sent before the failure are out
            emit changed();
            break;
        case PendingSyncOutcome::Kind::sent:
            if (_offline) qCInfo(lcOffline) << "back online after sending the offline queue";
            _pendingCount = outcome.left;
            _offline = false;
            emit changed();
            if (outcome.removed > 0 || outcome.refused > 0) {
                // A refused document is not in the books: never "all synchronised" with one.
                if (outcome.left + outcome.refused > 0) {
                    showCartNotice(partialSyncText(outcome.left + outcome.refused),
                                   notice::warning);
                } else {
                    showCartNotice(kAllSynced, notice::success);
                }
            }
            break;
    }
}

std::optional<std::chrono::microseconds> PosScreenState::oldestPendingAge() const {
    if (_pendingCount <= 0) return std::nullopt;
    if (_oldestReadForCount != _pendingCount) {
        _oldestReadForCount = _pendingCount;
        _oldestPendingAt.reset();
        try {
            const std::vector<PendingOfflineItem> pending =
                _offlineStore->readPending(_session.accountUrl);
            if (!pending.empty()) _oldestPendingAt = pending.front().createdAt;
        } catch (const std::exception& error) {
            qCWarning(lcOffline) << "offline queue cannot be read for its age:" << error.what();
        }
    }
    if (!_oldestPendingAt) return std::nullopt;
    return _clock.now() - *_oldestPendingAt;
}

std::optional<std::chrono::microseconds> PosScreenState::offlineTimeLeft() const {
    std::optional<Microseconds> lastOnline;
    try {
        lastOnline = _offlineStore->readLastOnlineAt(_session.accountUrl);
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "last online time cannot be read:" << error.what();
        return std::nullopt;
    }
    if (!lastOnline) return std::nullopt;
    return *lastOnline + kOfflineWindow - _clock.now();
}

}  // namespace tarvo
