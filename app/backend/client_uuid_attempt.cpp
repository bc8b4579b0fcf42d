/*
 * Decides whether a failed request may still have been recorded by the server, and keeps a money
 * document's client UUID in the preferences store until that is known. UnsettledDocuments wraps
 * the key-value store: it puts an account prefix before each slot name and turns store exceptions
 * into logged warnings. ClientUuidAttempt reads any kept UUID and data when it is constructed,
 * writes them in begin() before the request leaves, and drops them through forget() after a
 * success or a definite refusal. A flow calls begin() or next() before sending, then succeeded()
 * or failed() with the outcome.
 */
#include "backend/client_uuid_attempt.h"

#include "backend/api_exception.h"
#include "backend/backend_log.h"
#include "backend/tarvo_api.h"
#include "core/value_helpers.h"
#include "platform/key_value_store.h"

#include <QByteArray>
#include <QLoggingCategory>

namespace tarvo {

namespace {
const QString kKeyPrefix = QStringLiteral("tarvopos_restaurante_unsettled_");
}  // namespace

bool outcomeUnknown(const ApiException& failure) {
    const std::optional<int> status = failure.statusCode();
    // A reply below 400 that still failed could not be read or said "success": false: the
    // server may hold the document all the same.
    const bool refused = status && *status >= 400 && *status < 500;
    return !refused;
}

bool outcomeUnknown(const std::exception_ptr& failure) {
    // A null exception_ptr carries no failure to weigh, so the attempt ends as it would after a
    // refusal.
    if (!failure) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& exception) {
        return outcomeUnknown(exception);
    } catch (...) {
        // Not the server's answer (an unreadable reply, for example).
        return true;
    }
}

// --- UnsettledDocuments ----------------------------------------------------------------------

UnsettledDocuments::UnsettledDocuments(KeyValueStore& store, const QString& accountUrl,
                                       const QString& userEmail)
    : _store(store) {
    QString account = accountUrl.trimmed();
    try {
        // The normalised address is preferred; when normalizeAccountUrl throws, the trimmed text
        // keeps its place.
        account = TarvoApi::normalizeAccountUrl(accountUrl);
    } catch (...) {
        // An address the client cannot use never sends a document; the text as given will do.
    }
    // The newline separates the address from the e-mail, and the e-mail is trimmed and lowercased
    // so that logins differing only in case share the same keys.
    const QByteArray owner = (account + QLatin1Char('\n') + userEmail.trimmed().toLower()).toUtf8();
    _prefix = kKeyPrefix + QString::fromLatin1(owner.toBase64(QByteArray::Base64UrlEncoding)) +
              QLatin1Char('_');
}

QString UnsettledDocuments::key(const QString& slot) const {
    return _prefix + slot;
}

std::optional<Json> UnsettledDocuments::read(const QString& slot) const {
    try {
        const std::optional<QString> text = _store.value(key(slot));
        if (!text) return std::nullopt;
        // Json::parse throws on malformed text, which the catch below reads as nothing kept; a
        // value that is not an object is also ignored.
        Json value = Json::parse(text->toStdString());
        if (!value.is_object()) return std::nullopt;
        return value;
    } catch (const std::exception& error) {
        qCWarning(backendLog) << "unsettled document" << slot << "unreadable:" << error.what();
        return std::nullopt;
    }
}

bool UnsettledDocuments::write(const QString& slot, const Json& value) {
    try {
        _store.setValue(key(slot), QString::fromStdString(value.dump()));
        return true;
    } catch (const std::exception& error) {
        qCWarning(backendLog) << "unsettled document" << slot << "not stored:" << error.what();
        return false;
    }
}

void UnsettledDocuments::remove(const QString& slot) {
    try {
        _store.remove(key(slot));
    } catch (const std::exception& error) {
        qCWarning(backendLog) << "unsettled document" << slot << "not removed:" << error.what();
    }
}

std::vector<QString> UnsettledDocuments::slotsStartingWith(const QString& prefix) const {
    std::vector<QString> found;
    try {
        for (const QString& stored : _store.keysStartingWith(key(prefix))) {
            // Cutting the account prefix gives back slot names as they were passed to write, for
            // example "table-7" when asked for "table-".
            found.push_back(stored.mid(_prefix.size()));
        }
    } catch (const std::exception& error) {
        qCWarning(backendLog) << "unsettled documents not listed:" << error.what();
    }
    return found;
}

// --- ClientUuidAttempt -----------------------------------------------------------------------

ClientUuidAttempt::ClientUuidAttempt(std::shared_ptr<UnsettledDocuments> store, QString slot)
    : _store(std::move(store)), _slot(std::move(slot)) {
    if (!_store) return;
    const std::optional<Json> kept = _store->read(_slot);
    if (!kept) return;
    const Json uuid = kept->value("client_uuid", Json());
    // A missing or empty UUID means no pending attempt, and any data kept with it is then ignored.
    if (!uuid.is_string() || uuid.get<std::string>().empty()) return;
    _pending = QString::fromStdString(uuid.get<std::string>());
    const Json data = kept->value("data", Json::object());
    _data = data.is_object() ? data : Json::object();
}

QString ClientUuidAttempt::begin(Json data, const QString& proposed) {
    // A pending UUID wins over `proposed`, so a retry after an unknown outcome sends the same one;
    // the data, however, is always replaced.
    if (!_pending) _pending = proposed.trimmed().isEmpty() ? createClientUuid() : proposed;
    _data = data.is_object() ? std::move(data) : Json::object();
    if (_store) {
        Json kept = Json::object();
        kept["client_uuid"] = _pending->toStdString();
        kept["data"] = _data;
        // The write's result is not checked: when storing fails, the attempt carries on in memory
        // only.
        _store->write(_slot, kept);
    }
    return *_pending;
}

QString ClientUuidAttempt::next() {
    if (_pending) return *_pending;
    // With nothing pending, begin() takes the current data (an empty object after forget) and
    // makes a new UUID.
    return begin(_data);
}

void ClientUuidAttempt::succeeded() {
    forget();
}

void ClientUuidAttempt::failed(const std::exception_ptr& failure) {
    // After a 4xx the entry is removed; after an unknown outcome the UUID and its stored copy stay
    // for the next attempt.
    if (!outcomeUnknown(failure)) forget();
}

void ClientUuidAttempt::forget() {
    _pending.reset();
    _data = Json::object();
    if (_store) _store->remove(_slot);
}

}  // namespace tarvo
