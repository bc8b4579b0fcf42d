/*
 * Stores documents made offline as rows of a SQLite table reached through the preferences store,
 * filed under a normalised account URL and moved among three states: pending, refused and set
 * aside. Every public method runs its work inside guarded, which turns storage failures into
 * LocalStorageError, and first calls ready, which creates the schema and moves queues kept under
 * preference keys into the table once per connection. Documents enter through enqueue,
 * replacePending and that migration. They leave the pending state through readForSending and
 * refuse, and come back through retry. Rows are deleted by remove, by replacePending for the
 * pending state, and by moveToAccount for duplicates. Per-state counts are read from a table that
 * the schema's triggers keep in step with every insert, delete and change of account or state.
 */
#include "offline/offline_queue.h"

#include "backend/record_fields.h"
#include "offline/offline_log.h"
#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"

#include <QUrl>

#include <sqlite3.h>

#include <map>

namespace tarvo {

namespace {

// The states of a stored document.
constexpr int kPending = 0;
// A refused row keeps its reason and refused_at until retry sets it back to kPending or setAside
// sets it to kSetAside.
constexpr int kRefused = 1;
// Only setAside leads here, from kRefused or from kSetAside itself; only retry leads back to
// pending, and remove can delete the row in any state.
constexpr int kSetAside = 2;

// Rows in the order they were queued (id), found per account and state through one index. The
// counts are kept by triggers in the same transaction as every change, so reading a count never
// walks the queue, and cannot drift from the rows.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS offline_documents (
    id INTEGER PRIMARY KEY,
    account TEXT NOT NULL,
    client_uuid TEXT,
    type TEXT NOT NULL,
    payload TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    user_email TEXT,
    state INTEGER NOT NULL DEFAULT 0,
    reason TEXT,
    refused_at INTEGER,
    set_aside_reason TEXT,
    set_aside_at INTEGER,
    UNIQUE (account, client_uuid));
CREATE INDEX IF NOT EXISTS offline_documents_in_order
    ON offline_documents (account, state, id);
CREATE TABLE IF NOT EXISTS offline_document_counts (
    account TEXT NOT NULL,
    state INTEGER NOT NULL,
    documents INTEGER NOT NULL,
    PRIMARY KEY (account, state)) WITHOUT ROWID;
CREATE TRIGGER IF NOT EXISTS offline_documents_counted
    AFTER INSERT ON offline_documents BEGIN
    INSERT OR IGNORE INTO offline_document_counts VALUES (new.account, new.state, 0);
    UPDATE offline_document_counts SET documents = documents + 1
        WHERE account = new.account AND state = new.state;
END;
CREATE TRIGGER IF NOT EXISTS offline_documents_uncounted
    AFTER DELETE ON offline_documents BEGIN
    UPDATE offline_document_counts SET documents = documents - 1
        WHERE account = old.account AND state = old.state;
END;
CREATE TRIGGER IF NOT EXISTS offline_documents_recounted
    AFTER UPDATE OF account, state ON offline_documents
    WHEN old.account IS NOT new.account OR old.state IS NOT new.state BEGIN
    UPDATE offline_document_counts SET documents = documents - 1
        WHERE account = old.account AND state = old.state;
    INSERT OR IGNORE INTO offline_document_counts VALUES (new.account, new.state, 0);
    UPDATE offline_document_counts SET documents = documents + 1
        WHERE account = new.account AND state = new.state;
END;
)sql";

// A key from earlier versions is this prefix, then the base64url form of the account URL, then
// kStoredListSuffix; migrateStoredLists cuts both ends off by length and decodes the middle.
const QString kStoredListPrefix = QStringLiteral("tarvopos_restaurante_offline_");
const QString kStoredListSuffix = QStringLiteral("_pending");

// These three are the reason texts unsendable returns and readForSending writes into the reason
// column of a row it refuses.
const QString kUnknownType =
    QStringLiteral("Tipo de documento desconocido: no se puede enviar al servidor.");
