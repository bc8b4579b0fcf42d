#pragma once

// What each table's kitchen has already heard of, kept in the preferences store so that a
// restart, a reload or a second tap never sends a line twice. One record per table, tied to the
// order it was sent for: a table paid or freed gets a new order and starts afresh, and an order
// moved to another table keeps its record.
//
// All records live under one key, written in one step: a crash leaves either the old or the new
// record, never half of one.

#include "platform/key_value_store.h"
#include "restaurant/kitchen_ticket.h"

#include <QString>

#include <cstdint>
#include <set>
#include <vector>

namespace tarvo {

class KitchenTicketMemory {
public:
    explicit KitchenTicketMemory(KeyValueStore& preferences) : _preferences(preferences) {}

    static QString storageKey() { return QStringLiteral("tarvopos_restaurante_kitchen_sent"); }

    // The lines sent for this order (found on this table, or on the table it was moved from);
    // none for an order the kitchen has not heard of.
    std::vector<SentKitchenLine> sentLines(std::int64_t tableId, std::int64_t orderId) const;

    // Replaces the table's record. Records of orders that are no longer open on any table
    // (`openOrderIds`) are dropped on the way, so the store does not grow with every meal.
    // Raises PreferencesError when the store cannot be written.
    void recordSent(std::int64_t tableId, std::int64_t orderId,
                    const std::vector<SentKitchenLine>& lines,
                    const std::set<std::int64_t>& openOrderIds);

private:
    KeyValueStore& _preferences;
};

}  // namespace tarvo
