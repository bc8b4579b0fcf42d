// The counter's side of the offline queue: "Sincronizar" and what the counter shows after the
// till sent the queue.

#include "retail/pos_screen_state.h"

#include <QPointer>

namespace tarvo {

namespace {

const QString kAllSynced = QStringLiteral("Ventas offline sincronizadas correctamente.");
const QString kNothingQueued = QStringLiteral("No hay documentos pendientes de sincronizar.");
const QString kAlreadySyncing =
    QStringLiteral("Ya se estan enviando los documentos pendientes. Espera un momento.");

QString documents(int count) {
    return count == 1 ? QStringLiteral("1 documento") : QStringLiteral("%1 documentos").arg(count);
}

QString partialSyncText(int left) {
    return QStringLiteral("Sincronizacion parcial: quedan %1 pendientes.").arg(left);
}

// "El servidor rechazo 2 documentos. Revisalos en Rechazados." and what is left to send.
QString refusedText(int refused, int left) {
    QString text = QStringLiteral("El servidor rechazo %1. %2 en Rechazados.")
                       .arg(documents(refused), refused == 1 ? QStringLiteral("Revisalo")
                                                             : QStringLiteral("Revisalos"));
    if (left > 0) text += QStringLiteral(" Quedan %1 pendientes.").arg(left);
    return text;
}

// "Sin conexion: 3 documentos siguen pendientes."
QString stillPendingOfflineText(int left) {
    return QStringLiteral("Sin conexion: %1 %2.")
        .arg(documents(left),
             left == 1 ? QStringLiteral("sigue pendiente") : QStringLiteral("siguen pendientes"));
}

QString nothingConfirmedText(int left) {
    return QStringLiteral("El servidor no confirmo ningun documento: %1 %2.")
        .arg(left == 1 ? QStringLiteral("queda") : QStringLiteral("quedan"),
             left == 1 ? QStringLiteral("1 pendiente") : QStringLiteral("%1 pendientes").arg(left));
}

}  // namespace

QCoro::Task<> PosScreenState::syncPendingOffline() {
    QPointer<PosScreenState> self(this);
    Till& till = _till;
    auto run = till.syncPending();
    const std::optional<PendingSyncOutcome> outcome = co_await std::move(run);
    if (!self) co_return;
    // The cashier asked: every ending gets an answer. What the timer's runs show as well (sent,
    // refused, failed) came with syncFinished already.
    if (!outcome) {
        if (!till.ended()) showCartNotice(kAlreadySyncing, notice::warning);
        co_return;
    }
    switch (outcome->kind) {
        case PendingSyncOutcome::Kind::nothingQueued:
            if (outcome->refused <= 0) showCartNotice(kNothingQueued, notice::success);
            break;
        case PendingSyncOutcome::Kind::offline:
            showCartNotice(stillPendingOfflineText(outcome->left), notice::warning);
            break;
        case PendingSyncOutcome::Kind::sent:
            if (outcome->removed <= 0 && outcome->refused <= 0)
                showCartNotice(nothingConfirmedText(outcome->left), notice::warning);
            break;
        case PendingSyncOutcome::Kind::failed:
        case PendingSyncOutcome::Kind::storageFailed:
        case PendingSyncOutcome::Kind::sessionRefused:
            break;
    }
}

void PosScreenState::onSyncFinished(const PendingSyncOutcome& outcome) {
    switch (outcome.kind) {
        case PendingSyncOutcome::Kind::nothingQueued:
            // Documents that could not be sent at all went to the refused list.
            if (outcome.refused > 0)
                showCartNotice(refusedText(outcome.refused, outcome.left), notice::warning);
            break;
        case PendingSyncOutcome::Kind::sent:
            // A refused document is not in the books: never "all synchronised" with one.
            if (outcome.refused > 0) {
                showCartNotice(refusedText(outcome.refused, outcome.left), notice::warning);
            } else if (outcome.removed <= 0) {
                break;
            } else if (outcome.left > 0) {
                showCartNotice(partialSyncText(outcome.left), notice::warning);
            } else {
                showCartNotice(kAllSynced, notice::success);
            }
            break;
        case PendingSyncOutcome::Kind::failed:
        case PendingSyncOutcome::Kind::storageFailed:
            if (!outcome.message.isEmpty()) showCartNotice(outcome.message, notice::error);
            break;
        case PendingSyncOutcome::Kind::offline:
        case PendingSyncOutcome::Kind::sessionRefused:
            break;
    }
}

}  // namespace tarvo
