/*
 * Closes a register session on the server under a client UUID, prints its report, and holds the
 * closing dialog's editable count, notes and error. CashRegisterCloseState::submit checks the
 * count, then awaits closeCashRegisterAndPrint, which sends through sendClosing, picks the
 * server's recorded figures with recordedClosingIn, and prints. CashRegisterClosing::toJson and
 * fromJson store a closing with the ClientUuidAttempt, so an unsettled one can be rebuilt later. A
 * failed closing request reaches the state as an error or a session rejection; a failed print only
 * fills the outcome's printError.
 */
#include "cash_register/cash_register_close_state.h"

#include "cash_register/cash_register_log.h"
#include "cash_register/cash_register_open_state.h"
#include "core/value_helpers.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"

#include <QPointer>

namespace tarvo {

namespace {
const QString kCountMissing = QStringLiteral("Ingresa el total contado en caja.");
const QString kCloseFailed = QStringLiteral("No se pudo cerrar la caja.");
// This reason is used both when the printer or its owner is gone and when printing throws anything
// other than a PrinterException.
const QString kPrintFailed = QStringLiteral("error de impresion");
}  // namespace

// Rethrows the captured failure only to sort it by type: a PrinterException gives its own message,
// and any other exception gives the generic kPrintFailed.
QString printErrorReason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PrinterException& exception) {
        return exception.message();
    } catch (...) {
        return kPrintFailed;
    }
}

namespace {

// Serialises every figure of the session, so a closing rebuilt from a stored attempt still has the
// figures the report falls back on.
Json sessionJson(const CashRegisterSession& session) {
    return Json{{"id", session.id},
                {"status", toStd(session.status)},
                {"opened_at", toStd(session.openedAt)},
                {"cashier_name", toStd(session.cashierName)},
                {"warehouse_name", toStd(session.warehouseName)},
                {"opening_amount", session.openingAmount},
                {"gross_cash", session.grossCash},
                {"gross_debit", session.grossDebit},
                {"gross_credit", session.grossCredit},
                {"gross_transfer", session.grossTransfer},
                {"total_gross_sales", session.totalGrossSales},
                {"void_total", session.voidTotal},
                {"sales_total_with_tax", session.salesTotalWithTax},
                {"sales_net_without_tax", session.salesNetWithoutTax},
                {"sales_tax_total", session.salesTaxTotal},
                {"net_tips", session.netTips},
                {"expected_cash", session.expectedCash}};
}

// One closing request; its failure is raised.
QCoro::Task<Json> sendClosing(TarvoApi api, QString clientUuid, CashRegisterClosing closing) {
    auto request =
        api.closeCashRegister(closing.session.id, clientUuid, closing.notes, closing.counted);
    Json reply = co_await std::move(request);
    co_return reply;
}

}  // namespace

Json CashRegisterClosing::toJson() const {
    return Json{{"session", sessionJson(session)}, {"counted", counted}, {"notes", toStd(notes)}};
}

// Rejects anything a stored attempt could not have produced: a non-object, a missing or non-object
// session, a non-numeric count, or a session id of zero or less. Notes are optional.
std::optional<CashRegisterClosing> CashRegisterClosing::fromJson(const Json& json) {
    if (!json.is_object()) return std::nullopt;
    const Json* session = member(json, "session");
    const Json* counted = member(json, "counted");
    if (session == nullptr || !session->is_object() || counted == nullptr ||
        !counted->is_number()) {
        return std::nullopt;
    }
    CashRegisterClosing closing;
    closing.session = CashRegisterSession::fromJson(*session);
    if (closing.session.id <= 0) return std::nullopt;
    closing.counted = counted->get<double>();
    closing.notes = textOr(json, "notes", QString());
    return closing;
}

