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
    if (outcome.kind != PendingSyncOutcome::Kind::sent || outcome.removed <= 0) return;
    if (outcome.left > 0) {
        showCartNotice(partialSyncText(outcome.left), notice::warning);
    } else {
        showCartNotice(kAllSynced, notice::success);
    }
}

}  // namespace tarvo
