#pragma once

// The closing dialog without its widgets: the counted amount and the notes, the expected cash
// and the difference, the closing request with its client UUID, then the printed report. Once
// the server has closed the register the dialog always ends with an outcome, whatever the
// printing does.

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "backend/restaurant_records.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvo {

class VoucherPrinter;

class CashRegisterCloseState : public QObject {
    Q_OBJECT

public:
    // The printer is the screen's; it outlives the dialog.
    CashRegisterCloseState(TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
                           QObject* parent = nullptr);

    const CashRegisterSession& session() const { return _session; }
    const QString& countedText() const { return _countedText; }
    const QString& notesText() const { return _notesText; }
    bool submitting() const { return _submitting; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<ApiException>& sessionRejection() const { return _sessionRejection; }
    const std::optional<QString>& pendingClientUuid() const { return _clientUuid.pending(); }

    // The counted field read as an amount, or -1 when it holds no digit.
    double counted() const;
    // Counted minus the expected cash.
    double difference() const;

    // Every edit clears the error, so the difference follows the typing.
    void setCountedText(const QString& text);
    void setNotesText(const QString& text);

    // Checks the count, closes the register and prints the report. Ignored while submitting;
    // never fails.
    QCoro::Task<> submit();

signals:
    void changed();
    void countedFocusRequested();
    // The register is closed (and the report printed or not): the dialog ends with the outcome.
    void closed(tarvo::CashRegisterCloseOutcome outcome);
    // The server refused the session: the dialog ends and the screen logs out.
    void sessionRejected();

private:
    TarvoApi _api;
    VoucherPrinter* _printer;
    CashRegisterSession _session;
    QString _countedText;
    QString _notesText;
    bool _submitting = false;
    std::optional<QString> _error;
    std::optional<ApiException> _sessionRejection;
    ClientUuidAttempt _clientUuid;
};

// The reason a report was not printed, as the closing message shows it.
QString printErrorReason(const std::exception_ptr& failure);

}  // namespace tarvo

Q_DECLARE_METATYPE(tarvo::CashRegisterCloseOutcome)
