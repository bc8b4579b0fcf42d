#include "cash_register/cash_register_flow.h"

#include "cash_register/cash_register_close_state.h"
#include "cash_register/cash_register_log.h"
#include "cash_register/cash_register_open_state.h"
#include "till/till.h"
#include "ui/theme.h"

#include <QPointer>

namespace tarvo {

namespace text = cash_register_text;

namespace {

QColor successColor() {
    return ui::color(ui::colors::success);
}

QColor errorColor() {
    return ui::color(ui::colors::brandRed);
}

const QString kOpenSlot = QStringLiteral("cash-open");
const QString kCloseSlot = QStringLiteral("cash-close");

bool isOpen(const std::optional<CashRegisterSession>& session) {
    return session && session->isOpen();
}

}  // namespace

CashRegisterFlow::CashRegisterFlow(CashRegisterHost& host, Till& till, QObject* parent)
    : QObject(parent), _host(host), _till(till) {}

void CashRegisterFlow::adoptContext(const RestaurantPosContext& context) {
    _till.adoptCashRegister(context.cashRegister);
    _host.adoptCashRegisterContext(context);
}

std::vector<RefusedDocument> CashRegisterFlow::refusedNotDealtWith() const {
    std::vector<RefusedDocument> open;
    try {
        for (RefusedDocument& document : _till.refusedDocuments()) {
            if (!document.isSetAside()) open.push_back(std::move(document));
        }
    } catch (const std::exception& error) {
        // The closing goes on; only the dialog's list of them is missing.
        qCWarning(lcCashRegister) << "refused documents cannot be read:" << error.what();
    }
    return open;
}

CashRegisterMenuEntry CashRegisterFlow::menuEntry() const {
    const bool open = _till.cashRegisterOpen();
    if (_cashRegisterBusy) return {text::kMenuBusy, false, open};
    return {open ? text::kMenuClose : text::kMenuOpen, true, open};
}

void CashRegisterFlow::setBusy(bool busy) {
    if (_cashRegisterBusy == busy) return;
    _cashRegisterBusy = busy;
    emit changed();
}

QCoro::Task<ClosedRegisterAnswer> CashRegisterDialogs::askClosedRegister() {
    co_return ClosedRegisterAnswer::sellAnyway;
}

QCoro::Task<bool> CashRegisterFlow::mayTakeCash() {
    if (_till.cashRegisterOpen() || _dialogs == nullptr) co_return true;
    QPointer<CashRegisterFlow> self(this);
    ClosedRegisterAnswer answer = ClosedRegisterAnswer::cancel;
    try {
        auto asking = _dialogs->askClosedRegister();
        answer = co_await std::move(asking);
    } catch (const std::exception& error) {
        qCWarning(lcCashRegister) << "closed register question failed:" << error.what();
    }
    if (!self) co_return false;
    switch (answer) {
        case ClosedRegisterAnswer::sellAnyway:
            co_return true;
        case ClosedRegisterAnswer::cancel:
            co_return false;
        case ClosedRegisterAnswer::openRegister:
            break;
    }
    auto opening = openCashRegisterOpen();
    co_await std::move(opening);
    if (!self) co_return false;
    // Left, or the opening failed: the register is still closed and nothing is paid.
    co_return _till.cashRegisterOpen();
}

QCoro::Task<> CashRegisterFlow::openCashRegisterMenu() {
    if (_cashRegisterBusy) co_return;
    if (_till.cashRegisterOpen()) {
        co_await openCashRegisterClose();
    } else {
        co_await openCashRegisterOpen();
    }
}

std::shared_ptr<UnsettledDocuments> CashRegisterFlow::unsettledDocuments() const {
    return std::make_shared<UnsettledDocuments>(_till.preferences(), _till.session().accountUrl,
                                                _till.session().userEmail);
}

QCoro::Task<> CashRegisterFlow::openCashRegisterOpen() {
    if (_cashRegisterBusy) co_return;
    if (_till.offline()) {
        _host.showCashRegisterNotice(text::kOpenOffline, errorColor());
        co_return;
    }
    setBusy(true);
    QPointer<CashRegisterFlow> self(this);
    const TarvoApi api = _till.api();
    // An opening sent before whose outcome is unknown goes again with its UUID.
    const auto attempt = std::make_shared<ClientUuidAttempt>(unsettledDocuments(), kOpenSlot);
    // Whether the dialog opened the register, so that a failed re-read afterwards does not
    // report the opening itself as failed.
    bool opened = false;
    try {
        auto reading = api.fetchRestaurantContext();
        const RestaurantPosContext context = co_await std::move(reading);
        if (!self) co_return;
        if (isOpen(context.cashRegister)) {
            // Opened elsewhere (or by an earlier attempt): no dialog, the entry turns to closing.
            // An opening still unsettled has nothing left to do: the register is open.
            if (attempt->pending()) attempt->forget();
            adoptContext(context);
            _host.showCashRegisterNotice(text::kAlreadyOpen, successColor());
        } else {
            if (_dialogs != nullptr) {
                auto dialog = _dialogs->openCashRegisterDialog(api, context.warehouseId,
                                                               context.warehouseName, attempt);
                opened = co_await std::move(dialog);
            }
            if (!self) co_return;
            if (opened) {
                // The session the server reports now, not one made up here.
                auto rereading = api.fetchRestaurantContext();
                const RestaurantPosContext fresh = co_await std::move(rereading);
                if (!self) co_return;
                adoptContext(fresh);
                _host.showCashRegisterNotice(text::kOpened, successColor());
            }
        }
    } catch (const ApiException& exception) {
        if (!self) co_return;
        qCWarning(lcCashRegister).noquote()
            << "opening flow failed:" << exception.statusCode().value_or(0) << exception.message();
        if (rejectsSession(exception)) {
            _till.endSession();
        } else if (opened) {
            _host.showCashRegisterNotice(text::kOpened, successColor());
        } else {
            _host.showCashRegisterNotice(exception.message(), errorColor());
        }
    } catch (...) {
        if (!self) co_return;
        qCWarning(lcCashRegister) << "opening flow failed unexpectedly";
        _host.showCashRegisterNotice(opened ? text::kOpened : text::kOpenFailed,
                                     opened ? successColor() : errorColor());
    }
    if (self) setBusy(false);
}

void CashRegisterFlow::showClosed(const CashRegisterCloseOutcome& outcome) {
    if (outcome.printError) {
        _host.showCashRegisterNotice(text::kClosedNotPrinted + *outcome.printError, errorColor());
    } else {
        _host.showCashRegisterNotice(text::kClosedAndPrinted, successColor());
    }
}

QCoro::Task<> CashRegisterFlow::openCashRegisterClose() {
    if (_cashRegisterBusy) co_return;
    if (_till.offline()) {
        _host.showCashRegisterNotice(text::kCloseOffline, errorColor());
        co_return;
    }
    // Documents still queued are sales the server's figures lack: the counted cash would not
    // match. Whichever screen closes, the till's queue is the one that counts.
    if (_till.pendingCount() >= 1) {
        _host.showCashRegisterNotice(text::kClosePending, errorColor());
        co_return;
    }
    setBusy(true);
    QPointer<CashRegisterFlow> self(this);
    const TarvoApi api = _till.api();
    const std::shared_ptr<VoucherPrinter> printer = _till.printer();
    // A closing sent before whose outcome is unknown (a lost or unreadable reply, a restart in
    // between) is finished with its own UUID before anything else.
    const auto attempt = std::make_shared<ClientUuidAttempt>(unsettledDocuments(), kCloseSlot);
    std::optional<CashRegisterClosing> unsettled;
    if (attempt->pending()) {
        unsettled = CashRegisterClosing::fromJson(attempt->data());
        if (!unsettled) attempt->forget();
    }
    // Set once the server closed the register: the final message must say so even when the
    // re-read afterwards fails.
    std::optional<CashRegisterCloseOutcome> outcome;
    std::optional<RestaurantPosContext> before;
    try {
        auto reading = api.fetchRestaurantContext();
        RestaurantPosContext context = co_await std::move(reading);
        if (!self) co_return;
        std::optional<CashRegisterSession> session = context.cashRegister;
        if (unsettled && !(isOpen(session) && session->id == unsettled->session.id)) {
            // That session is no longer the open one: the closing most likely went through.
            // The server answers its UUID with the closing it recorded, and the report prints.
            qCInfo(lcCashRegister)
                << "finishing the unsettled closing of register" << unsettled->session.id;
            std::exception_ptr failure;
            try {
                auto finishing = closeCashRegisterAndPrint(
                    api, printer.get(), QPointer<QObject>(this), attempt, *unsettled);
                outcome = co_await std::move(finishing);
            } catch (...) {
                failure = std::current_exception();
            }
            if (!self) co_return;
            // Refused for sure (another till closed it, for one): nothing of ours was recorded,
            // and the closing of whatever is open goes on as usual.
            if (failure && outcomeUnknown(failure)) std::rethrow_exception(failure);
            if (outcome) before = context;
        }
        if (!outcome) {
            if (!isOpen(session)) {
                RestaurantPosContext forgotten = context;
                forgotten.cashRegister.reset();
                adoptContext(forgotten);
                _host.showCashRegisterNotice(text::kNothingToClose, errorColor());
            } else {
                before = context;
                if (_dialogs != nullptr) {
                    auto dialog = _dialogs->closeCashRegisterDialog(api, printer.get(), *session,
                                                                    attempt, refusedNotDealtWith());
                    outcome = co_await std::move(dialog);
                }
                if (!self) co_return;
            }
        }
        if (outcome) {
            // Start both reads, then await each.
            QCoro::Task<RestaurantPosContext> contextRead = api.fetchRestaurantContext();
            QCoro::Task<SalesSummary> summaryRead = api.fetchTodaySummary();
            const RestaurantPosContext fresh = co_await std::move(contextRead);
            SalesSummary summary = co_await std::move(summaryRead);
            if (!self) co_return;
            adoptContext(fresh);
            _till.adoptSummary(std::move(summary));
            showClosed(*outcome);
        }
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (!self) co_return;
        std::optional<ApiException> apiFailure;
        try {
            std::rethrow_exception(failure);
        } catch (const ApiException& exception) {
            apiFailure = exception;
        } catch (...) {
        }
        qCWarning(lcCashRegister).noquote()
            << "closing flow failed:"
            << (apiFailure ? apiFailure->message() : QStringLiteral("unexpected error"));
        if (apiFailure && rejectsSession(*apiFailure)) {
            _till.endSession();
        } else if (outcome) {
            // Closed on the server, only the re-read failed: the till forgets the session it
            // knew and the screen reports the closing as it ended.
            RestaurantPosContext forgotten = *before;
            forgotten.cashRegister.reset();
            adoptContext(forgotten);
            showClosed(*outcome);
        } else {
            _host.showCashRegisterNotice(apiFailure ? apiFailure->message() : text::kCloseFailed,
                                         errorColor());
        }
    }
    if (self) setBusy(false);
}

}  // namespace tarvo
