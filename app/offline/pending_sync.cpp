/*
 * Sends an account's offline queue in offline/sync requests and turns each reply into queue
 * changes and an outcome. The queue is read once; batches are slices of that list, starting with
 * all of it and halving after each 413. Each readable, successful reply removes the confirmed
 * documents, moves refused ones to the refused list, renews the online window and advances the
 * position. Any other failure ends the loop with its own kind, keeping what earlier batches
 * already changed. The number left is read back from storage at the end.
 */
#include "offline/pending_sync.h"

#include "core/value_helpers.h"
#include "offline/offline_log.h"
#include "offline/offline_store.h"
#include "platform/key_value_store.h"

#include <algorithm>
#include <exception>

namespace tarvo {

namespace {

const QString kRefusedWithoutReason =
    QStringLiteral("El servidor rechazo el documento sin indicar el motivo.");
const QString kDocumentTooLarge =
    QStringLiteral("El documento supera el tamano maximo que acepta el servidor.");
const QString kSessionRefused =
    QStringLiteral("El servidor rechazo la sesion. Inicia sesion nuevamente.");

// Status "failed" in any letter case refuses. So does "created" reading false when a "message" key
// is present, so {"created": false} alone is not a refusal.
bool refuses(const Json& result) {
    if (const Json* status = present(result, "status");
        status != nullptr && textForm(*status).toLower() == u"failed")
        return true;
    const Json* created = present(result, "created");
    return created != nullptr && !parseBool(*created, true) && present(result, "message");
}

// The documents a sync reply refuses, walked the way its confirmations are: lists, and the
// list-valued members of objects, at any depth.
void collectRefusals(const Json& value, std::vector<Refusal>& refusals) {
    // Walks lists and the list-valued members of objects at any depth; object-valued members are
    // not descended into.
    if (value.is_array()) {
        for (const Json& element : value) collectRefusals(element, refusals);
    } else if (value.is_object()) {
        // An object needs a non-empty client_uuid to be recorded, though its list members are
        // walked either way.
        const auto uuid = optionalText(value, "client_uuid");
        if (uuid && !uuid->isEmpty() && refuses(value)) {
            refusals.push_back(
                {*uuid, TarvoApi::messageFrom(value).value_or(kRefusedWithoutReason)});
        }
        for (const auto& [key, member] : value.items()) {
            if (member.is_array()) collectRefusals(member, refusals);
        }
    }
}

// The message of a reply that carries one, when it reads as JSON.
std::optional<QString> replyMessage(const ApiReply& reply) {
    // A reply that cannot be decoded gives no message, so the caller falls back to its own Spanish
    // text.
    try {
        return TarvoApi::messageFrom(TarvoApi::decode(reply));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace

QCoro::Task<PendingSyncOutcome> sendPendingOffline(TarvoApi api,
                                                   std::shared_ptr<OfflineStore> store,
                                                   QString accountUrl) {
    using Kind = PendingSyncOutcome::Kind;
    PendingSyncOutcome outcome;
    // Any storage exception ends the run as storageFailed, taking the message from the project's
    // Error type when it is one and from what() otherwise.
    const auto storageFailed = [&outcome](const std::exception& error) {
        qCWarning(lcOffline) << "offline queue storage failed:" << error.what();
        outcome.kind = Kind::storageFailed;
        const auto* ours = dynamic_cast<const Error*>(&error);
        outcome.message = ours != nullptr ? ours->message() : QString::fromUtf8(error.what());
    };

    std::vector<PendingOfflineItem> queue;
    try {
        OfflineQueue::Sendable sendable = store->queue().readForSending(accountUrl);
        queue = std::move(sendable.items);
        outcome.refused = sendable.refused;
        // read also counts the documents readForSending reports as refused, and refused starts
        // from that same number.
        outcome.read = int(queue.size()) + sendable.refused;
    } catch (const std::exception& error) {
        storageFailed(error);
        co_return outcome;
    }
    // An empty sendable queue returns with kind nothingQueued and left at 0, without counting.
    if (queue.empty()) co_return outcome;
    outcome.kind = Kind::sent;

    // The whole queue at first; after a 413 the rest goes in requests of the smaller size.
    std::size_t position = 0;
    std::size_t batchSize = queue.size();
    while (position < queue.size()) {
        // For example, with 10 documents and a 413 on all 10, batches of 5 follow; a 413 on the
        // first 5 then gives batches of 2, 2, 2, 2 and 2 from the same position.
        const std::size_t count = std::min(batchSize, queue.size() - position);
        const auto first = queue.begin() + std::ptrdiff_t(position);
        const std::vector<PendingOfflineItem> batch(first, first + std::ptrdiff_t(count));

        ApiReply reply;
        try {
            auto request =
                api.post(QStringLiteral("offline/sync"), true, TarvoApi::offlineSyncBody(batch));
            reply = co_await std::move(request);
        } catch (const std::exception&) {
            // No reply: refused, unreachable, or the time limit passed (the client has logged it).
            outcome.kind = Kind::offline;
            break;
        }
        const int status = reply.statusCode;
        if (status >= 500) {
            qCInfo(lcOffline) << "offline queue not sent: server error" << status;
            outcome.kind = Kind::offline;
            outcome.statusCode = status;
            break;
        }
        if (status == 401 || status == 403) {
            qCInfo(lcOffline) << "offline queue not sent: session refused" << status;
            outcome.kind = Kind::sessionRefused;
            outcome.statusCode = status;
            outcome.message = replyMessage(reply).value_or(kSessionRefused);
            break;
        }
        if (status == 413) {
            // The position is not advanced, so the same documents go again in the smaller size.
            if (count > 1) {
                batchSize = count / 2;
                qCInfo(lcOffline) << "offline queue too large for one request; sending" << batchSize
                                  << "at a time";
                continue;
            }
            // One document still too large is refused with the server's message or the default
            // text, and the run moves past it.
            const PendingOfflineItem& document = batch.front();
            qCWarning(lcOffline) << "a queued document is too large for the server on its own";
            try {
                outcome.refused += store->queue().refuse(
                    accountUrl,
                    {{document.clientUuid, replyMessage(reply).value_or(kDocumentTooLarge)}});
            } catch (const std::exception& error) {
                storageFailed(error);
                break;
            }
            position += 1;
            continue;
        }

        Json decoded;
        try {
            // Any other status, including 4xx codes not handled above, is checked here; decode or
            // success failures end the run as failed with the server's message.
            decoded = TarvoApi::decode(reply);
            TarvoApi::ensureSuccess(reply, decoded);
        } catch (const ApiException& error) {
            qCInfo(lcOffline).noquote()
                << "offline queue refused as a whole:" << status << error.message();
            outcome.kind = Kind::failed;
            outcome.statusCode = status;
            outcome.message = error.message();
            break;
        }
        // Renewed for any successful reply, even one confirming nothing; a skipped write is
        // ignored here.
        store->renewLastOnline(accountUrl);

        const Json* data = present(decoded, "data");
        // Results sit under "data" when present, otherwise in the whole reply.
        const Json& results = data != nullptr ? *data : decoded;
        const QSet<QString> confirmed = OfflineSyncResult::fromJson(results).syncedClientUuids;
        QSet<QString> sent;
        for (const PendingOfflineItem& item : batch) sent.insert(item.clientUuid);
        std::vector<Refusal> refusals;
        collectRefusals(results, refusals);
        // Only documents of this request, and never one the same reply confirms.
        std::erase_if(refusals, [&](const Refusal& refusal) {
            return !sent.contains(refusal.clientUuid) || confirmed.contains(refusal.clientUuid);
        });
        try {
            // Removal and refusal act on the rows stored now, so documents queued during the
            // request stay.
            outcome.removed += store->removePending(accountUrl, confirmed).removed;
            outcome.refused += store->queue().refuse(accountUrl, refusals);
        } catch (const std::exception& error) {
            storageFailed(error);
            break;
        }
        qCInfo(lcOffline) << "offline documents sent:" << count << "confirmed:" << confirmed.size()
                          << "refused:" << refusals.size();
        // Documents neither confirmed nor refused are passed over too, but they stay in the queue
        // for the next run.
        position += count;
    }

    try {
        outcome.left = store->pendingCount(accountUrl);
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "offline queue not counted:" << error.what();
        // An estimate when counting fails: for example, 10 read, 6 removed and 2 refused leave 2,
        // never below 0.
        outcome.left = std::max(0, outcome.read - outcome.removed - outcome.refused);
    }
    co_return outcome;
}

}  // namespace tarvo
