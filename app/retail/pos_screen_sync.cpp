// The counter's side of the offline queue: "Sincronizar" and what the counter shows after the
// till sent the queue.

#include "retail/pos_screen_state.h"

#include <QPointer>

namespace tarvo {

namespace {

const QString kAllSynced = QStringLiteral("Ventas offline sincronizadas correctamente.");

QString partialSyncText(int left) {
    return QStringLiteral("Sincronizacion parcial: quedan %1 pendientes.").arg(left);
}

}  // namespace

QCoro::Task<> PosScreenState::syncPendingOffline() {
    Till& till = _till;
    auto run = till.syncPending();
    co_await std::move(run);
}

void PosScreenState::onSyncFinished(const PendingSyncOutcome& outcome) {
    switch (outcome.kind) {
        case PendingSyncOutcome::Kind::sent:
            if (outcome.removed <= 0 && outcome.refused <= 0) break;
            // A refused document is not in the books: never "all synchronised" with one.
            if (outcome.left + outcome.refused > 0) {
                showCartNotice(partialSyncText(outcome.left + outcome.refused), notice::warning);
            } else {
                showCartNotice(kAllSynced, notice::success);
            }
            break;
        case PendingSyncOutcome::Kind::failed:
        case PendingSyncOutcome::Kind::storageFailed:
            if (!outcome.message.isEmpty()) showCartNotice(outcome.message, notice::error);
            break;
        case PendingSyncOutcome::Kind::nothingQueued:
        case PendingSyncOutcome::Kind::offline:
        case PendingSyncOutcome::Kind::sessionRefused:
            break;
    }
}

}  // namespace tarvo
