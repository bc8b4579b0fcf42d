#pragma once

#include "core/error.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace tarvo {

// A failing read or write of the preferences store.
class PreferencesError : public Error {
public:
    using Error::Error;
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
    virtual ~KeyValueStore() = default;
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
};

}  // namespace tarvo