const QString kNoClientUuid =
    QStringLiteral("El documento no tiene identificador: no se puede enviar al servidor.");
const QString kDamagedBody =
    QStringLiteral("El documento guardado esta danado: no se puede enviar al servidor.");
// The reason on the single refused row that keeps, as raw text, a migrated list that did not parse
// as JSON.
const QString kUnreadableStoredList = QStringLiteral(
    "La cola guardada por una version anterior no se pudo leer; se conserva sin enviar.");

// Passed to guarded as the context of the LocalStorageError raised by reads, by writes and by
// enqueue.
const QString kReadFailure = QStringLiteral("No se pudo leer la cola de documentos pendientes");
const QString kWriteFailure = QStringLiteral("No se pudo guardar la cola de documentos pendientes");
const QString kEnqueueFailure = QStringLiteral("No se pudo guardar el documento en la cola local");

// Time points are stored as integer microseconds since the clock's epoch, and fromMicros is the
// exact inverse, so a round trip through the table loses nothing.
std::int64_t micros(Microseconds at) {
    return at.time_since_epoch().count();
}

Microseconds fromMicros(std::int64_t value) {
    return Microseconds(std::chrono::microseconds(value));
}

// Empty text is stored as NULL. SQLite treats NULLs as distinct under UNIQUE (account,
// client_uuid), so documents without a client UUID never collide with one another. The user_email
// IS NOT NULL filter in queuedElsewhere also skips e-mails that were not recorded.
std::optional<std::string> textOrNull(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return toStd(text);
}

