/*
 * Keeps, per table, the kitchen lines already sent for one order, as a single JSON object stored
 * under one preferences key. readRecords loads and parses that object. It falls back to an empty
 * object when the store cannot be read, holds nothing, or holds something other than an object.
 * orderIdOf and linesOf read one record's fields with defaults. sentLines only reads, while
 * recordSent reads, prunes, replaces the table's record and writes the whole object back in one
 * setValue call.
 */
#include "restaurant/kitchen_ticket_memory.h"

#include "core/json_value.h"
#include "restaurant/restaurant_log.h"

namespace tarvo {

namespace {

// {"<table id>": {"order_id": 12, "lines": [{"item_id": 3, "name": "...", "quantity": 2.0,
// "weighted": false}, ...]}, ...}
Json readRecords(const KeyValueStore& preferences) {
    std::optional<QString> stored;
    try {
        // A read error is logged and treated as "no records", so a lookup returns no sent lines
        // instead of raising.
        stored = preferences.value(KitchenTicketMemory::storageKey());
    } catch (const PreferencesError& error) {
        qCWarning(lcRestaurant).noquote()
            << "kitchen tickets: sent lines unreadable:" << error.message();
        return Json::object();
    }
    if (!stored || stored->isEmpty()) return Json::object();
    // The third argument turns parse exceptions off, so malformed text yields a non-object value
    // that the check below rejects, just like valid JSON that is an array or a number.
    Json records = Json::parse(stored->toStdString(), nullptr, false);
    // A damaged record must not stop the kitchen: it starts afresh (and says so in the log).
    if (!records.is_object()) {
        qCWarning(lcRestaurant) << "kitchen tickets: sent lines unreadable, starting afresh";
        return Json::object();
    }
    return records;
}

std::int64_t orderIdOf(const Json& record) {
    // 0 means "no order": a non-object record, a missing key or a non-integer order_id all give 0,
    // which sentLines never matches because it stops on orderId <= 0.
    if (!record.is_object()) return 0;
    const auto found = record.find("order_id");
    return found != record.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

std::vector<SentKitchenLine> linesOf(const Json& record) {
    std::vector<SentKitchenLine> lines;
    const auto found = record.find("lines");
    if (found == record.end() || !found->is_array()) return lines;
    for (const Json& entry : *found) {
        if (!entry.is_object()) continue;
        SentKitchenLine line;
        // Missing fields take the given defaults; an entry whose item_id is not positive is
        // skipped.
        line.itemId = entry.value("item_id", std::int64_t{0});
        line.name = fromStd(entry.value("name", std::string()));
        line.quantity = entry.value("quantity", 0.0);
        line.weighted = entry.value("weighted", false);
        if (line.itemId > 0) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace

std::vector<SentKitchenLine> KitchenTicketMemory::sentLines(std::int64_t tableId,
                                                            std::int64_t orderId) const {
    // A non-positive order id returns nothing without reading the store.
    if (orderId <= 0) return {};
    const Json records = readRecords(_preferences);
    const std::string own = std::to_string(tableId);
    // The table's own record is tried first; if it holds another order, every record is scanned.
    // Example: order 12 sent from table 3 and moved to table 7, so sentLines(7, 12) misses key "7"
    // and finds the order under "3".
    if (const auto found = records.find(own);
        found != records.end() && orderIdOf(*found) == orderId) {
        return linesOf(*found);
    }
    for (const auto& [table, record] : records.items()) {
        if (orderIdOf(record) == orderId) return linesOf(record);
    }
    return {};
}

void KitchenTicketMemory::recordSent(std::int64_t tableId, std::int64_t orderId,
                                     const std::vector<SentKitchenLine>& lines,
                                     const std::set<std::int64_t>& openOrderIds) {
    // The object is rebuilt, not edited. A record survives only if its order is still open and is
    // not the order being written, so an order's record under its previous table disappears and
    // the order ends up under one key only.
    const Json records = readRecords(_preferences);
    Json kept = Json::object();
    for (const auto& [table, record] : records.items()) {
        const std::int64_t recordOrder = orderIdOf(record);
        if (recordOrder == orderId || !openOrderIds.contains(recordOrder)) continue;
        kept[table] = record;
    }
    Json entries = Json::array();
    for (const SentKitchenLine& line : lines) {
        entries.push_back(Json::object({{"item_id", line.itemId},
                                        {"name", toStd(line.name)},
                                        {"quantity", line.quantity},
                                        {"weighted", line.weighted}}));
    }
    kept[std::to_string(tableId)] = Json::object({{"order_id", orderId}, {"lines", entries}});
    // A PreferencesError from setValue is not caught here and reaches the caller.
    _preferences.setValue(storageKey(), QString::fromStdString(kept.dump()));
}

}  // namespace tarvo