std::optional<RecordedClosing> recordedClosingIn(const Json& reply, std::int64_t sessionId) {
    if (!reply.is_object()) return std::nullopt;
    // Candidates are checked in order: data, data.cash_register, data.session. For example, with
    // {'data':{'cash_register':{'id':7,'expected_cash':0}}} and session 7, data is skipped for
    // lacking expected_cash and cash_register is taken.
    std::vector<const Json*> candidates;
    if (const Json* data = member(reply, "data"); data != nullptr && data->is_object()) {
        candidates.push_back(data);
        for (const char* key : {"cash_register", "session"}) {
            if (const Json* inner = member(*data, key); inner != nullptr && inner->is_object())
                candidates.push_back(inner);
        }
    }
    for (const Json* candidate : candidates) {
        // Figures, not only an acknowledgement: at least what the drawer should hold.
        if (member(*candidate, "expected_cash") == nullptr) continue;
        RecordedClosing closing{CashRegisterSession::fromJson(*candidate), std::nullopt,
                                std::nullopt};
        // A candidate for another session is skipped, not treated as an error; when none matches,
        // the caller falls back to the session it sent.
        if (closing.session.id != sessionId) continue;
        if (const Json* counted = member(*candidate, "counted_amount");
            counted != nullptr && counted->is_number()) {
            closing.counted = counted->get<double>();
        }
        // A notes key that is present but not a string (null, say) records empty notes, and these
        // replace the locally typed notes when printing.
        if (const Json* notes = member(*candidate, "notes"); notes != nullptr) {
            closing.notes = notes->is_string() ? fromStd(notes->get<std::string>()) : QString();
        }
        return closing;
    }
    return std::nullopt;
}

QCoro::Task<CashRegisterCloseOutcome> closeCashRegisterAndPrint(
    TarvoApi api, VoucherPrinter* printer, QPointer<QObject> printerOwner,
    std::shared_ptr<ClientUuidAttempt> attempt, CashRegisterClosing closing) {
    // begin stores the closing with the attempt and returns the UUID that every send below reuses,
    // including the re-read.
    const QString clientUuid = attempt->begin(closing.toJson());
    Json reply;
    std::exception_ptr failure;
    // At most two sends; the second happens only when sentAgainAfter judges the first failure
    // worth repeating.
    for (int sent = 0; sent < 2; ++sent) {
        // Cleared on each pass, so a second send that succeeds leaves no stale failure from the
        // first.
        failure = nullptr;
        try {
            auto sending = sendClosing(api, clientUuid, closing);
            reply = co_await std::move(sending);
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure || !sentAgainAfter(failure)) break;
    }
    if (failure) {
        // The attempt learns of the failure before the caller does; the caller then receives the
        // same exception.
        attempt->failed(failure);
        std::rethrow_exception(failure);
    }
    qCInfo(lcCashRegister) << "register" << closing.session.id << "closed";

    // The figures the server closed with; a reply without them is asked again under the same
    // UUID, which the server answers with the closing it recorded.
    std::optional<RecordedClosing> recorded = recordedClosingIn(reply, closing.session.id);
    // Skipped when printerOwner is gone, since nothing will be printed then. A failed re-read only
    // costs the server's figures, not the outcome.
    if (!recorded && printerOwner) {
        try {
            auto rereading = sendClosing(api, clientUuid, closing);
            const Json again = co_await std::move(rereading);
            recorded = recordedClosingIn(again, closing.session.id);
        } catch (...) {
            qCWarning(lcCashRegister) << "closing figures not read again; the report shows the "
                                         "session as read before";
        }
    }
    // Marked as succeeded even when the re-read failed, because the first send already returned a
    // reply.
    attempt->succeeded();
    const CashRegisterSession reported = recorded ? recorded->session : closing.session;
    // Count and notes each fall back separately: a recorded closing without counted_amount still
    // prints the locally sent count.
    const double counted = recorded && recorded->counted ? *recorded->counted : closing.counted;
    const QString notes = recorded && recorded->notes ? *recorded->notes : closing.notes;

    // The register is closed now; the report can only change the final message.
    CashRegisterCloseOutcome outcome;
    try {
        // A missing printer or destroyed owner goes through the same catch, so it ends as
        // printError "error de impresion" rather than as a thrown failure.
        if (printer == nullptr || !printerOwner) throw PrinterException(kPrintFailed);
        // The printer receives the first reply, not the re-read one, together with the chosen
        // session, notes and count.
        auto printing = printer->printCashRegisterClose(reply, reported, notes, counted);
        co_await std::move(printing);
    } catch (...) {
        outcome.printError = printErrorReason(std::current_exception());
        qCWarning(lcCashRegister).noquote() << "closing report of register" << closing.session.id
                                            << "not printed:" << *outcome.printError;
    }
    co_return outcome;
}

