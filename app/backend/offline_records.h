#pragma once

// Documents queued while offline, and what the server confirms when the queue is sent.

#include "core/json_value.h"
#include "platform/clock.h"

#include <QSet>
#include <QString>

namespace tarvo {

struct PendingOfflineItem {
    QString type;                   // "sale" or "quotation"
    QString clientUuid;             // also inside the payload
    Json payload = Json::object();  // the body exactly as it would have been sent
    Microseconds createdAt{};

    // "payload" must be an object when present; an unreadable "created_at" reads as now.
    static PendingOfflineItem fromJson(const Json& json, const Clock& clock = Clock::system());

    // "type", "client_uuid", "payload", "created_at" (local time, microseconds when not zero).
    Json toJson() const;

    bool isSale() const { return type == u"sale"; }
    bool isQuotation() const { return type == u"quotation"; }
};

struct OfflineSyncResult {
    QSet<QString> syncedClientUuids;

    // Walks lists and the list-valued members of objects at any depth; an object with a
    // "client_uuid" confirms its document when "created" or "idempotent" reads true, "status" is
    // "synced" in any letter case, or "success" is the literal true.
    static OfflineSyncResult fromJson(const Json& value);
};

}  // namespace tarvo
