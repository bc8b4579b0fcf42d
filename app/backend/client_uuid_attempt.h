#pragma once

// Money documents (a sale, a quotation, a table payment or split, the register's opening and
// closing) carry a client UUID that belongs to the document, not to one request: the server
// recognises a document it already recorded by it. Whether an attempt may have been recorded is
// decided here, once, for every flow.
//
// An attempt is written down before its request leaves and forgotten only once its outcome is
// known, in the preferences store (UnsettledDocuments): a crash, a logout or a restart between
// the request and its answer leaves the UUID, and what the flow needs to send the same document
// again, where the next attempt finds it.

#include "core/json_value.h"

#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace tarvo {

class ApiException;
class KeyValueStore;

// True when a failed attempt may still have been recorded by the server: no reply, a time-out, a
// 5xx, a reply that could not be read (also a 2xx), a reply that says "success": false without a
// 4xx status, or any failure that is not the server's answer. Only a 4xx reply says for sure that
// nothing was recorded.
bool outcomeUnknown(const ApiException& failure);
bool outcomeUnknown(const std::exception_ptr& failure);

// The money documents of one account (its normalised address and the user's e-mail) whose
// outcome is not known yet, each under the slot of its flow ("sale", "table-7", "cash-close").
// A value is a JSON object of the flow's own. The store is the till's preferences store; a
// failing read counts as nothing kept and a failing write is logged and skipped, so the counter
// never stops over its own bookkeeping (the attempt then lives in memory only).
class UnsettledDocuments {
public:
    UnsettledDocuments(KeyValueStore& store, const QString& accountUrl, const QString& userEmail);

    std::optional<Json> read(const QString& slot) const;
    // True when it is on disk.
    bool write(const QString& slot, const Json& value);
    void remove(const QString& slot);
    // The slots kept under names that begin with prefix.
    std::vector<QString> slotsStartingWith(const QString& prefix) const;

    // "tarvopos_restaurante_unsettled_" + URL-safe Base64 of the account's address and e-mail
    // + "_" + slot.
    QString key(const QString& slot) const;

private:
    KeyValueStore& _store;
    QString _prefix;
};

// The client UUID of one money document, kept across attempts while it is unknown whether the
// server recorded the last one: after such a failure the next attempt sends the same UUID. A
// success, or a definite refusal, ends the attempt: the next request gets a new UUID.
//
// With a store and a slot the attempt is durable: begin() writes the UUID with the flow's data
// before the request leaves, and a new ClientUuidAttempt over the same slot (after a restart)
// continues it.
class ClientUuidAttempt {
public:
    // In memory only.
    ClientUuidAttempt() = default;
    ClientUuidAttempt(std::shared_ptr<UnsettledDocuments> store, QString slot);

    // The UUID for the next request: the pending one, or a new one. A durable attempt writes it
    // down (with `data`, what the flow needs to send the same document again) before returning.
    // `proposed` is the UUID a new attempt takes when given (a body built with its own).
    QString begin(Json data = Json::object(), const QString& proposed = QString());
    // The same without changing the data kept with a pending UUID.
    QString next();

    // After the request: success (no exception) or the failure it raised.
    void succeeded();
    void failed(const std::exception_ptr& failure);
    // Gives the attempt up (the document is no longer wanted, or it settled another way).
    void forget();

    const std::optional<QString>& pending() const { return _pending; }
    // The data kept with the pending UUID (an empty object when none was given).
    const Json& data() const { return _data; }

private:
    std::shared_ptr<UnsettledDocuments> _store;
    QString _slot;
    std::optional<QString> _pending;
    Json _data = Json::object();
};

}  // namespace tarvo
