/*
 * Keeps preferences in an in-memory hash that a test can make fail: reads and writes through one
 * switch, writes after a countdown, and the side tables as a full disk. Each write checks before
 * it changes the hash, and apply puts the earlier values back when any change throws.
 */
#include "support/memory_key_value_store.h"

#include <sqlite3.h>

namespace tarvo::testing {

void MemoryKeyValueStore::checkFailing() const {
    if (_failing) throw PreferencesError(QStringLiteral("preferences store unavailable"));
}

std::optional<QString> MemoryKeyValueStore::value(const QString& key) const {
    checkFailing();
    const auto it = _values.constFind(key);
    if (it == _values.constEnd()) return std::nullopt;
    return *it;
}

// With failAfterWrites(2) the counter goes 2, 1, 0: the first two writes pass, and the third and
// every later one throw, since the counter stays at zero. Without a count there is no limit.
void MemoryKeyValueStore::checkWrite() {
    checkFailing();
    if (!_writesBeforeFailure) return;
    if (*_writesBeforeFailure == 0) throw PreferencesError(QStringLiteral("disk full"));
    --*_writesBeforeFailure;
}

void MemoryKeyValueStore::setValue(const QString& key, const QString& value) {
    checkWrite();
    _values.insert(key, value);
}

void MemoryKeyValueStore::remove(const QString& key) {
    checkWrite();
    _values.remove(key);
}

// An empty list changes nothing and raises nothing, even when failing is set. Each change counts
// against the write limit, and the count is not restored when the copy is.
void MemoryKeyValueStore::apply(const std::vector<KeyValueChange>& changes) {
    // Work on a copy and swap it in at the end, as a transaction would.
    QHash<QString, QString> before = _values;
    try {
        for (const KeyValueChange& change : changes) {
            if (change.value) {
                setValue(change.key, *change.value);
            } else {
                remove(change.key);
            }
        }
    } catch (...) {
        _values = std::move(before);
        throw;
    }
}

std::shared_ptr<sqlite::Database> MemoryKeyValueStore::tables() {
    if (_tablesFull) {
        throw LocalStorageError::fromSqlite(SQLITE_FULL, QStringLiteral("No se pudo guardar"),
                                            QStringLiteral("database or disk is full"));
    }
    return KeyValueStore::tables();
}

std::vector<QString> MemoryKeyValueStore::keysStartingWith(const QString& prefix) const {
    checkFailing();
    std::vector<QString> keys;
    for (auto it = _values.constBegin(); it != _values.constEnd(); ++it) {
        if (it.key().startsWith(prefix)) keys.push_back(it.key());
    }
    return keys;
}

}  // namespace tarvo::testing
