#pragma once

// The closing dialog without its widgets: the counted amount and the notes, the expected cash
// and the difference, the closing request with its client UUID, then the printed report. Once
// the server has closed the register the dialog always ends with an outcome, whatever the
// printing does.
//
// The UUID is the closing's: while it is unknown whether the server closed the register (no
// reply, an unreadable one, a 5xx) every retry sends it again, and the server answers with the
// closing it recorded, so the report still prints. The report shows the server's figures at the
// closing, not the session as read before the dialog opened.

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "backend/restaurant_records.h"
#include "backend/tarvo_api.h"
#include "cash_register/cash_register_host.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace tarvo {

class VoucherPrinter;

// What a closing sends, and the session it closes as read before (the report's fallback).
struct CashRegisterClosing {
    CashRegisterSession session;
    double counted = 0;
    QString notes;

    // As kept with a stored attempt.
    Json toJson() const;
    static std::optional<CashRegisterClosing> fromJson(const Json& json);
};

// The closing as the server recorded it: the session with its figures at the closing and, when
// the reply says them, the count and notes it was closed with.
struct RecordedClosing {
    CashRegisterSession session;
    std::optional<double> counted;
    std::optional<QString> notes;
};

// The recorded closing in a closing reply ("data", or its "cash_register" or "session"), when
// the reply carries the figures of that session.
std::optional<RecordedClosing> recordedClosingIn(const Json& reply, std::int64_t sessionId);

// Sends the closing with the attempt's UUID (once more at once when a reply came but cannot be
// trusted), then prints the report with the server's figures: those of the reply when it carries
// them, else those of the same closing asked again (a known UUID is answered with what was
// recorded), else the session as read before. The count and notes printed are the ones the
// server recorded (an earlier attempt's, when a retry was answered with it). A failed closing
// raises its failure, the attempt keeping the UUID while the outcome is unknown; a failed print
// ends in the outcome. The printer belongs to `printerOwner`: once that is gone nothing is printed
// (the report is then missing).
QCoro::Task<CashRegisterCloseOutcome> closeCashRegisterAndPrint(
    TarvoApi api, VoucherPrinter* printer, QPointer<QObject> printerOwner,
    std::shared_ptr<ClientUuidAttempt> attempt, CashRegisterClosing closing);

class CashRegisterCloseState : public QObject {
    Q_OBJECT

public:
    // The printer is the screen's; it outlives the dialog. Without an attempt the UUID lives as
    // long as this state.
    CashRegisterCloseState(TarvoApi api, VoucherPrinter* printer, CashRegisterSession session,
                           QObject* parent = nullptr,
                           std::shared_ptr<ClientUuidAttempt> attempt = nullptr);

    const CashRegisterSession& session() const { return _session; }
    const QString& countedText() const { return _countedText; }
    const QString& notesText() const { return _notesText; }
    bool submitting() const { return _submitting; }
    const std::optional<QString>& error() const { return _error; }
    const std::optional<ApiException>& sessionRejection() const { return _sessionRejection; }
    const std::optional<QString>& pendingClientUuid() const { return _clientUuid->pending(); }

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
    std::shared_ptr<ClientUuidAttempt> _clientUuid;
};

// The reason a report was not printed, as the closing message shows it.
QString printErrorReason(const std::exception_ptr& failure);

}  // namespace tarvo

Q_DECLARE_METATYPE(tarvo::CashRegisterCloseOutcome)
