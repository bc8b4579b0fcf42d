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
const QString kPrintFailed = QStringLiteral("error de impresion");
}  // namespace

QString printErrorReason(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const PrinterException& exception) {
        return exception.message();
    } catch (...) {
        return kPrintFailed;
    }
}

CashRegisterCloseState::CashRegisterCloseState(TarvoApi api, VoucherPrinter* printer,
                                               CashRegisterSession session, QObject* parent)
    : QObject(parent), _api(std::move(api)), _printer(printer), _session(std::move(session)) {
    // The count starts at what the server expects, as a whole number without separators.
    _countedText =
        QString::number(static_cast<long long>(roundHalfAwayFromZero(_session.expectedCash)));
}

double CashRegisterCloseState::counted() const {
    return parseClpInput(_countedText).value_or(-1);
}

double CashRegisterCloseState::difference() const {
    return counted() - _session.expectedCash;
}

void CashRegisterCloseState::setCountedText(const QString& text) {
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
    if (_submitting) co_return;
    const double countedAmount = counted();
    if (countedAmount < 0) {
        _error = kCountMissing;
        emit changed();
        emit countedFocusRequested();
        co_return;
    }
    _submitting = true;
    _error.reset();
    emit changed();

    const QString clientUuid = _clientUuid.next();
    const QString notes = _notesText;
    const CashRegisterSession session = _session;
    VoucherPrinter* printer = _printer;
    QPointer<CashRegisterCloseState> self(this);
    Json reply;
    std::exception_ptr failure;
    try {
        reply = co_await _api.closeCashRegister(session.id, clientUuid, notes, countedAmount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (failure) {
        _clientUuid.failed(failure);
        _submitting = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& exception) {
            qCWarning(lcCashRegister).noquote()
                << "closing failed:" << exception.statusCode().value_or(0) << exception.message();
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

    _clientUuid.succeeded();
    qCInfo(lcCashRegister) << "register" << session.id << "closed";
    // The register is closed now; the report can only change the final message.
    CashRegisterCloseOutcome outcome;
    try {
        if (printer == nullptr) throw PrinterException(kPrintFailed);
        co_await printer->printCashRegisterClose(reply, session, notes, countedAmount);
    } catch (...) {
        outcome.printError = printErrorReason(std::current_exception());
        qCWarning(lcCashRegister).noquote()
            << "closing report of register" << session.id << "not printed:" << *outcome.printError;
    }
    if (!self) co_return;
    emit closed(outcome);
}

}  // namespace tarvo
