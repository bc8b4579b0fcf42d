#include "offline/offline_store.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "platform/preferences_store.h"

#include <qcoro/qcorofuture.h>
#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>

namespace tarvo {

Q_LOGGING_CATEGORY(lcOffline, "tarvo.offline")

namespace {

const QString kSnapshot = QStringLiteral("snapshot");
const QString kPending = QStringLiteral("pending");
const QString kLastOnlineAt = QStringLiteral("last_online_at");

QString unreadableSnapshotMessage() {
    return QStringLiteral("No se pudo leer el catalogo guardado para trabajar sin conexion.");
}

QString unreadablePendingMessage() {
    return QStringLiteral("No se pudo leer la cola de documentos pendientes de sincronizar.");
}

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
    std::optional<T> value;
    std::exception_ptr error;

    T take() {
        if (error) std::rethrow_exception(error);
        return std::move(*value);
    }
};

// Runs work on the global thread pool; the future carries its result back.
template <typename F>
auto runOnWorker(F work) -> QFuture<decltype(work())> {
    using Result = decltype(work());
    auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)]() mutable {
        promise->addResult(work());
        promise->finish();
    });
    return future;
}

}  // namespace

struct OfflineStore::Core {
    KeyValueStore* preferences;
    const Clock* clock;
    // Set when the preferences live in a SQLite file: the worker then opens its own connection
    // to it (WAL lets it write while the UI thread reads other keys).
    std::optional<QString> filePath;
    std::mutex snapshotWrite;
    std::atomic<quint64> latestSave{0};
};

OfflineStore::OfflineStore(KeyValueStore& preferences, const Clock& clock)
    : _core(std::make_shared<Core>()) {
    _core->preferences = &preferences;
    _core->clock = &clock;
    if (const auto* file = dynamic_cast<const PreferencesStore*>(&preferences))
        _core->filePath = file->filePath();
}

OfflineStore::~OfflineStore() = default;

