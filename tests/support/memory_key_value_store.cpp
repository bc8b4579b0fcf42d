#include "support/memory_key_value_store.h"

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

void MemoryKeyValueStore::setValue(const QString& key, const QString& value) {
    checkFailing();
    _values.insert(key, value);
}

void MemoryKeyValueStore::remove(const QString& key) {
    checkFailing();
    _values.remove(key);
}

}  // namespace tarvo::testing
