/*
 * Stores the kitchen journal as one JSON document under a single preferences key, and nets its
 * unsent entries into kitchen tickets. Every write goes through changeJournal, which rebuilds the
 * journal from the stored text, applies one change, writes the dump back, and only then drops the
 * legacy key. Reads (unsent, tableName, orderIds) parse the stored text afresh on each call, so
 * nothing is cached between calls. An unreadable journal is replaced by an empty one, and a legacy
 * record becomes entries already marked sent. Entry ids come from "next_id", which each record
 * advances.
 */
#include "restaurant/kitchen_journal.h"

#include "core/json_value.h"
#include "restaurant/restaurant_log.h"

#include <cmath>

namespace tarvo {

namespace {

// Quantities are netted at the gram: weights come back from the server with three decimals.
constexpr double kQuantityEpsilon = 0.0005;

// {"next_id": 8, "orders": {"<order id>": {"table_id": 5, "table_name": "Mesa 5", "entries":
// [{"id": 1, "item_id": 31, "product_id": 7, "name": "Cafe", "weighted": false,
// "quantity": 1.0, "sent": false}, ...]}}}
Json emptyJournal() {
    return Json::object({{"next_id", 1}, {"orders", Json::object()}});
}

// Gives none for absent or empty text, and for text that does not parse or is not a JSON object.
// With exceptions off, a parse failure returns a discarded value, and that fails is_object.
std::optional<Json> parsed(const std::optional<QString>& stored) {
    if (!stored || stored->isEmpty()) return std::nullopt;
    Json value = Json::parse(stored->toStdString(), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    return value;
}

// Gives 0 for a missing key and for any value that is not an integer, so 5.0 or "5" also read as
// 0.
std::int64_t integerOf(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found != object.end() && found->is_number_integer() ? found->get<std::int64_t>() : 0;
}

// The earlier record of sent lines, as journals whose entries are all sent: nothing of it is
// printed again, and its line ids still tell where a merged order went.
Json fromLegacy(const Json& legacy) {
    // Legacy records are keyed by table and carry an order_id; records without a positive id are
    // skipped. Ids run from 1 across all tables, and next_id ends one past the last id given out.
    // A null product_id makes these entries count by name in dishKey.
    Json journal = emptyJournal();
    std::int64_t next = 1;
    for (const auto& [table, record] : legacy.items()) {
        const std::int64_t orderId = record.is_object() ? integerOf(record, "order_id") : 0;
        if (orderId <= 0) continue;
        Json entries = Json::array();
        const auto lines = record.find("lines");
        if (lines != record.end() && lines->is_array()) {
            for (const Json& line : *lines) {
                if (!line.is_object()) continue;
                entries.push_back(Json::object({{"id", next++},
                                                {"item_id", integerOf(line, "item_id")},
                                                {"product_id", nullptr},
                                                {"name", line.value("name", std::string())},
                                                {"weighted", line.value("weighted", false)},
                                                {"quantity", line.value("quantity", 0.0)},
                                                {"sent", true}}));
            }
        }
        // A table key that is not a number leaves the table id at 0 rather than failing the
        // import.
        std::int64_t tableId = 0;
        try {
            tableId = std::stoll(table);
        } catch (...) {
        }
        // When two tables name the same order, the later record replaces the earlier one.
        journal["orders"][std::to_string(orderId)] =
            Json::object({{"table_id", tableId}, {"table_name", ""}, {"entries", entries}});
    }
    journal["next_id"] = next;
    return journal;
}

// The journal as stored; a damaged one starts afresh (and says so in the log): it must never
// stop the kitchen.
Json journalFrom(const std::optional<QString>& stored, const std::optional<QString>& legacy) {
    // Any non-empty stored journal takes precedence, even an unreadable one. The legacy record is
    // consulted only when nothing at all is stored.
    if (stored && !stored->isEmpty()) {
        std::optional<Json> journal = parsed(stored);
        if (journal && journal->contains("orders") && (*journal)["orders"].is_object()) {
            return *journal;
        }
        qCWarning(lcRestaurant) << "kitchen journal unreadable, starting afresh";
        return emptyJournal();
    }
    if (std::optional<Json> old = parsed(legacy)) return fromLegacy(*old);
    return emptyJournal();
}

// Missing fields keep the struct defaults. A product_id that is null or not an integer leaves
// productId empty, and quantity accepts integer as well as float JSON.
KitchenJournalEntry entryOf(const Json& json) {
    KitchenJournalEntry entry;
    entry.id = integerOf(json, "id");
    entry.itemId = integerOf(json, "item_id");
    const auto product = json.find("product_id");
    if (product != json.end() && product->is_number_integer()) {
        entry.productId = product->get<std::int64_t>();
    }
    entry.name = fromStd(json.value("name", std::string()));
    entry.weighted = json.value("weighted", false);
    const auto quantity = json.find("quantity");
    entry.quantity = quantity != json.end() && quantity->is_number() ? quantity->get<double>() : 0;
    entry.sent = json.value("sent", false);
    return entry;
}

const Json* orderOf(const Json& journal, std::int64_t orderId) {
    // journalFrom always yields an "orders" object, so at() here does not throw.
    const Json& orders = journal.at("orders");
    const auto found = orders.find(std::to_string(orderId));
    return found != orders.end() && found->is_object() ? &*found : nullptr;
}

Json entriesOf(const Json& order) {
    const auto found = order.find("entries");
    // Returns a copy, and an empty array when the order has no usable entries.
    return found != order.end() && found->is_array() ? *found : Json::array();
}

// The dish an entry counts towards: the catalogue product, or a free item by its name.
std::string dishKey(const KitchenJournalEntry& entry) {
    // Gives "p7" for product 7. A free item gives "f" plus its trimmed, lowercased name, with
    // "/kg" when weighted, so "Cafe " and "cafe" merge, but a weighted and an unweighted item of
    // the same name stay apart. The prefixes keep product keys and free-item keys from colliding.
    if (entry.productId) return "p" + std::to_string(*entry.productId);
    return "f" + toStd(entry.name.trimmed().toLower()) + (entry.weighted ? "/kg" : "");
}

}  // namespace

KitchenTicket kitchenTicketOf(const std::vector<KitchenJournalEntry>& entries) {
    struct Dish {
        QString name;
        bool weighted = false;
        double quantity = 0;
    };
    std::vector<std::string> order;
    std::map<std::string, Dish> dishes;
    for (const KitchenJournalEntry& entry : entries) {
        if (entry.sent) continue;
        const std::string key = dishKey(entry);
        // The map nets quantities, and the vector keeps each dish's first-appearance order, which
        // the map alone would lose.
        auto [found, added] = dishes.try_emplace(key);
        if (added) order.push_back(key);
        // The latest name stands (a product renamed meanwhile).
        if (!entry.name.trimmed().isEmpty()) found->second.name = entry.name;
        // The last entry decides whether the dish is weighted.
        found->second.weighted = entry.weighted;
        found->second.quantity += entry.quantity;
    }
    KitchenTicket ticket;
    for (const std::string& key : order) {
        const Dish& dish = dishes[key];
        // A dish whose entries all had blank names prints as "Producto".
        const QString name =
            dish.name.trimmed().isEmpty() ? QStringLiteral("Producto") : dish.name.trimmed();
        // Example: +2 Cafe then -2 Cafe nets to 0 and prints nothing, while +1 then -3 prints 2
        // under cancelled. Totals within 0.0005 of zero count as zero, which absorbs float error
        // such as 0.25 - 0.25 kg.
        if (dish.quantity > kQuantityEpsilon) {
            ticket.added.push_back({name, dish.quantity, dish.weighted});
        } else if (dish.quantity < -kQuantityEpsilon) {
            ticket.cancelled.push_back({name, -dish.quantity, dish.weighted});
        }
    }
    return ticket;
}

// --- the store ---------------------------------------------------------------------------------

namespace {

// A read failure is logged and treated as nothing stored, so the read-only methods never raise.
std::optional<QString> readOrNone(const KeyValueStore& preferences, const QString& key) {
    try {
        return preferences.value(key);
    } catch (const PreferencesError& error) {
        qCWarning(lcRestaurant).noquote() << "kitchen journal unreadable:" << error.message();
        return std::nullopt;
    }
}

// Reads never remove the legacy key. They only convert it in memory until the first write stores
// the result.
Json readJournal(const KeyValueStore& preferences) {
    const std::optional<QString> stored = readOrNone(preferences, KitchenJournal::storageKey());
    if (stored && !stored->isEmpty()) return journalFrom(stored, std::nullopt);
    return journalFrom(std::nullopt, readOrNone(preferences, KitchenJournal::legacyStorageKey()));
}

// One read-modify-write of the journal; the earlier record is dropped once it has been taken in.
template <typename Change>
void changeJournal(KeyValueStore& preferences, Change change) {
    // Read outside readOrNone, so a PreferencesError here reaches the caller. The legacy record is
    // used only when the current journal is empty.
    const std::optional<QString> legacy = preferences.value(KitchenJournal::legacyStorageKey());
    preferences.update(KitchenJournal::storageKey(), [&](const std::optional<QString>& current) {
        Json journal = journalFrom(current, current && !current->isEmpty() ? std::nullopt : legacy);
        change(journal);
        return std::optional<QString>(QString::fromStdString(journal.dump()));
    });
    // Reached only after the update succeeded. If removing the key fails, the next write finds a
    // non-empty journal and ignores the legacy record, so it is never imported twice.
    if (legacy) preferences.remove(KitchenJournal::legacyStorageKey());
}

}  // namespace

void KitchenJournal::record(const Change& change) {
    changeJournal(_preferences, [&](Json& journal) {
        // The id is at least 1 even when next_id is missing or zero. next_id moves past it in the
        // same write, so no two entries share an id.
        const std::int64_t id = std::max<std::int64_t>(1, integerOf(journal, "next_id"));
        journal["next_id"] = id + 1;
        Json& order = journal["orders"][std::to_string(change.orderId)];
        if (!order.is_object()) order = Json::object({{"entries", Json::array()}});
        // The table id and name are overwritten on every change, so tableName reports the table of
        // the latest change.
        order["table_id"] = change.tableId;
        order["table_name"] = toStd(change.tableName);
        if (!order["entries"].is_array()) order["entries"] = Json::array();
        order["entries"].push_back(Json::object(
            {{"id", id},
             {"item_id", change.itemId},
             {"product_id", change.productId ? Json(*change.productId) : Json(nullptr)},
             {"name", toStd(change.name)},
             {"weighted", change.weighted},
             {"quantity", change.quantity},
             {"sent", false}}));
    });
}

// Entries are appended, so array order is oldest first. An unknown order gives an empty list.
std::vector<KitchenJournalEntry> KitchenJournal::unsent(std::int64_t orderId) const {
    std::vector<KitchenJournalEntry> entries;
    const Json journal = readJournal(_preferences);
    const Json* order = orderOf(journal, orderId);
    if (order == nullptr) return entries;
    for (const Json& json : entriesOf(*order)) {
        if (!json.is_object()) continue;
        KitchenJournalEntry entry = entryOf(json);
        if (!entry.sent) entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<QString> KitchenJournal::tableName(std::int64_t orderId) const {
    const Json journal = readJournal(_preferences);
    const Json* order = orderOf(journal, orderId);
    if (order == nullptr) return std::nullopt;
    const QString name = fromStd(order->value("table_name", std::string()));
    // Orders from the legacy import or from a handover carry an empty name, and report none.
    if (name.trimmed().isEmpty()) return std::nullopt;
    return name;
}

void KitchenJournal::markSent(const std::set<std::int64_t>& entryIds) {
    // An empty set returns without touching the store.
    if (entryIds.empty()) return;
    changeJournal(_preferences, [&](Json& journal) {
        // Every order is searched because an entry keeps its id when it moves with a merged order.
        // Ids that are not found are ignored.
        for (auto& [key, order] : journal["orders"].items()) {
            if (!order.is_object() || !order["entries"].is_array()) continue;
            for (Json& entry : order["entries"]) {
                if (entry.is_object() && entryIds.contains(integerOf(entry, "id"))) {
                    entry["sent"] = true;
                }
            }
        }
    });
}

void KitchenJournal::closeOrders(const std::set<std::int64_t>& openOrderIds,
                                 const std::map<std::int64_t, std::int64_t>& lineOrders) {
    // Nothing to write when every journal belongs to an open order (the usual case).
    bool anyClosed = false;
    // orderIds only reads, so the common case costs no write.
    for (const std::int64_t orderId : orderIds()) anyClosed |= !openOrderIds.contains(orderId);
    if (!anyClosed) return;

    changeJournal(_preferences, [&](Json& journal) {
        Json& orders = journal["orders"];
        Json kept = Json::object();
        std::vector<std::pair<std::int64_t, Json>> handedOver;
        for (auto& [key, order] : orders.items()) {
            std::int64_t orderId = 0;
            try {
                // A key that is not a number is skipped here and never copied into kept, so it
                // disappears in any pass that closes an order.
                orderId = std::stoll(key);
            } catch (...) {
                continue;
            }
            if (openOrderIds.contains(orderId)) {
                kept[key] = order;
                continue;
            }
            // A merged order: its lines are now another open order's.
            std::optional<std::int64_t> successor;
            Json unsentEntries = Json::array();
            for (const Json& entry : entriesOf(order)) {
                if (!entry.is_object()) continue;
                const auto found = lineOrders.find(integerOf(entry, "item_id"));
                // The successor is the order that the first entry's line now belongs to, when that
                // is a different order.
                if (!successor && found != lineOrders.end() && found->second != orderId) {
                    successor = found->second;
                }
                // Only unsent entries move. Sent ones are dropped with the closed order.
                if (!entry.value("sent", false)) unsentEntries.push_back(entry);
            }
            // A closed order with no successor, or with nothing left unsent, is dropped entirely.
            if (successor && !unsentEntries.empty()) {
                qCInfo(lcRestaurant)
                    << "kitchen journal of order" << orderId << "follows it into" << *successor;
                handedOver.emplace_back(*successor, std::move(unsentEntries));
            } else {
                qCDebug(lcRestaurant) << "kitchen journal of order" << orderId << "closed";
            }
        }
        for (auto& [orderId, entries] : handedOver) {
            Json& order = kept[std::to_string(orderId)];
            // When the successor has no journal yet, one is made with table 0 and no name, until
            // record sets them.
            if (!order.is_object()) {
                order =
                    Json::object({{"table_id", 0}, {"table_name", ""}, {"entries", Json::array()}});
            }
            if (!order["entries"].is_array()) order["entries"] = Json::array();
            // Handed-over entries go after the successor's own, and keep their ids for markSent.
            for (Json& entry : entries) order["entries"].push_back(std::move(entry));
        }
        // Replacing the object drops every closed order in one step.
        orders = std::move(kept);
    });
}

std::set<std::int64_t> KitchenJournal::orderIds() const {
    std::set<std::int64_t> ids;
    const Json journal = readJournal(_preferences);
    for (const auto& [key, order] : journal.at("orders").items()) {
        try {
            // Keys that do not parse as numbers are skipped.
            ids.insert(std::stoll(key));
        } catch (...) {
        }
    }
    return ids;
}

}  // namespace tarvo
