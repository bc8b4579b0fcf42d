#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

namespace tarvo {

// A failing read or write of the preferences store.
class PreferencesError : public std::runtime_error {
public:
    explicit PreferencesError(const QString& message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    QString message() const { return _message; }

private:
    QString _message;
};

// Text values by key, per OS user. Calls are synchronous so that a read-modify-write never
// interleaves with other work on the UI thread. Failures raise PreferencesError.
class KeyValueStore {
public:
    virtual ~KeyValueStore() = default;
    virtual std::optional<QString> value(const QString& key) const = 0;
    virtual void setValue(const QString& key, const QString& value) = 0;
    virtual void remove(const QString& key) = 0;
};

}  // namespace tarvo
