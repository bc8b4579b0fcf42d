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

bool rejectsSession(const ApiException& exception) {
    const std::optional<int> status = exception.statusCode();
    return status == 401 || status == 403;
}

CashRegisterOpenState::CashRegisterOpenState(TarvoApi api, std::int64_t warehouseId,
                                             QString warehouseName, QObject* parent)
    : QObject(parent),
      _api(std::move(api)),
      _warehouseId(warehouseId),
      _warehouseName(std::move(warehouseName)) {}

void CashRegisterOpenState::setAmountText(const QString& text) {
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

    const QString clientUuid = _clientUuid.next();
    QPointer<CashRegisterOpenState> self(this);
    std::exception_ptr failure;
    try {
        co_await _api.openCashRegister(clientUuid, _warehouseId, *amount);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;

    if (!failure) {
        _clientUuid.succeeded();
        qCInfo(lcCashRegister) << "register opened for warehouse" << _warehouseId;
        emit opened();
        co_return;
    }
    _clientUuid.failed(failure);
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
