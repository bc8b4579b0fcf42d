#pragma once

// The opening dialog without its widgets: the amount text, the keypad, the submission with its
// client UUID, the busy flag and the error of the last attempt. The UUID is the opening's, kept
// (durably, when the flow hands over a stored attempt) while it is unknown whether the server
// opened the register: every retry sends it again, whatever amount is typed then.

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "backend/tarvo_api.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace tarvo {

class CashRegisterOpenState : public QObject {
    Q_OBJECT

public:
    // Without an attempt the UUID lives as long as this state.
    CashRegisterOpenState(TarvoApi api, std::int64_t warehouseId, QString warehouseName,
                          QObject* parent = nullptr,
                          std::shared_ptr<ClientUuidAttempt> attempt = nullptr);

    std::int64_t warehouseId() const { return _warehouseId; }
    const QString& warehouseName() const { return _warehouseName; }

    const QString& amountText() const { return _amountText; }
    bool submitting() const { return _submitting; }
    const std::optional<QString>& error() const { return _error; }
    // The 401 or 403 that ended the dialog, when the server refused the session.
    const std::optional<ApiException>& sessionRejection() const { return _sessionRejection; }
    // The UUID a retry would send again, when the last attempt's outcome is unknown.
    const std::optional<QString>& pendingClientUuid() const { return _clientUuid->pending(); }

    // The field as typed: clears the error.
    void setAmountText(const QString& text);
    // A keypad key ("0" to "9", kKeypadClear, kKeypadBackspace); ignored while submitting.
    void key(const QString& key);

    // Checks the amount and opens the register. Ignored while submitting; never fails.
    QCoro::Task<> submit();

signals:
    void changed();
    // The field gets the focus with its text selected (after a refused amount).
    void amountFocusRequested();
    // The register is open: the dialog ends with true.
    void opened();
    // The server refused the session: the dialog ends and the screen logs out.
    void sessionRejected();

private:
    TarvoApi _api;
    std::int64_t _warehouseId;
    QString _warehouseName;
    QString _amountText = QStringLiteral("0");
    bool _submitting = false;
    std::optional<QString> _error;
    std::optional<ApiException> _sessionRejection;
    std::shared_ptr<ClientUuidAttempt> _clientUuid;
};

// A 401 or 403: the server no longer accepts the session.
bool rejectsSession(const ApiException& exception);

// A register request whose reply came but cannot be trusted (unreadable, a 5xx, "success":
// false) is sent once more at once with the same UUID: the server then answers with what it
// recorded. Without any reply (no connection, a time-out) the cashier retries.
bool sentAgainAfter(const std::exception_ptr& failure);

}  // namespace tarvo
