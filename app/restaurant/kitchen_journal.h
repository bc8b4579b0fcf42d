#pragma once

// The kitchen's journal of this till: every add, raise, lower or delete of a table's order that
// the server confirmed to this till, kept per order in the preferences store until a ticket
// (comanda) carries it to the kitchen. A ticket prints this till's unsent entries, netted per
// dish: what was added or raised, and in "ANULAR" what this till lowered or deleted (whoever had
// added it). What other tills do is theirs to send; moving a table, merging tables, split
// payments and reloads change no entry, so they print nothing.
//
// An order that is no longer open on any table closes its journal. One whose lines turn up in
// another open order was merged into it: its journal goes along, so what was not sent yet is
// still sent, once.
//
// The whole journal lives under one key, and every change is one read-modify-write of it: a
// crash leaves either the old or the new journal, and a restart never prints an entry twice
// that was marked sent. The record of sent lines an earlier version kept is taken over on first
// use.

#include "platform/key_value_store.h"
#include "restaurant/kitchen_ticket.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarvo {

struct KitchenJournalEntry {
    // Unique across the journal, kept when the entry follows a merged order.
    std::int64_t id = 0;
    // The server's order line (0 when unknown); it tells where a merged order went.
    std::int64_t itemId = 0;
    // None for a free item: those are told apart by name.
    std::optional<std::int64_t> productId;
    QString name;
    bool weighted = false;
    // Positive: added or raised; negative: lowered or deleted.
    double quantity = 0;
    bool sent = false;

    bool operator==(const KitchenJournalEntry&) const = default;
};

// What this till's unsent entries come to, netted per dish (a raise and a lower of the same dish
// cancel out), in the order each dish first appears.
KitchenTicket kitchenTicketOf(const std::vector<KitchenJournalEntry>& entries);

class KitchenJournal {
public:
    explicit KitchenJournal(KeyValueStore& preferences) : _preferences(preferences) {}

    static QString storageKey() { return QStringLiteral("tarvopos_restaurante_kitchen_journal"); }
    // Where an earlier version kept, per table, the lines the kitchen had heard of.
    static QString legacyStorageKey() {
        return QStringLiteral("tarvopos_restaurante_kitchen_sent");
    }

    struct Change {
        std::int64_t orderId = 0;
        std::int64_t tableId = 0;
        QString tableName;
        std::int64_t itemId = 0;
        std::optional<std::int64_t> productId;
        QString name;
        bool weighted = false;
        double quantity = 0;
    };

    // Writes an entry (unsent). Raises PreferencesError when the store cannot be written.
    void record(const Change& change);

    // The order's entries not sent yet, oldest first.
    std::vector<KitchenJournalEntry> unsent(std::int64_t orderId) const;
    KitchenTicket pending(std::int64_t orderId) const { return kitchenTicketOf(unsent(orderId)); }
    // The table the order was last changed on here (its name), none for an unknown order.
    std::optional<QString> tableName(std::int64_t orderId) const;

    // Marks these entries sent, wherever they are now. Raises PreferencesError.
    void markSent(const std::set<std::int64_t>& entryIds);

    // Takes in the table list just read: journals of orders that are no longer open are closed,
    // or, when their lines are now in another open order (`lineOrders`: line id -> order id),
    // handed to that order. Raises PreferencesError.
    void closeOrders(const std::set<std::int64_t>& openOrderIds,
                     const std::map<std::int64_t, std::int64_t>& lineOrders);

    // The orders with a journal.
    std::set<std::int64_t> orderIds() const;

private:
    KeyValueStore& _preferences;
};

}  // namespace tarvo
