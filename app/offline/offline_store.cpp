/*
 * Keeps per-account offline state in a key-value store: the catalogue snapshot and the last-online
 * time, plus the pending-document queue through OfflineQueue. All state sits in a shared Core, and
 * each coroutine copies the shared pointer so that state survives the store across an await.
 * Snapshots are serialised and parsed on the global thread pool. When the preferences are a SQLite
 * file, the worker also reads or writes through its own PreferencesStore connection; otherwise the
 * UI thread does the storage access. A save counter lets a newer save make an older one skip its
 * write and its follow-up, and keys use the normalised URL with a fallback read under the URL as
 * given.
 */
#include "offline/offline_store.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/preferences_store.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <atomic>
#include <exception>
#include <map>
#include <mutex>

namespace tarvo {

Q_LOGGING_CATEGORY(lcOffline, "tarvo.offline")

namespace {

const QString kSnapshot = QStringLiteral("snapshot");
const QString kLastOnlineAt = QStringLiteral("last_online_at");

QString unreadableSnapshotMessage() {
    return QStringLiteral("No se pudo leer el catalogo guardado para trabajar sin conexion.");
}

// The third argument turns off parse exceptions, so malformed text comes back as a discarded value
// and is raised as OfflineStoreError carrying the caller's message.
Json parseStored(const QString& text, const QString& failure) {
    Json json = Json::parse(text.toStdString(), nullptr, false);
    if (json.is_discarded()) throw OfflineStoreError(failure);
    return json;
}

template <typename List>
Json jsonList(const List& records) {
    Json list = Json::array();
    for (const auto& record : records) list.push_back(record.toJson());
    return list;
}

// What a worker hands back to the UI thread: a value or the failure to raise there.
template <typename T>
struct WorkerResult {
    // The workers below set exactly one of value and error.
    std::optional<T> value;
    std::exception_ptr error;

    // Rethrows a worker's exception on the thread that awaits the future, so callers get the same
    // exception types as from a synchronous call.
    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Runs work on the global thread pool; the future carries its result back.
template <typename F>
auto runOnWorker(F work) -> QFuture<decltype(work())> {
    using Result = decltype(work());
    // Shared so the pool task keeps the promise alive after this function returns the future.
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        // Each work lambda here catches everything and returns it inside a WorkerResult, so the
        // promise always gets a result and finishes.
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

}  // namespace

// Held by shared_ptr so coroutines suspended on a worker can keep it alive after the OfflineStore
// itself is destroyed.
struct OfflineStore::Core {
    Core(KeyValueStore& preferences, const Clock& clock)
        : preferences(&preferences), clock(&clock), queue(preferences, clock) {}