// Indent -1 gives the compact single-line form, so the indent character passed here is not used.
std::string dumpJson(const Json& value) {
    // A body is written as it would be sent; text that is not UTF-8 cannot stop the queuing.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// The stored body as an object, none when it is not one.
std::optional<Json> readBody(const std::string& text) {
    // The non-throwing parse gives a discarded value for malformed text instead of an exception,
    // so one damaged row cannot fail a whole read.
    Json json = Json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    return json;
}

// Adds quantity x price - discount over the object lines of items, skipping lines that are not
// objects; a missing or non-array items gives 0. Example: {quantity 2, price 1500, discount 500}
// and {quantity 1, price 1000, discount 0} give 2*1500-500 + 1000 = 3500.
double documentTotal(const Json& payload) {
    const Json* items = member(payload, "items");
    if (items == nullptr || !items->is_array()) return 0;
    double total = 0;
    for (const Json& line : *items) {
        if (!line.is_object()) continue;
        total += fields::doubleAt(line, "quantity") * fields::doubleAt(line, "price") -
                 fields::doubleAt(line, "discount");
    }
    return total;
}

// One lookup in the counts table that the triggers keep; an account and state that never had a row
// give 0.
int countOf(sqlite::Database& db, const std::string& account, int state) {
    sqlite::Statement select(
        db.handle(),
        "SELECT documents FROM offline_document_counts WHERE account = ?1 AND state = ?2");
    select.bind(1, account).bind(2, state);
    return select.step() ? int(select.integer(0)) : 0;
}

// States with no counts row keep their zero default, and unknown state values are ignored.
QueueCounts countsOf(sqlite::Database& db, const std::string& account) {
    sqlite::Statement select(
        db.handle(), "SELECT state, documents FROM offline_document_counts WHERE account = ?1");
    select.bind(1, account);
    QueueCounts counts;
    while (select.step()) {
        const int documents = int(select.integer(1));
        switch (select.integer(0)) {
            case kPending:
                counts.pending = documents;
                break;
            case kRefused:
                counts.refused = documents;
                break;
            case kSetAside:
                counts.setAside = documents;
                break;
            default:
                break;
        }
    }
    return counts;
}

// Rows changed by the latest INSERT, UPDATE or DELETE on this connection; rows the counting
// triggers touch are not included. A row skipped by ON CONFLICT DO NOTHING or OR IGNORE counts 0,
// which is how the callers detect duplicates.
int changes(sqlite::Database& db) {
    return sqlite3_changes(db.handle());
}

// One stored row of the pending queue.
struct Row {
    std::int64_t id = 0;
    PendingOfflineItem item;
    // False when the payload column did not parse as a JSON object; the item's payload then stays
    // default-constructed and unsendable refuses the row.
    bool readable = true;
};

// Returned in id order, which is insertion order, since a new row gets an id above every existing
// one. retry keeps a row's id, so a retried document keeps its place.
std::vector<Row> pendingRows(sqlite::Database& db, const std::string& account) {
    sqlite::Statement select(db.handle(),
                             "SELECT id, type, client_uuid, payload, created_at"
                             " FROM offline_documents WHERE account = ?1 AND state = ?2"
                             " ORDER BY id");
    select.bind(1, account).bind(2, kPending);
    std::vector<Row> rows;
    while (select.step()) {
        Row row;
        row.id = select.integer(0);
        row.item.type = QString::fromStdString(select.text(1));
        row.item.clientUuid = QString::fromStdString(select.text(2));
        const std::optional<Json> body = readBody(select.text(3));
        row.readable = body.has_value();
        if (body) row.item.payload = *body;
        row.item.createdAt = fromMicros(select.integer(4));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Matches by id alone; every caller passes ids it has just read for the account. The update
// trigger moves the row's count from pending to refused.
void markRefused(sqlite::Database& db, std::int64_t id, const QString& reason, Microseconds at) {
    sqlite::Statement update(db.handle(),
                             "UPDATE offline_documents SET state = ?2, reason = ?3, refused_at = ?4"
                             " WHERE id = ?1");
    update.bind(1, id).bind(2, kRefused).bind(3, toStd(reason)).bind(4, micros(at));
    update.run();
}

// Why a pending document cannot be sent, none when it can.
std::optional<QString> unsendable(const Row& row) {
    // The checks run in this order and the first one that fails gives the reason, so a damaged
    // body is reported before its type or client UUID.
    if (!row.readable) return kDamagedBody;
    if (!row.item.isSale() && !row.item.isQuotation()) return kUnknownType;
    if (row.item.clientUuid.isEmpty()) return kNoClientUuid;
    return std::nullopt;
}

}  // namespace

QString normalizedAccountUrl(const QString& accountUrl) {
    const QString trimmed = accountUrl.trimmed();
    const QUrl url(trimmed, QUrl::TolerantMode);
    // Text without a scheme or host comes back only trimmed, so it still files documents
    // consistently under itself.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return trimmed;
    const QString scheme = url.scheme().toLower();
    QUrl normalized;
    normalized.setScheme(scheme);
    normalized.setHost(url.host().toLower());
    // port() is -1 when the URL names no port, so neither -1 nor a default port is set on the
    // result.
    const int port = url.port();
    const bool defaultPort =
        (scheme == u"http" && port == 80) || (scheme == u"https" && port == 443);
    if (port >= 0 && !defaultPort) normalized.setPort(port);
    QString path = url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/')) path.append(u'/');
    normalized.setPath(path, QUrl::TolerantMode);
    return normalized.toString(QUrl::FullyEncoded);
}

OfflineQueue::OfflineQueue(KeyValueStore& preferences, const Clock& clock)
    : _preferences(preferences), _clock(clock) {}

OfflineQueue::~OfflineQueue() = default;

// Returns work's result unchanged, or translates what it throws. A LocalStorageError from nested
// work passes through as it is. A preferences failure becomes Cause::other with its message. A
// SQLite error is logged and becomes the cause its code maps to, with what as context. Other
// exceptions pass through untouched.
template <typename Work>
auto OfflineQueue::guarded(const QString& what, Work work) {
    try {
        return work();
    } catch (const LocalStorageError&) {
        throw;
    } catch (const PreferencesError& error) {
        throw LocalStorageError(LocalStorageError::Cause::other, error.message());
    } catch (const sqlite::Error& error) {
        const LocalStorageError failure = LocalStorageError::fromSqlite(
            error.code(), what, QString::fromStdString(error.detail()));
        qCWarning(lcOffline).noquote() << "offline queue storage failed:" << error.what();
        throw failure;
    }
}

// Compares the current connection with the one last prepared. A new or different connection from
// tables() gets the schema and the migration again; this repeats safely because every CREATE uses
// IF NOT EXISTS and keys already migrated are gone.
std::shared_ptr<sqlite::Database> OfflineQueue::ready() {
    std::shared_ptr<sqlite::Database> db = _preferences.tables();
    if (_prepared.lock() == db) return db;
    sqlite::Transaction transaction(*db);
    db->execute(kSchema);
    migrateStoredLists(*db);
    transaction.commit();
    // _prepared is set only after the commit, so a failed setup is tried again on the next call.
    _prepared = db;
    return db;
}

// The encoded middle is found by length: a key of 60 characters gives 60 - 29 (prefix) - 8
// (suffix) = 23 characters to decode.
void OfflineQueue::migrateStoredLists(sqlite::Database& db) {
    const std::vector<QString> keys = _preferences.keysStartingWith(kStoredListPrefix);
    for (const QString& key : keys) {
        if (!key.endsWith(kStoredListSuffix)) continue;
        const QString encoded =
            key.mid(kStoredListPrefix.size(),
                    key.size() - kStoredListPrefix.size() - kStoredListSuffix.size());
        const auto decoded = QByteArray::fromBase64Encoding(
            encoded.toLatin1(),
            QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        // With AbortOnBase64DecodingErrors a bad encoding yields no value, and that key and its
        // list stay in the preferences untouched.
        if (!decoded) {
            qCWarning(lcOffline) << "stored queue under an unreadable key left as it is";
            continue;
        }
        // Keys whose URLs differ only in spelling normalise to the same account, so their
        // documents merge into one account's rows.
        const std::string account = toStd(normalizedAccountUrl(QString::fromUtf8(*decoded)));
        const std::optional<QString> text = _preferences.value(key);

        sqlite::Statement insert(db.handle(),
                                 "INSERT INTO offline_documents"
                                 " (account, client_uuid, type, payload, created_at, state,"
                                 " reason, refused_at)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)"
                                 " ON CONFLICT (account, client_uuid) DO NOTHING");
        int moved = 0;
        int skipped = 0;
        // Nothing or empty text was always an empty queue.
        const Json list = text && !text->isEmpty()
                              ? Json::parse(text->toStdString(), nullptr, false)
                              : Json::array();
        if (list.is_discarded()) {
            // Kept whole as one refused entry: it is still there to be looked at, and it no
            // longer stands in the way of the documents queued from now on.
            insert.bind(1, account).bind(2, nullptr).bind(3, "").bind(4, toStd(*text));
            // The whole raw text becomes the payload, with an empty type and a NULL client UUID.
            // refused later cannot read that payload as an object, so the listed item has a
            // default payload.
            insert.bind(5, micros(_clock.now())).bind(6, kRefused);
            insert.bind(7, toStd(kUnreadableStoredList)).bind(8, micros(_clock.now()));
            insert.run();
            qCWarning(lcOffline) << "a stored queue that is not JSON was kept as refused";
        } else if (list.is_array()) {
            for (const Json& element : list) {
                if (!element.is_object()) {
                    ++skipped;  // not a document: earlier versions never read it either
                    continue;
                }
                // The client UUID comes from the element, else from its payload; with neither it
                // is stored as NULL, and readForSending later refuses the row.
                const Json* payload = present(element, "payload");
                QString uuid = textOr(element, "client_uuid", QString());
                if (uuid.isEmpty() && payload != nullptr)
                    uuid = textOr(*payload, "client_uuid", QString());
                // A missing or unparseable created_at falls back to the current time.
                const auto createdText = optionalText(element, "created_at");
                const auto created =
                    createdText ? parseIsoMicroseconds(*createdText) : std::nullopt;
                // reset lets the one prepared insert be bound again for each element.
                insert.reset();
                insert.bind(1, account).bind(2, textOrNull(uuid));
                insert.bind(3, toStd(textOr(element, "type", QString())));
                insert.bind(4, payload != nullptr ? dumpJson(*payload) : std::string("{}"));
                insert.bind(5, micros(created.value_or(_clock.now()))).bind(6, kPending);
                insert.bind(7, nullptr).bind(8, nullptr);
                insert.run();
                // Counts only rows actually inserted: an element whose account and client UUID are
                // already present, from this list or an earlier key, adds 0.
                moved += changes(db);
            }
        }
        // The key is removed once its rows are written, whatever the list held.
        _preferences.remove(key);
        qCInfo(lcOffline) << "stored queue moved into the document table; documents:" << moved
                          << "not documents:" << skipped;
    }
}

// A single INSERT with no explicit transaction here, followed by a read of the pending count. A
// duplicate therefore returns the unchanged count: with 3 pending, a new document gives 4, and the
// same client UUID again gives 4 again.
int OfflineQueue::enqueue(const QString& accountUrl, const PendingOfflineItem& item,
                          const QString& userEmail) {
    return guarded(kEnqueueFailure, [&] {
        const auto db = ready();
        const std::string account = toStd(normalizedAccountUrl(accountUrl));
        sqlite::Statement insert(db->handle(),
                                 "INSERT INTO offline_documents"
                                 " (account, client_uuid, type, payload, created_at, user_email)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5, ?6)"
                                 " ON CONFLICT (account, client_uuid) DO NOTHING");
        insert.bind(1, account).bind(2, textOrNull(item.clientUuid)).bind(3, toStd(item.type));
        insert.bind(4, dumpJson(item.payload)).bind(5, micros(item.createdAt));
        insert.bind(6, textOrNull(userEmail));
        insert.run();
        if (changes(*db) == 0) qCInfo(lcOffline) << "document already queued; not queued again";
        return countOf(*db, account, kPending);
    });
}

int OfflineQueue::pendingCount(const QString& accountUrl) {
    return guarded(kReadFailure, [&] {
        const auto db = ready();
        return countOf(*db, toStd(normalizedAccountUrl(accountUrl)), kPending);
    });
}

QueueCounts OfflineQueue::counts(const QString& accountUrl) {
    return guarded(kReadFailure, [&] {
        const auto db = ready();
        return countsOf(*db, toStd(normalizedAccountUrl(accountUrl)));
    });
}

// Reads the same rows as readForSending but only reports them; a damaged row is logged, skipped
// and stays pending.
std::vector<PendingOfflineItem> OfflineQueue::pending(const QString& accountUrl) {
    return guarded(kReadFailure, [&] {
        const auto db = ready();
        std::vector<PendingOfflineItem> items;
        for (Row& row : pendingRows(*db, toStd(normalizedAccountUrl(accountUrl)))) {
            if (!row.readable) {
                qCWarning(lcOffline) << "queued document" << row.id << "has a damaged body";
                continue;
            }
            items.push_back(std::move(row.item));
        }
        return items;
    });
}

// Gives the created_at of the lowest pending id, the first in queue order. That need not be the
// smallest created_at, since retried and migrated rows keep their own.
std::optional<Microseconds> OfflineQueue::oldestPendingAt(const QString& accountUrl) {
    return guarded(kReadFailure, [&]() -> std::optional<Microseconds> {
        const auto db = ready();
        sqlite::Statement select(db->handle(),
                                 "SELECT created_at FROM offline_documents"
                                 " WHERE account = ?1 AND state = ?2 ORDER BY id LIMIT 1");
        select.bind(1, toStd(normalizedAccountUrl(accountUrl))).bind(2, kPending);
        if (!select.step()) return std::nullopt;
        return fromMicros(select.integer(0));
    });
}

// Deletes and reinserts inside one transaction, so readers see either the old or the new pending
// list. New rows get fresh ids in the order of items and carry no user_email. An item whose client
// UUID matches a refused or set-aside row of the account is skipped by ON CONFLICT, and that row
// stays as it is.
void OfflineQueue::replacePending(const QString& accountUrl,
                                  const std::vector<PendingOfflineItem>& items) {
    guarded(kWriteFailure, [&] {
        const auto db = ready();
        const std::string account = toStd(normalizedAccountUrl(accountUrl));
        sqlite::Transaction transaction(*db);
        sqlite::Statement erase(db->handle(),
                                "DELETE FROM offline_documents WHERE account = ?1 AND state = ?2");
        erase.bind(1, account).bind(2, kPending);
        erase.run();
        sqlite::Statement insert(db->handle(),
                                 "INSERT INTO offline_documents"
                                 " (account, client_uuid, type, payload, created_at)"
                                 " VALUES (?1, ?2, ?3, ?4, ?5)"
                                 " ON CONFLICT (account, client_uuid) DO NOTHING");
        for (const PendingOfflineItem& item : items) {
            insert.reset();
            insert.bind(1, account).bind(2, textOrNull(item.clientUuid));
            insert.bind(3, toStd(item.type)).bind(4, dumpJson(item.payload));
            insert.bind(5, micros(item.createdAt));
            insert.run();
        }
        transaction.commit();
    });
}

// Deletes by account and client UUID in any state. Empty UUIDs are skipped, so rows stored with a
// NULL client UUID are never removed here. left is read in the same transaction, after the
// deletions.
OfflineQueue::Removal OfflineQueue::remove(const QString& accountUrl,
                                           const QSet<QString>& clientUuids) {
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        const std::string account = toStd(normalizedAccountUrl(accountUrl));
        Removal removal;
        sqlite::Transaction transaction(*db);
        sqlite::Statement erase(
            db->handle(), "DELETE FROM offline_documents WHERE account = ?1 AND client_uuid = ?2");
        for (const QString& uuid : clientUuids) {
            if (uuid.isEmpty()) continue;
            erase.reset();
            erase.bind(1, account).bind(2, toStd(uuid));
            erase.run();
            removal.removed += changes(*db);
        }
        removal.left = countOf(*db, account, kPending);
        transaction.commit();
        return removal;
    });
}

// Reads the pending rows first, then writes every refusal in one transaction with one timestamp;
// it uses kWriteFailure because it can write. Example: rows A (readable), B (damaged body) and C
// (readable) give items A and C, with refused 1.
OfflineQueue::Sendable OfflineQueue::readForSending(const QString& accountUrl) {
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        std::vector<Row> rows = pendingRows(*db, toStd(normalizedAccountUrl(accountUrl)));
        Sendable sendable;
        std::vector<std::pair<std::int64_t, QString>> refusals;
        for (Row& row : rows) {
            if (const auto reason = unsendable(row)) {
                refusals.emplace_back(row.id, *reason);
            } else {
                sendable.items.push_back(std::move(row.item));
            }
        }
        if (!refusals.empty()) {
            sqlite::Transaction transaction(*db);
            const Microseconds now = _clock.now();
            for (const auto& [id, reason] : refusals) {
                markRefused(*db, id, reason, now);
                qCWarning(lcOffline).noquote()
                    << "queued document" << id << "cannot be sent:" << reason;
            }
            transaction.commit();
            sendable.refused = int(refusals.size());
        }
        return sendable;
    });
}

