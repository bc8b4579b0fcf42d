#pragma once

// Recorded sales and quotations as the server lists and returns them.

#include "core/json_value.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

struct Sale {
    std::int64_t id = 0;
    std::optional<QString> voucherNumber;
    std::optional<std::int64_t> dteType;
    std::optional<QString> dteFolio;
    double total = 0;
    QString paymentMethod;
    QString voucherType;
    QString status;
    std::optional<QDateTime> createdAt;  // local time
    std::optional<Json> voucher;         // the voucher object, when the server sent one

    // "voucher" must be an object and "items"/"payments" lists when present.
    static Sale fromJson(const Json& json);

    // The voucher number, else "#" and the id, else "sin numero" (the server gave neither).
    QString voucherNumberLabel() const;
    std::optional<QString> dteLabel() const;
    QString createdAtLabel(const Clock& clock = Clock::system()) const;
    QString paymentMethodLabel() const;
    QString voucherTypeLabel() const;
};

struct Quotation {
    std::int64_t id = 0;
    QString number;
    double total = 0;
    QString status = QStringLiteral("issued");
    std::vector<Json> items;  // only their number is shown
    std::optional<QString> customerName;
    std::optional<QDateTime> createdAt;  // the clock time as sent (UTC when sent in UTC)
    std::optional<Json> voucher;

    // "voucher" and "user" must be objects and "items" a list when present.
    static Quotation fromJson(const Json& json);

    // The number, else "#" and the id, else "sin numero".
    QString numberLabel() const;
    QString createdAtLabel(const Clock& clock = Clock::system()) const;
    QString customerLabel() const;
};

}  // namespace tarvo
