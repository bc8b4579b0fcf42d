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

    // When set, every read and write fails with PreferencesError.
    void setFailing(bool failing) { _failing = failing; }
    const QHash<QString, QString>& values() const { return _values; }

private:
    void checkFailing() const;

    QHash<QString, QString> _values;
    bool _failing = false;
};

}  // namespace tarvo::testing