// Returns 0 without touching storage for an empty list. Only rows still pending move, so a client
// UUID that is already refused, removed or was never queued adds 0.
int OfflineQueue::refuse(const QString& accountUrl, const std::vector<Refusal>& refusals) {
    if (refusals.empty()) return 0;
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        const std::string account = toStd(normalizedAccountUrl(accountUrl));
        const Microseconds now = _clock.now();
        int moved = 0;
        sqlite::Transaction transaction(*db);
        sqlite::Statement update(db->handle(),
                                 "UPDATE offline_documents SET state = ?3, reason = ?4,"
                                 " refused_at = ?5"
                                 " WHERE account = ?1 AND client_uuid = ?2 AND state = ?6");
        for (const Refusal& refusal : refusals) {
            update.reset();
            update.bind(1, account).bind(2, toStd(refusal.clientUuid)).bind(3, kRefused);
            update.bind(4, toStd(refusal.reason)).bind(5, micros(now)).bind(6, kPending);
            update.run();
            moved += changes(*db);
        }
        transaction.commit();
        return moved;
    });
}

// Lists refused and set-aside rows together in id order. A body that no longer reads as an object
// leaves the item's payload default, and refusedAt falls back to the epoch when refused_at is
// NULL.
std::vector<RefusedDocument> OfflineQueue::refused(const QString& accountUrl) {
    return guarded(kReadFailure, [&] {
        const auto db = ready();
        sqlite::Statement select(db->handle(),
                                 "SELECT id, type, client_uuid, payload, created_at, reason,"
                                 " refused_at, set_aside_reason, set_aside_at"
                                 " FROM offline_documents"
                                 " WHERE account = ?1 AND state IN (?2, ?3) ORDER BY id");
        select.bind(1, toStd(normalizedAccountUrl(accountUrl)))
            .bind(2, kRefused)
            .bind(3, kSetAside);
        std::vector<RefusedDocument> documents;
        while (select.step()) {
            RefusedDocument document;
            document.id = select.integer(0);
            document.item.type = QString::fromStdString(select.text(1));
            document.item.clientUuid = QString::fromStdString(select.text(2));
            if (const auto body = readBody(select.text(3))) document.item.payload = *body;
            document.item.createdAt = fromMicros(select.integer(4));
            document.total = documentTotal(document.item.payload);
            document.reason = QString::fromStdString(select.text(5));
            document.refusedAt = fromMicros(select.optionalInteger(6).value_or(0));
            if (const auto reason = select.optionalText(7))
                document.setAsideReason = QString::fromStdString(*reason);
            if (const auto at = select.optionalInteger(8)) document.setAsideAt = fromMicros(*at);
            documents.push_back(std::move(document));
        }
        return documents;
    });
}

