#pragma once

// OfflineStore: per account, the catalogue snapshot of the last complete load, the queue of
// documents made without a connection, and the time of the last complete online load, all in
// the per-user preferences store. Offline work is allowed for 48 hours after that load.
//
// The snapshot of a large catalogue is tens of megabytes of JSON: it is serialised, written,
// read back and parsed on a worker thread so the counter never freezes. The queue is small and
// each change replaces the whole stored list in one write, so a reader never sees half a queue.
// Every change of the queue (a document added, confirmed documents removed) reads the stored
// list and writes the new one in one transaction of the preferences store: a crash lands before
// or after the change, never in it, and no other writer's change is lost in between.

#include "backend/catalogue_records.h"
#include "backend/offline_records.h"
#include "core/date_time.h"
#include "offline/offline_snapshot.h"

#include <qcoro/qcorotask.h>
#include <QLoggingCategory>
#include <QSet>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

namespace tarvo {

class Clock;
class KeyValueStore;

Q_DECLARE_LOGGING_CATEGORY(lcOffline)

// A stored snapshot or queue whose text cannot be read. It is raised rather than treated as
// "nothing stored", so queued sales are never silently dropped.
class OfflineStoreError : public std::runtime_error {
public:
    explicit OfflineStoreError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// How long after the last complete online load offline work stays allowed.
inline constexpr std::chrono::microseconds kOfflineWindow = std::chrono::hours(48);

class OfflineStore {
public:
    OfflineStore(KeyValueStore& preferences, const Clock& clock);
    ~OfflineStore();
    OfflineStore(const OfflineStore&) = delete;
    OfflineStore& operator=(const OfflineStore&) = delete;

    // "tarvopos_restaurante_offline_" + URL-safe Base64 (with padding) of the account URL's
    // UTF-8 bytes + "_" + suffix.
    static QString key(const QString& accountUrl, const QString& suffix);

    // Writes the snapshot and then renews the last-online time. The object is built and written
    // on a worker thread; when a newer save of the same store starts before an older one has
    // written, the older one is skipped.
    QCoro::Task<> saveSnapshot(QString accountUrl, std::vector<Category> categories,
                               std::vector<Product> products, SystemSettings settings,
                               SalesSummary summary, std::vector<Product> topSelling,
                               VoucherSettings voucherSettings, std::vector<Warehouse> warehouses);
    // None when nothing (or a JSON value other than an object) is stored; OfflineStoreError
    // when the stored text is not JSON; JsonShapeError when a part has the wrong kind.
    QCoro::Task<std::optional<OfflineSnapshot>> loadSnapshot(QString accountUrl);

    // The queue in the order the documents were made; OfflineStoreError for unreadable text.
    QCoro::Task<std::vector<PendingOfflineItem>> loadPending(QString accountUrl);
    QCoro::Task<> savePending(QString accountUrl, std::vector<PendingOfflineItem> items);
    // Appends one document. Read, append and write run without a suspension in between, in one
    // transaction, so no other change of the queue can slip in and be lost. When it returns the
    // document is on disk.
    QCoro::Task<> enqueue(QString accountUrl, PendingOfflineItem item);

    QCoro::Task<std::optional<Microseconds>> lastOnlineAt(QString accountUrl);
    // At most 48 hours (to the microsecond) since the last complete load; a time in the future
    // (a clock set back) is allowed; never loaded is not.
    QCoro::Task<bool> offlineAllowed(QString accountUrl);

    // The synchronous forms (the queue is small; the UI thread reads and writes it directly).
    std::vector<PendingOfflineItem> readPending(const QString& accountUrl) const;
    void writePending(const QString& accountUrl, const std::vector<PendingOfflineItem>& items);
    // Appends one document and returns the length of the queue with it.
    int appendPending(const QString& accountUrl, const PendingOfflineItem& item);
    // Removes the documents with these client UUIDs from the queue as stored now (documents
    // queued meanwhile stay).
    struct Removal {
        int removed = 0;
        int left = 0;
    };
    Removal removePending(const QString& accountUrl, const QSet<QString>& clientUuids);
    std::optional<Microseconds> readLastOnlineAt(const QString& accountUrl) const;
    bool isOfflineAllowed(const QString& accountUrl) const;

    struct Core;

private:
    std::shared_ptr<Core> _core;
};

}  // namespace tarvo
