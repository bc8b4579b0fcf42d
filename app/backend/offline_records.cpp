/*
 * Reads and writes queued offline documents, and gathers the client UUIDs that the server's sync
 * reply confirms. collect walks the reply recursively and uses confirms to judge each object that
 * has a "client_uuid".
 */
#include "backend/offline_records.h"

#include "backend/record_fields.h"
#include "core/date_time.h"

namespace tarvo {

PendingOfflineItem PendingOfflineItem::fromJson(const Json& json, const Clock& clock) {
    PendingOfflineItem item;
    item.type = textOr(json, "type", QString());
    item.clientUuid = textOr(json, "client_uuid", QString());
    item.payload = objectAt(json, "payload");
    const auto createdAt = optionalText(json, "created_at");
    const auto parsed = createdAt ? parseIsoMicroseconds(*createdAt) : std::nullopt;
    // A missing or unparseable "created_at" falls back to the clock, so every item has a time.
    item.createdAt = parsed ? *parsed : clock.now();
    return item;
}

Json PendingOfflineItem::toJson() const {
    Json json = Json::object();
    json["type"] = toStd(type);
    json["client_uuid"] = toStd(clientUuid);
    json["payload"] = payload;
    json["created_at"] = toStd(isoLocalText(createdAt));
    return json;
}

namespace {

bool confirms(const Json& object) {
    // For example, {"client_uuid":"a","idempotent":true} confirms "a", and
    // {"client_uuid":"b","status":"SYNCED"} confirms "b".
    if (fields::boolAt(object, "created") || fields::boolAt(object, "idempotent")) return true;
    if (const Json* status = present(object, "status");
        status && textForm(*status).toLower() == u"synced")
        return true;
    return fields::isTrueAt(object, "success");
}

void collect(const Json& value, QSet<QString>& uuids) {
    if (value.is_array()) {
        for (const Json& element : value) collect(element, uuids);
    } else if (value.is_object()) {
        const auto uuid = optionalText(value, "client_uuid");
        // An empty UUID is never inserted, even when the object confirms.
        if (uuid && !uuid->isEmpty() && confirms(value)) uuids.insert(*uuid);
        // Only array members are descended into, so an object held directly under a key is not
        // searched.
        for (const auto& [key, member] : value.items()) {
            if (member.is_array()) collect(member, uuids);
        }
    }
}

}  // namespace

OfflineSyncResult OfflineSyncResult::fromJson(const Json& value) {
    OfflineSyncResult result;
    collect(value, result.syncedClientUuids);
    return result;
}

}  // namespace tarvo