// Clears every refusal and set-aside field but keeps the id, so the document returns to its
// original place in pendingRows' id order. A pending row, another account's row or an unknown id
// changes nothing and gives false.
bool OfflineQueue::retry(const QString& accountUrl, std::int64_t id) {
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        sqlite::Statement update(db->handle(),
                                 "UPDATE offline_documents SET state = ?3, reason = NULL,"
                                 " refused_at = NULL, set_aside_reason = NULL, set_aside_at = NULL"
                                 " WHERE account = ?1 AND id = ?2 AND state IN (?4, ?5)");
        update.bind(1, toStd(normalizedAccountUrl(accountUrl))).bind(2, id).bind(3, kPending);
        update.bind(4, kRefused).bind(5, kSetAside);
        update.run();
        return changes(*db) > 0;
    });
}

// A blank reason is rejected before storage is touched. A row already set aside may be set aside
// again, which replaces its reason and time, while the server's reason and refused_at stay.
bool OfflineQueue::setAside(const QString& accountUrl, std::int64_t id, const QString& reason) {
    const QString trimmed = reason.trimmed();
    if (trimmed.isEmpty()) return false;
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        sqlite::Statement update(db->handle(),
                                 "UPDATE offline_documents SET state = ?3, set_aside_reason = ?4,"
                                 " set_aside_at = ?5"
                                 " WHERE account = ?1 AND id = ?2 AND state IN (?6, ?3)");
        update.bind(1, toStd(normalizedAccountUrl(accountUrl))).bind(2, id).bind(3, kSetAside);
        update.bind(4, toStd(trimmed)).bind(5, micros(_clock.now())).bind(6, kRefused);
        update.run();
        return changes(*db) > 0;
    });
}