    KeyValueStore* preferences;
    const Clock* clock;
    OfflineQueue queue;
    // The last window renewal this store wrote, per normalised account.
    std::map<QString, Microseconds> renewedAt;
    // Set when the preferences live in a SQLite file: the worker then opens its own connection
    // to it (WAL lets it write while the UI thread reads other keys).
    std::optional<QString> filePath;
    // Makes the generation check and the worker's write one step, so two workers cannot interleave
    // them.
    std::mutex snapshotWrite;
    // Counts saves started; a save whose number is no longer the latest skips both its write and
    // its follow-up.
    std::atomic<quint64> latestSave{0};
};

OfflineStore::OfflineStore(KeyValueStore& preferences, const Clock& clock)
    : _core(std::make_shared<Core>(preferences, clock)) {
    // Only a PreferencesStore gives a file path; for any other KeyValueStore, the snapshot text is
    // read and written through the given store on the UI thread.
    if (const auto* file = dynamic_cast<const PreferencesStore*>(&preferences))
        _core->filePath = file->filePath();
}

OfflineStore::~OfflineStore() = default;

QString OfflineStore::key(const QString& accountUrl, const QString& suffix) {
    // Padding is kept: for the account URL "ab" the encoding is "YWI=", giving
    // "tarvopos_restaurante_offline_YWI=_snapshot".
    const QByteArray encoded = accountUrl.toUtf8().toBase64(QByteArray::Base64UrlEncoding);
    return QStringLiteral("tarvopos_restaurante_offline_") + QString::fromLatin1(encoded) +
           QLatin1Char('_') + suffix;
}

QCoro::Task<> OfflineStore::saveSnapshot(QString accountUrl, std::vector<Category> categories,
                                         std::vector<Product> products, SystemSettings settings,
                                         SalesSummary summary, std::vector<Product> topSelling,
                                         VoucherSettings voucherSettings,
                                         std::vector<Warehouse> warehouses) {
    const std::shared_ptr<Core> core = _core;  // keeps the store's state alive past the await
    // Taken before any await, so the order in which saves start, not the order in which they
    // finish, decides which one wins.
    const quint64 generation = ++core->latestSave;
    const QString account = normalizedAccountUrl(accountUrl);
    const QString snapshotKey = key(account, kSnapshot);
    // saved_at is the time the save started, not the time it reached storage.
    const QString savedAt = isoLocalText(core->clock->now());
    const std::optional<QString> filePath = core->filePath;

    // Moves the large lists into the lambda, so the worker owns all its inputs and the caller's
    // vectors are not shared across threads.
    auto work = [=, categories = std::move(categories), products = std::move(products),
                 topSelling = std::move(topSelling), warehouses = std::move(warehouses)]() {
        WorkerResult<QString> result;
        try {
            Json snapshot = Json::object();
            snapshot["saved_at"] = toStd(savedAt);
            snapshot["settings"] = settings.toJson();
            snapshot["categories"] = jsonList(categories);
            snapshot["products"] = jsonList(products);
            snapshot["top_selling"] = jsonList(topSelling);
            snapshot["warehouses"] = jsonList(warehouses);
            snapshot["voucher"] = voucherSettings.toJson();
            snapshot["summary"] = summary.toJson();
            QString text = QString::fromStdString(snapshot.dump());
            // With a file, the worker writes itself and returns an empty string; without one, it
            // returns the text for the UI thread to write.
            if (filePath) {
                std::lock_guard lock(core->snapshotWrite);
                // A save started after this one and before this check leaves this write out; a
                // save started after the write overwrites it later.
                if (generation == core->latestSave.load()) {
                    PreferencesStore connection(*filePath);
                    connection.setValue(snapshotKey, text);
                }
                text.clear();
            }
            result.value = std::move(text);
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    WorkerResult<QString> outcome = co_await runOnWorker(std::move(work));
    QString text = outcome.take();
    // A superseded save leaves the last-online time and the renewal map to the newer save.
    if (generation != core->latestSave.load()) co_return;  // a newer snapshot is on its way
    if (!filePath) core->preferences->setValue(snapshotKey, text);
    const Microseconds now = core->clock->now();
    // Reached only when the snapshot write succeeded, since a failed write is rethrown by take
    // above.
    core->preferences->setValue(key(account, kLastOnlineAt), isoLocalText(now));
    // Recorded so renewLastOnline writes nothing within a minute of this save.
    core->renewedAt[account] = now;
    // What an earlier version kept under the address exactly as given is superseded now.
    if (key(accountUrl, kSnapshot) != snapshotKey) {
        try {
            core->preferences->apply({{key(accountUrl, kSnapshot), std::nullopt},
                                      {key(accountUrl, kLastOnlineAt), std::nullopt}});
        } catch (const std::exception& error) {
            qCWarning(lcOffline) << "earlier snapshot not removed:" << error.what();
        }
    }
}

QCoro::Task<std::optional<OfflineSnapshot>> OfflineStore::loadSnapshot(QString accountUrl) {
    const std::shared_ptr<Core> core = _core;
    const QString snapshotKey = key(normalizedAccountUrl(accountUrl), kSnapshot);
    // Where an earlier version wrote it: under the address exactly as given.
    const QString earlierKey = key(accountUrl, kSnapshot);
    const std::optional<QString> filePath = core->filePath;
    // Without a file the text is read here; with one, the worker reads it through its own
    // connection so neither the read nor the parse holds up the counter.
    std::optional<QString> stored;
    if (!filePath) {
        stored = core->preferences->value(snapshotKey);
        // The raw-address key is tried only when nothing is stored under the normalised key and
        // the two keys differ.
        if (!stored && earlierKey != snapshotKey) stored = core->preferences->value(earlierKey);
    }

    // Captures copies only, so the worker touches no part of the store's Core.
    auto work = [filePath, snapshotKey, earlierKey, stored]() {
        WorkerResult<std::optional<OfflineSnapshot>> result;
        try {
            std::optional<QString> text = stored;
            if (filePath) {
                PreferencesStore connection(*filePath);
                text = connection.value(snapshotKey);
                if (!text && earlierKey != snapshotKey) text = connection.value(earlierKey);
            }
            // Absent and empty text both mean no snapshot. The outer optional is still set, so
            // take returns a value.
            if (!text || text->isEmpty()) {
                result.value.emplace(std::nullopt);
                return result;
            }
            // Text that is not JSON raises OfflineStoreError, while valid JSON that is not an
            // object, such as an array, reads as no snapshot.
            const Json json = parseStored(*text, unreadableSnapshotMessage());
            if (!json.is_object()) {
                result.value.emplace(std::nullopt);
            } else {
                // A JsonShapeError from here is caught below and rethrown on the awaiting thread.
                result.value.emplace(OfflineSnapshot::fromJson(json));
            }
        } catch (...) {
            result.error = std::current_exception();
        }
        return result;
    };
    auto outcome = co_await runOnWorker(std::move(work));
    co_return outcome.take();
}

OfflineQueue& OfflineStore::queue() {
    return _core->queue;
}

std::vector<PendingOfflineItem> OfflineStore::readPending(const QString& accountUrl) const {
    return _core->queue.pending(accountUrl);
}

void OfflineStore::writePending(const QString& accountUrl,
                                const std::vector<PendingOfflineItem>& items) {
    _core->queue.replacePending(accountUrl, items);
}

int OfflineStore::appendPending(const QString& accountUrl, const PendingOfflineItem& item,
                                const QString& userEmail) {
    return _core->queue.enqueue(accountUrl, item, userEmail);
}

int OfflineStore::pendingCount(const QString& accountUrl) const {
    return _core->queue.pendingCount(accountUrl);
}

OfflineStore::Removal OfflineStore::removePending(const QString& accountUrl,
                                                  const QSet<QString>& clientUuids) {
    return _core->queue.remove(accountUrl, clientUuids);
}

QCoro::Task<std::vector<PendingOfflineItem>> OfflineStore::loadPending(QString accountUrl) {
    // There is no await, so the queue work runs on the calling thread before the task is returned.
    co_return readPending(accountUrl);
}

QCoro::Task<> OfflineStore::savePending(QString accountUrl, std::vector<PendingOfflineItem> items) {
    writePending(accountUrl, items);
    co_return;
}

QCoro::Task<> OfflineStore::enqueue(QString accountUrl, PendingOfflineItem item,
                                    QString userEmail) {
    const int count = appendPending(accountUrl, item, userEmail);
    // The count includes the document just queued.
    qCInfo(lcOffline) << "document queued offline; pending:" << count;
    co_return;
}

std::optional<Microseconds> OfflineStore::readLastOnlineAt(const QString& accountUrl) const {
    const QString current = key(normalizedAccountUrl(accountUrl), kLastOnlineAt);
    std::optional<QString> text = _core->preferences->value(current);
    if (const QString earlier = key(accountUrl, kLastOnlineAt); !text && earlier != current)
        text = _core->preferences->value(earlier);
    // An empty stored text counts as never seen online.
    if (!text || text->isEmpty()) return std::nullopt;
    return parseIsoMicroseconds(*text);
}

bool OfflineStore::renewLastOnline(const QString& accountUrl) {
    const QString account = normalizedAccountUrl(accountUrl);
    const Microseconds now = _core->clock->now();
    // For example, with a renewal at 10:00:00, a call at 10:00:40 writes nothing, while one at
    // 10:01:00 equals the step and writes. A time earlier than the recorded one fails the now >=
    // check and writes.
    const auto renewed = _core->renewedAt.find(account);
    // A clock set back since the last renewal writes at once.
    if (renewed != _core->renewedAt.end() && now >= renewed->second &&
        now - renewed->second < kOnlineRenewalStep)
        return false;
    try {
        // On failure renewedAt is left unchanged, so the next call tries the write again.
        _core->preferences->setValue(key(account, kLastOnlineAt), isoLocalText(now));
    } catch (const std::exception& error) {
        qCWarning(lcOffline) << "last online time not renewed:" << error.what();
        return false;
    }
    _core->renewedAt[account] = now;
    return true;
}

bool OfflineStore::isOfflineAllowed(const QString& accountUrl) const {
    const std::optional<Microseconds> last = readLastOnlineAt(accountUrl);
    if (!last) return false;
    // A difference of exactly 48 hours is still allowed, and a last time in the future gives a
    // negative difference, which is also allowed.
    return _core->clock->now() - *last <= kOfflineWindow;
}

QCoro::Task<std::optional<Microseconds>> OfflineStore::lastOnlineAt(QString accountUrl) {
    co_return readLastOnlineAt(accountUrl);
}

QCoro::Task<bool> OfflineStore::offlineAllowed(QString accountUrl) {
    co_return isOfflineAllowed(accountUrl);
}

}  // namespace tarvo
