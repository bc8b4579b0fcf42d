#pragma once

#include "core/error.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

namespace sqlite {
class Database;
}

// A failing read or write of the preferences store.
class PreferencesError : public Error {
public:
    using Error::Error;
};

// The local storage itself failed: the disk is full, another program held the file's lock past
// the wait, or the file cannot be opened, read or written. Its message says which, in Spanish, so
// it is never shown as a lost connection.
class LocalStorageError : public PreferencesError {
public:
    enum class Cause { diskFull, busy, other };

    LocalStorageError(Cause cause, QString message);

    // From a SQLite result code (extended or primary): a full disk and a busy or locked file get
    // their own messages; anything else is "what (detail)".
    static LocalStorageError fromSqlite(int code, const QString& what, const QString& detail);

    Cause cause() const { return _cause; }

private:
    Cause _cause;
};

// One change of a batch: the key takes the value, or is removed when the value is none.
struct KeyValueChange {
    QString key;
    std::optional<QString> value;
};

// Text values by key, per OS user. Calls are synchronous so that a read-modify-write never
// interleaves with other work on the UI thread. Failures raise PreferencesError.
class KeyValueStore {
public:
    KeyValueStore();
    virtual ~KeyValueStore();
    KeyValueStore(KeyValueStore&&) noexcept;
    KeyValueStore& operator=(KeyValueStore&&) noexcept;

    virtual std::optional<QString> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
    // All the changes, in order, or none of them: values that belong together (the four keys of
    // a session) are never left half written by a failure.
    virtual void apply(const std::vector<KeyValueChange>& changes) = 0;

    // Computes a key's new value from its current one (none: remove it) and writes it, with
    // nothing in between: no other writer, in this process or another one sharing the file,
    // can change the key between the read and the write, so no change of theirs is lost.
    // This base form suits stores that only one thread of one process uses.
    // Makes sure that values replaced or removed so far are gone from the storage itself, not
    // only unreachable (a secret moved elsewhere must leave no copy behind). No-op by default.
    virtual void forgetReplacedValues() {}

    using ValueChange = std::function<std::optional<QString>(const std::optional<QString>&)>;
    virtual void update(const QString& key, const ValueChange& change) {
        const std::optional<QString> next = change(value(key));
        if (next) {
            setValue(key, *next);
        } else {
            remove(key);
        }
    }

    // The keys that begin with prefix, in no particular order. A store that cannot list its keys
    // answers none.
    virtual std::vector<QString> keysStartingWith(const QString& prefix) const;

    // The SQLite connection that keeps tables of rows beside these values (the offline queue's
    // documents). A store kept in a SQLite file answers with the connection its own reads and
    // writes run on, so a transaction begun on it covers them as well. This base form opens a
    // private database in memory on first use, which lives as long as this object (a store moved
    // into this one brings its own along). Raises PreferencesError when it cannot be opened.
    virtual std::shared_ptr<sqlite::Database> tables();

private:
    std::shared_ptr<sqlite::Database> _memoryTables;
};

}  // namespace tarvo
