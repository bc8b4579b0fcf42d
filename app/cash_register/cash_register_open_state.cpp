/*
 * Holds the opening dialog's amount text and error, and sends the opening. Edits clear the error.
 * submit parses the amount, sends it under the attempt's UUID, sends it once more when
 * sentAgainAfter allows, and records the outcome on the attempt. Results leave only through
 * signals: changed, opened, sessionRejected and amountFocusRequested.
 */
#include "cash_register/cash_register_open_state.h"

#include "cash_register/cash_register_log.h"
#include "cash_register/opening_keypad.h"
#include "core/value_helpers.h"

#include <QPointer>

namespace tarvo {

namespace {
const QString kInvalidAmount = QStringLiteral("Ingresa un monto de apertura valido.");
const QString kOpenFailed = QStringLiteral("No se pudo abrir la caja.");
}  // namespace

// A missing status, meaning no reply at all, equals neither code, so the result is false.
bool rejectsSession(const ApiException& exception) {
    const std::optional<int> status = exception.statusCode();
    return status == 401 || status == 403;
}

// Only failures that outcomeUnknown accepts qualify. Among those, an ApiException is sent again
// unless it is a connection issue, and any other exception always is.
bool sentAgainAfter(const std::exception_ptr& failure) {
    if (!outcomeUnknown(failure)) return false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& exception) {
        return !exception.isConnectionIssue();
    } catch (...) {
        return true;
    }
}

CashRegisterOpenState::CashRegisterOpenState(TarvoApi api, std::int64_t warehouseId,
                                             QString warehouseName, QObject* parent,
                                             std::shared_ptr<ClientUuidAttempt> attempt)
    : QObject(parent),
      _api(std::move(api)),
      _warehouseId(warehouseId),
      _warehouseName(std::move(warehouseName)),
      _clientUuid(attempt ? std::move(attempt) : std::make_shared<ClientUuidAttempt>()) {}

void CashRegisterOpenState::setAmountText(const QString& text) {
    // No signal is sent when nothing would change: the same text and no error to clear.
    if (text == _amountText && !_error) return;
    _amountText = text;
    _error.reset();
    emit changed();
}

void CashRegisterOpenState::key(const QString& key) {
    if (_submitting) return;
    _amountText = applyKeypadKey(_amountText, key);
    _error.reset();
    emit changed();
}

QCoro::Task<> CashRegisterOpenState::submit() {
    if (_submitting) co_return;
    const std::optional<double> amount = parseClpInput(_amountText);
    // parseClpInput drops signs, so an amount is never negative; zero is a valid opening.
    if (!amount || *amount < 0) {
        _error = kInvalidAmount;
        emit changed();
        emit amountFocusRequested();
        co_return;
    }
    _submitting = true;
    _error.reset();
    emit changed();

    // Kept by the coroutine: the dialog may go while the request runs.
    const std::shared_ptr<ClientUuidAttempt> attempt = _clientUuid;
    // The UUID is taken once per submit, so both sends below carry it.
    const QString clientUuid =
        attempt->begin(Json{{"warehouse_id", _warehouseId}, {"opening_amount", *amount}});
    const TarvoApi api = _api;
    const std::int64_t warehouseId = _warehouseId;
    QPointer<CashRegisterOpenState> self(this);
    std::exception_ptr failure;
    // There are at most two sends. For example, a first failure that sentAgainAfter accepts is
    // sent again; if the second send also fails, the loop ends with that failure.
    for (int sent = 0; sent < 2; ++sent) {
        failure = nullptr;
        try {
            auto opening = api.openCashRegister(clientUuid, warehouseId, *amount);
            co_await std::move(opening);
        } catch (...) {
            failure = std::current_exception();
        }
        // A reply that came but cannot be trusted (unreadable, a 5xx): the same opening once
        // more, so the server says what it holds under this UUID.
        if (!failure || !sentAgainAfter(failure)) break;
    }
    // The outcome is recorded before the self check, so the shared attempt learns it even if the
    // dialog is gone.
    if (failure) {
        attempt->failed(failure);
    } else {
        attempt->succeeded();
    }
    // This object may have been deleted during the awaits, so members are used only after this
    // check.
    if (!self) co_return;

    if (!failure) {
        qCInfo(lcCashRegister) << "register opened for warehouse" << _warehouseId;
        emit opened();
        co_return;
    }
    _submitting = false;
    try {
        std::rethrow_exception(failure);
    } catch (const ApiException& exception) {
        qCWarning(lcCashRegister).noquote()
            << "opening failed:" << exception.statusCode().value_or(0) << exception.message();
        if (rejectsSession(exception)) {
            _sessionRejection = exception;
            emit changed();
            emit sessionRejected();
            co_return;
        }
        _error = exception.message();
    } catch (...) {
        qCWarning(lcCashRegister) << "opening failed unexpectedly";
        _error = kOpenFailed;
    }
    emit changed();
}

}  // namespace tarvo