// Reads counts from the counts table with documents > 0, because the triggers leave zero rows
// behind rather than deleting them. std::map orders the result by account text. E-mails are read
// per account from rows in any state, distinct and sorted.
std::vector<QueuedElsewhere> OfflineQueue::queuedElsewhere(const QString& accountUrl) {
    return guarded(kReadFailure, [&] {
        const auto db = ready();
        std::map<std::string, QueueCounts> accounts;
        {
            sqlite::Statement select(db->handle(),
                                     "SELECT account, state, documents FROM offline_document_counts"
                                     " WHERE account <> ?1 AND documents > 0");
            select.bind(1, toStd(normalizedAccountUrl(accountUrl)));
            while (select.step()) {
                // operator[] creates a zeroed QueueCounts on an account's first row, so states
                // with no row for it stay 0.
                QueueCounts& counts = accounts[select.text(0)];
                const int documents = int(select.integer(2));
                if (select.integer(1) == kPending) counts.pending = documents;
                if (select.integer(1) == kRefused) counts.refused = documents;
                if (select.integer(1) == kSetAside) counts.setAside = documents;
            }
        }
        std::vector<QueuedElsewhere> result;
        sqlite::Statement emails(db->handle(),
                                 "SELECT DISTINCT user_email FROM offline_documents"
                                 " WHERE account = ?1 AND user_email IS NOT NULL"
                                 " ORDER BY user_email");
        for (const auto& [account, counts] : accounts) {
            QueuedElsewhere elsewhere;
            elsewhere.accountUrl = QString::fromStdString(account);
            elsewhere.counts = counts;
            emails.reset();
            emails.bind(1, account);
            while (emails.step())
                elsewhere.userEmails.push_back(QString::fromStdString(emails.text(0)));
            result.push_back(std::move(elsewhere));
        }
        return result;
    });
}

