#pragma once

#include "platform/key_value_store.h"

#include <QHash>

namespace tarvo::testing {

// An in-memory preferences store for tests that do not exercise the SQLite file itself.
class MemoryKeyValueStore : public KeyValueStore {
public:
    std::optional<QString> value(const QString& key) const override;
    void setValue(const QString& key, const QString& value) override;
    void remove(const QString& key) override;
    void apply(const std::vector<KeyValueChange>& changes) override;
    std::vector<QString> keysStartingWith(const QString& prefix) const override;

    // When set, every read and write fails with PreferencesError.
    void setFailing(bool failing) { _failing = failing; }
    // When set, the write after this many more succeeds fails (a disk that fills mid-way).
    void failAfterWrites(int writes) { _writesBeforeFailure = writes; }
    // When set, the tables beside the values (the offline queue's) fail as on a full disk.
    void setTablesFull(bool full) { _tablesFull = full; }
    std::shared_ptr<sqlite::Database> tables() override;
    const QHash<QString, QString>& values() const { return _values; }

private:
    void checkFailing() const;
    void checkWrite();

    QHash<QString, QString> _values;
    bool _failing = false;
    bool _tablesFull = false;
    std::optional<int> _writesBeforeFailure;
};

}  // namespace tarvo::testing
