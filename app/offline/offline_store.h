#pragma once

// OfflineStore: per account, the catalogue snapshot of the last complete load, the queue of
// documents made without a connection, and the time the account was last seen online. Offline
// work is allowed for 48 hours after that time.
//
// The snapshot of a large catalogue is tens of megabytes of JSON: it is serialised, written,
// read back and parsed on a worker thread so the counter never freezes. The queue is a table of
// one row per document (OfflineQueue), so queuing and counting cost the same with ten documents
// waiting as with ten thousand, and a crash lands before or after a change, never in it.
//
// Everything is filed under the account's normalised URL (normalizedAccountUrl): two spellings
// of one address share their snapshot, queue and window. A snapshot or window time stored under
// the address exactly as given by an earlier version is still read.

#include "backend/catalogue_records.h"
#include "backend/offline_records.h"
#include "core/date_time.h"
#include "offline/offline_log.h"
#include "offline/offline_queue.h"
#include "offline/offline_snapshot.h"

#include <qcoro/qcorotask.h>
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

// A stored snapshot whose text cannot be read. It is raised rather than treated as "nothing
// stored". (A failure of the storage itself is LocalStorageError.)
class OfflineStoreError : public std::runtime_error {
public:
    explicit OfflineStoreError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// How long after the account was last seen online offline work stays allowed.
inline constexpr std::chrono::microseconds kOfflineWindow = std::chrono::hours(48);
// Renewals of the window closer together than this write nothing.
inline constexpr std::chrono::microseconds kOnlineRenewalStep = std::chrono::minutes(1);

class OfflineStore {
public:
    OfflineStore(KeyValueStore& preferences, const Clock& clock);
    ~OfflineStore();
    OfflineStore(const OfflineStore&) = delete;
    OfflineStore& operator=(const OfflineStore&) = delete;

    // "tarvopos_restaurante_offline_" + URL-safe Base64 (with padding) of the account URL's
    // UTF-8 bytes + "_" + suffix. The store passes the normalised URL.
    static QString key(const QString& accountUrl, const QString& suffix);

    // Writes the snapshot and then renews the last-online time. The object is built and written
    // on a worker thread; when a newer save of the same store starts before an older one has
    // written, the older one is skipped. A failing write raises LocalStorageError.
    QCoro::Task<> saveSnapshot(QString accountUrl, std::vector<Category> categories,
                               std::vector<Product> products, SystemSettings settings,
                               SalesSummary summary, std::vector<Product> topSelling,
                               VoucherSettings voucherSettings, std::vector<Warehouse> warehouses);
    // None when nothing (or a JSON value other than an object) is stored; OfflineStoreError
    // when the stored text is not JSON; JsonShapeError when a part has the wrong kind.
    QCoro::Task<std::optional<OfflineSnapshot>> loadSnapshot(QString accountUrl);

    // The queue in the order the documents were made. Storage failures raise LocalStorageError.
    QCoro::Task<std::vector<PendingOfflineItem>> loadPending(QString accountUrl);
    QCoro::Task<> savePending(QString accountUrl, std::vector<PendingOfflineItem> items);
    // Appends one document (one INSERT); when it returns the document is on disk. The user's
    // e-mail, when given, is kept with it (see OfflineQueue::queuedElsewhere).
    QCoro::Task<> enqueue(QString accountUrl, PendingOfflineItem item,
                          QString userEmail = QString());

    QCoro::Task<std::optional<Microseconds>> lastOnlineAt(QString accountUrl);
    // At most 48 hours (to the microsecond) since the account was last seen online; a time in
    // the future (a clock set back) is allowed; never seen is not.
    QCoro::Task<bool> offlineAllowed(QString accountUrl);

    // The account was just seen online (any successful authenticated reply): the 48-hour window
    // starts again now. Cheap enough to call after every reply: within a minute of the last
    // renewal by this store nothing is written. Never fails: a storage failure is logged and the
    // next call tries again. True when the time was written.
    bool renewLastOnline(const QString& accountUrl);

    // The queue itself: counts, refused documents, other addresses of the account.
    OfflineQueue& queue();

    // The synchronous forms (the UI thread reads and writes the queue directly).
    std::vector<PendingOfflineItem> readPending(const QString& accountUrl) const;
    void writePending(const QString& accountUrl, const std::vector<PendingOfflineItem>& items);
    // Appends one document and returns the number of pending documents with it.
    int appendPending(const QString& accountUrl, const PendingOfflineItem& item,
                      const QString& userEmail = QString());
    int pendingCount(const QString& accountUrl) const;
    // Removes the documents with these client UUIDs (documents queued meanwhile stay).
    using Removal = OfflineQueue::Removal;
    Removal removePending(const QString& accountUrl, const QSet<QString>& clientUuids);
    std::optional<Microseconds> readLastOnlineAt(const QString& accountUrl) const;
    bool isOfflineAllowed(const QString& accountUrl) const;

    struct Core;

private:
    std::shared_ptr<Core> _core;
};

}  // namespace tarvo