QString OfflineStore::key(const QString& accountUrl, const QString& suffix) {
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
    const quint64 generation = ++core->latestSave;
    const QString snapshotKey = key(accountUrl, kSnapshot);
    const QString savedAt = isoLocalText(core->clock->now());
    const std::optional<QString> filePath = core->filePath;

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
            if (filePath) {
                std::lock_guard lock(core->snapshotWrite);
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
    if (generation != core->latestSave.load()) co_return;  // a newer snapshot is on its way
    if (!filePath) core->preferences->setValue(snapshotKey, text);
    core->preferences->setValue(key(accountUrl, kLastOnlineAt), isoLocalText(core->clock->now()));
}

QCoro::Task<std::optional<OfflineSnapshot>> OfflineStore::loadSnapshot(QString accountUrl) {
    const std::shared_ptr<Core> core = _core;
    const QString snapshotKey = key(accountUrl, kSnapshot);
    const std::optional<QString> filePath = core->filePath;
    // Without a file the text is read here; with one, the worker reads it through its own
    // connection so neither the read nor the parse holds up the counter.
    std::optional<QString> stored;
    if (!filePath) stored = core->preferences->value(snapshotKey);

    auto work = [filePath, snapshotKey, stored]() {
        WorkerResult<std::optional<OfflineSnapshot>> result;
        try {
            std::optional<QString> text = stored;
            if (filePath) text = PreferencesStore(*filePath).value(snapshotKey);
            if (!text || text->isEmpty()) {
                result.value.emplace(std::nullopt);
                return result;
            }
            const Json json = parseStored(*text, unreadableSnapshotMessage());
            if (!json.is_object()) {
                result.value.emplace(std::nullopt);
            } else {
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

std::vector<PendingOfflineItem> OfflineStore::readPending(const QString& accountUrl) const {
    const std::optional<QString> text = _core->preferences->value(key(accountUrl, kPending));
    if (!text || text->isEmpty()) return {};
    const Json json = parseStored(*text, unreadablePendingMessage());
    std::vector<PendingOfflineItem> items;
    if (!json.is_array()) return items;
    for (const Json& element : json) {
        if (element.is_object())
            items.push_back(PendingOfflineItem::fromJson(element, *_core->clock));
    }
    return items;
}

void OfflineStore::writePending(const QString& accountUrl,
                                const std::vector<PendingOfflineItem>& items) {
    Json list = Json::array();
    for (const PendingOfflineItem& item : items) list.push_back(item.toJson());
    _core->preferences->setValue(key(accountUrl, kPending), QString::fromStdString(list.dump()));
}

QCoro::Task<std::vector<PendingOfflineItem>> OfflineStore::loadPending(QString accountUrl) {
    co_return readPending(accountUrl);
}

QCoro::Task<> OfflineStore::savePending(QString accountUrl, std::vector<PendingOfflineItem> items) {
    writePending(accountUrl, items);
    co_return;
}

namespace {

// The stored queue as a JSON list, for a change that keeps every element it does not touch.
// Nothing stored, or a value of another kind, reads as the empty queue (as loadPending does).
Json storedQueue(const std::optional<QString>& text) {
    if (!text || text->isEmpty()) return Json::array();
    Json json = parseStored(*text, unreadablePendingMessage());
    return json.is_array() ? json : Json::array();
}

int documentCount(const Json& queue) {
    return int(std::count_if(queue.begin(), queue.end(),
                             [](const Json& element) { return element.is_object(); }));
}

// What a queue's stored text holds, read in one pass without building the documents: whether
// it is JSON at all, whether it is a list, and how many of its elements are objects.
class QueueShape : public nlohmann::json_sax<Json> {
public:
    bool isList() const { return _isList; }
    int documents() const { return _documents; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override {
        if (_depth == 1 && _isList) ++_documents;
        ++_depth;
        return true;
    }
    bool key(string_t&) override { return true; }
    bool end_object() override {
        --_depth;
        return true;
    }
    bool start_array(std::size_t) override {
        if (_depth == 0) _isList = true;
        ++_depth;
        return true;
    }
    bool end_array() override {
        --_depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
        return false;
    }

private:
    int _depth = 0;
    int _documents = 0;
    bool _isList = false;
};

bool isJsonSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

int OfflineStore::appendPending(const QString& accountUrl, const PendingOfflineItem& item) {
    int count = 0;
    const std::string element = item.toJson().dump();
    _core->preferences->update(
        key(accountUrl, kPending), [&](const std::optional<QString>& stored) {
            // The stored list is extended as text: with a thousand documents waiting, parsing
            // and writing them all back as records would cost the cashier many milliseconds.
            std::string text = stored ? stored->toStdString() : std::string();
            QueueShape shape;
            const bool readable =
                text.empty() || Json::sax_parse(text, &shape, Json::input_format_t::json, true);
            if (!readable) throw OfflineStoreError(unreadablePendingMessage());
            if (!shape.isList()) {
                // Nothing stored, or valid JSON of another kind: the queue was empty.
                count = 1;
                return std::optional<QString>(QString::fromStdString("[" + element + "]"));
            }
            while (!text.empty() && isJsonSpace(text.back())) text.pop_back();
            text.pop_back();  // the list's closing bracket
            while (!text.empty() && isJsonSpace(text.back())) text.pop_back();
            if (text.back() != '[') text += ',';
            text += element;
            text += ']';
            count = shape.documents() + 1;
            return std::optional<QString>(QString::fromStdString(text));
        });
    return count;
}

OfflineStore::Removal OfflineStore::removePending(const QString& accountUrl,
                                                  const QSet<QString>& clientUuids) {
    Removal removal;
    _core->preferences->update(
        key(accountUrl, kPending), [&](const std::optional<QString>& stored) {
            const Json queue = storedQueue(stored);
            Json kept = Json::array();
            for (const Json& element : queue) {
                if (element.is_object() &&
                    clientUuids.contains(textOr(element, "client_uuid", QString()))) {
                    ++removal.removed;
                    continue;
                }
                kept.push_back(element);
            }
            removal.left = documentCount(kept);
            return std::optional<QString>(QString::fromStdString(kept.dump()));
        });
    return removal;
}

QCoro::Task<> OfflineStore::enqueue(QString accountUrl, PendingOfflineItem item) {
    const int count = appendPending(accountUrl, item);
    qCInfo(lcOffline) << "document queued offline; pending:" << count;
    co_return;
}

std::optional<Microseconds> OfflineStore::readLastOnlineAt(const QString& accountUrl) const {
    const std::optional<QString> text = _core->preferences->value(key(accountUrl, kLastOnlineAt));
    if (!text || text->isEmpty()) return std::nullopt;
    return parseIsoMicroseconds(*text);
}

bool OfflineStore::isOfflineAllowed(const QString& accountUrl) const {
    const std::optional<Microseconds> last = readLastOnlineAt(accountUrl);
    if (!last) return false;
    return _core->clock->now() - *last <= kOfflineWindow;
}

QCoro::Task<std::optional<Microseconds>> OfflineStore::lastOnlineAt(QString accountUrl) {
    co_return readLastOnlineAt(accountUrl);
}

QCoro::Task<bool> OfflineStore::offlineAllowed(QString accountUrl) {
    co_return isOfflineAllowed(accountUrl);
}

}  // namespace tarvo