CashRegisterCloseState::CashRegisterCloseState(TarvoApi api, VoucherPrinter* printer,
                                               CashRegisterSession session, QObject* parent,
                                               std::shared_ptr<ClientUuidAttempt> attempt)
    : QObject(parent),
      _api(std::move(api)),
      _printer(printer),
      _session(std::move(session)),
      _clientUuid(attempt ? std::move(attempt) : std::make_shared<ClientUuidAttempt>()) {
    // The count starts at what the server expects, as a whole number without separators.
    _countedText =
        QString::number(static_cast<long long>(roundHalfAwayFromZero(_session.expectedCash)));
}

double CashRegisterCloseState::counted() const {
    // parseClpInput gives no value for text without a digit; the -1 returned then lets submit
    // reject the count by its sign.
    return parseClpInput(_countedText).value_or(-1);
}

// Example: an expected 12000 and a counted 10500 give -1500, a shortfall.
double CashRegisterCloseState::difference() const {
    return counted() - _session.expectedCash;
}

void CashRegisterCloseState::setCountedText(const QString& text) {
    // Unchanged text still passes while an error is shown, so entering the same value again clears
    // the error and refreshes the view.
    if (text == _countedText && !_error) return;
    _countedText = text;
    _error.reset();
    emit changed();
}

void CashRegisterCloseState::setNotesText(const QString& text) {
    if (text == _notesText && !_error) return;
    _notesText = text;
    _error.reset();
    emit changed();
}

QCoro::Task<> CashRegisterCloseState::submit() {
    // A second tap while the request runs returns at once, without touching the state.
    if (_submitting) co_return;
    const double countedAmount = counted();
    // Any count below zero is refused, including the -1 for unreadable text; the dialog is also
    // asked to focus the field.
    if (countedAmount < 0) {
        _error = kCountMissing;
        emit changed();
        emit countedFocusRequested();
        co_return;
    }
    _submitting = true;
    _error.reset();
    emit changed();

    // The state may be destroyed while awaiting; self turns null then, and nothing below is
    // touched.
    QPointer<CashRegisterCloseState> self(this);
    CashRegisterClosing closing{_session, countedAmount, _notesText};
    std::optional<CashRegisterCloseOutcome> outcome;
    std::exception_ptr failure;
    try {
        // this is also passed as the printer's owner, so destroying the state mid-closing stops
        // the report from printing.
        auto closingTask = closeCashRegisterAndPrint(_api, _printer, QPointer<QObject>(this),
                                                     _clientUuid, closing);
        outcome = co_await std::move(closingTask);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (failure) {
        // Only a failure re-enables submitting; after success the flag stays set and further
        // submits are ignored.
        _submitting = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& exception) {
            qCWarning(lcCashRegister).noquote()
                << "closing failed:" << exception.statusCode().value_or(0) << exception.message();
            // A refused session leaves _error empty and signals instead, so the dialog ends rather
            // than offering a retry.
            if (rejectsSession(exception)) {
                _sessionRejection = exception;
                emit changed();
                emit sessionRejected();
                co_return;
            }
            _error = exception.message();
        } catch (...) {
            qCWarning(lcCashRegister) << "closing failed unexpectedly";
            _error = kCloseFailed;
        }
        emit changed();
        co_return;
    }
    // outcome is set here, since reaching this line means no failure was caught.
    emit closed(*outcome);
}

}  // namespace tarvo
