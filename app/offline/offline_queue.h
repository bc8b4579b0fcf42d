#pragma once

// OfflineQueue: the documents (sales and quotations) made without a connection, one row each in
// a SQLite table kept beside the preferences (in the preferences file itself when the
// preferences live in one). Queuing is one INSERT, counting one lookup of a count that triggers
// keep, and a confirmed document leaves by its client UUID: none of them grows with the queue.
//
// Documents belong to the account, not to the spelling of its address: every operation takes
// the account URL as the session has it and files the documents under its normalised form
// (lower-case scheme and host, no default port, path ending in "/").
//
// A document the server refuses leaves the sending and is kept, with the server's reason and the
// time, until the cashier sends it again or sets it aside with a reason of their own. Nothing
// here is ever deleted except a document the server confirmed.
//
// Queues stored by earlier versions (one JSON list per account URL under the preference key
// "..._pending") are moved into the table on first use, each in the same transaction as the
// removal of its key, so a crash leaves either the old list or the rows, never both or neither.
//
// Every failure of the storage raises LocalStorageError (disk full, busy file, anything else):
// never a failure that could be taken for a lost connection.

#include "backend/offline_records.h"
#include "core/date_time.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class Clock;
class KeyValueStore;

namespace sqlite {
class Database;
}

// The account URL as documents are filed under it: the scheme and host in lower case, the
// default port (80 for http, 443 for https) dropped, the path ending in "/", without user
// information, query or fragment. Text that is no usable URL is kept as it is, trimmed.
QString normalizedAccountUrl(const QString& accountUrl);

// A document the server refused (or that could not be sent at all), as the refused list shows it.
struct RefusedDocument {
    std::int64_t id = 0;      // the queue's own number for it: what retry and setAside take
    PendingOfflineItem item;  // what it is (type, client UUID, body) and when it was made
    double total = 0;         // what its lines add up to as sent (quantity x price - discount)
    QString reason;           // the server's message, or why it could not be sent
    Microseconds refusedAt{};
    std::optional<QString> setAsideReason;  // set once the cashier set it aside
    std::optional<Microseconds> setAsideAt;

    bool isSetAside() const { return setAsideReason.has_value(); }
};

// How many documents an account holds in each state.
struct QueueCounts {
    int pending = 0;   // waiting to be sent
    int refused = 0;   // refused and not yet dealt with
    int setAside = 0;  // refused and set aside by the cashier
};

// The documents of one account address other than the current one.
struct QueuedElsewhere {
    QString accountUrl;  // normalised
    QueueCounts counts;
    QStringList userEmails;  // who queued them, where it was recorded
};

// One document the server refused, by client UUID, with its reason.
struct Refusal {
    QString clientUuid;
    QString reason;
};

class OfflineQueue {
public:
    OfflineQueue(KeyValueStore& preferences, const Clock& clock);
    ~OfflineQueue();
    OfflineQueue(const OfflineQueue&) = delete;
    OfflineQueue& operator=(const OfflineQueue&) = delete;

    // Appends one document at the end of the account's queue and returns how many are pending
    // with it. The user's e-mail is kept with it (empty: not recorded), so a login to another
    // address can tell documents queued by the same user. A document whose client UUID is
    // already queued for the account is the same document and is not queued twice. When this
    // returns, the document is on disk.
    int enqueue(const QString& accountUrl, const PendingOfflineItem& item,
                const QString& userEmail = QString());

    int pendingCount(const QString& accountUrl);
    QueueCounts counts(const QString& accountUrl);

    // The pending documents in the order they were made. A stored body that no longer reads as
    // a JSON object is logged and left out (readForSending moves it to the refused list).
    std::vector<PendingOfflineItem> pending(const QString& accountUrl);
    std::optional<Microseconds> oldestPendingAt(const QString& accountUrl);

    // Replaces the account's pending documents with these, in this order (refused and set-aside
    // documents stay). One transaction.
    void replacePending(const QString& accountUrl, const std::vector<PendingOfflineItem>& items);

    struct Removal {
        int removed = 0;
        int left = 0;  // pending documents after the removal
    };
    // Removes the documents the server confirmed, in whatever state they are. Documents queued
    // since the caller read the queue stay.
    Removal remove(const QString& accountUrl, const QSet<QString>& clientUuids);

    // The pending documents to send, in order. A document that cannot be sent (a type other
    // than "sale" or "quotation", no client UUID, a body that is not a JSON object) is moved to
    // the refused list with the reason, so it neither blocks nor disappears.
    struct Sendable {
        std::vector<PendingOfflineItem> items;
        int refused = 0;  // documents moved to the refused list instead
    };
    Sendable readForSending(const QString& accountUrl);

    // Moves the pending documents with these client UUIDs to the refused list with their reasons
    // and the current time; returns how many moved.
    int refuse(const QString& accountUrl, const std::vector<Refusal>& refusals);

    // The refused documents, set aside or not, in the order they were made.
    std::vector<RefusedDocument> refused(const QString& accountUrl);
    // Puts a refused (or set-aside) document back at its place in the queue, to be sent with the
    // next run. False when the account has no such refused document.
    bool retry(const QString& accountUrl, std::int64_t id);
    // Marks a refused document as set aside with the cashier's reason; it stays listed. False
    // when the account has no such refused document or the reason is blank.
    bool setAside(const QString& accountUrl, std::int64_t id, const QString& reason);

    // The other addresses that hold documents, with their counts and recorded e-mails.
    std::vector<QueuedElsewhere> queuedElsewhere(const QString& accountUrl);
    // Files every document of one address under another, keeping their states; the target's
    // queue then holds both sets in the order they were queued. A document whose client UUID
    // the target already holds is that same document: the target's copy stays and the other is
    // dropped (logged). Returns how many moved. One transaction.
    int moveToAccount(const QString& fromAccountUrl, const QString& toAccountUrl);

private:
    std::shared_ptr<sqlite::Database> ready();
    template <typename Work>
    auto guarded(const QString& what, Work work);
    void migrateStoredLists(sqlite::Database& database);

    KeyValueStore& _preferences;
    const Clock& _clock;
    // The connection whose tables are known to be set up and whose stored lists are migrated.
    std::weak_ptr<sqlite::Database> _prepared;
};

}  // namespace tarvo