// Both URLs are normalised before they are compared, so two spellings of one address move nothing
// and touch no storage.
int OfflineQueue::moveToAccount(const QString& fromAccountUrl, const QString& toAccountUrl) {
    const std::string from = toStd(normalizedAccountUrl(fromAccountUrl));
    const std::string to = toStd(normalizedAccountUrl(toAccountUrl));
    if (from == to) return 0;
    return guarded(kWriteFailure, [&] {
        const auto db = ready();
        sqlite::Transaction transaction(*db);
        // OR IGNORE leaves in place each row whose client UUID the target already holds; rows with
        // a NULL client UUID never conflict and always move. Ids are kept, so the merged queue
        // follows the original queuing order, and the update trigger moves the counts. Example:
        // from holds A and B and to holds B, so A moves, 1 is returned, and the erase below drops
        // from's B.
        sqlite::Statement update(
            db->handle(), "UPDATE OR IGNORE offline_documents SET account = ?2 WHERE account = ?1");
        update.bind(1, from).bind(2, to);
        update.run();
        const int moved = changes(*db);
        // What stayed behind has a client UUID the target already holds: the same document.
        sqlite::Statement erase(db->handle(), "DELETE FROM offline_documents WHERE account = ?1");
        erase.bind(1, from);
        erase.run();
        if (const int duplicates = changes(*db); duplicates > 0)
            qCInfo(lcOffline) << "documents already held by the target address:" << duplicates;
        transaction.commit();
        qCInfo(lcOffline) << "documents moved from another address of the account:" << moved;
        return moved;
    });
}

}  // namespace tarvo
