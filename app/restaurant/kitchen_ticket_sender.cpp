#include "restaurant/kitchen_ticket_sender.h"

#include "platform/clock.h"
#include "platform/key_value_store.h"
#include "printing/kitchen_printer.h"
#include "printing/print_chain.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"
#include "till/till.h"

#include <qcoro/qcorotimer.h>

#include <chrono>

// Every task below is created in a statement of its own and then awaited with std::move: GCC 12
// destroys temporaries of a co_await expression twice.

namespace tarvo {

namespace {

using namespace std::chrono_literals;

// Product adds end within the request limit; a ticket waits for them at most that long.
constexpr auto kAddWaitStep = 50ms;
constexpr int kAddWaitSteps = 36000ms / kAddWaitStep;

QCoro::Task<> nothingToPrint() {
    co_return;
}

}  // namespace

KitchenTicketSender::KitchenTicketSender(RestaurantTablesState& state)
    : QObject(&state),
      _state(&state),
      _preferences(state.till().preferences()),
      _printer(state.till().kitchenPrinter()),
      _clock(state.till().clock()),
      _memory(_preferences) {
    connect(&state, &RestaurantTablesState::addConfirmed, this,
            &KitchenTicketSender::onAddConfirmed);
}

bool KitchenTicketSender::available() const {
    return _printer && _printer->choice().has_value();
}

bool KitchenTicketSender::autoSend() const {
    return storedKitchenAutoSend(_preferences);
}

KitchenTicket KitchenTicketSender::pendingFor(const RestaurantTable& table) const {
    if (!table.activeOrder || table.activeOrder->id <= 0) return {};
    const TableOrder& order = *table.activeOrder;
    return kitchenTicketDiff(_memory.sentLines(table.id, order.id),
                             confirmedKitchenLines(order.items));
}

bool KitchenTicketSender::canSendSelected() const {
    if (!_state || !available()) return false;
    const std::optional<RestaurantTable> table = _state->selectedFresh();
    if (!table || !table->isOccupied || sending(table->id)) return false;
    // Estimated lines are not the kitchen's business until the server has them.
    if (!_state->addingProductIds().isEmpty()) return false;
    return !pendingFor(*table).empty();
}

bool KitchenTicketSender::sending(std::int64_t tableId) const {
    return _waiting.contains(tableId) || _printing == tableId;
}

void KitchenTicketSender::sendSelected() {
    if (!_state) return;
    const std::optional<RestaurantTable> table = _state->selectedFresh();
    if (table) sendTable(table->id);
}

void KitchenTicketSender::sendTable(std::int64_t tableId) {
    if (!_state || !available() || _waiting.contains(tableId)) return;
    _waiting.insert(tableId);
    QPointer<KitchenTicketSender> self(this);
    _state->till().kitchenQueue().enqueue([self, tableId]() -> QCoro::Task<> {
        if (!self) return nothingToPrint();
        return self->printTicket(tableId);
    });
    emit changed();
}

void KitchenTicketSender::onAddConfirmed(std::int64_t tableId) {
    if (autoSend()) sendTable(tableId);
}

std::optional<RestaurantTable> KitchenTicketSender::tableById(std::int64_t tableId) const {
    if (!_state) return std::nullopt;
    for (const RestaurantTable& table : _state->tables()) {
        if (table.id == tableId) return table;
    }
    return std::nullopt;
}

std::set<std::int64_t> KitchenTicketSender::openOrderIds() const {
    std::set<std::int64_t> ids;
    if (!_state) return ids;
    for (const RestaurantTable& table : _state->tables()) {
        if (table.activeOrder && table.activeOrder->id > 0) ids.insert(table.activeOrder->id);
    }
    return ids;
}

QCoro::Task<bool> KitchenTicketSender::waitForConfirmedOrder() {
    QPointer<KitchenTicketSender> self(this);
    for (int step = 0; step < kAddWaitSteps; ++step) {
        if (!self || !self->_state) co_return false;
        if (_state->addingProductIds().isEmpty()) co_return true;
        co_await QCoro::sleepFor(kAddWaitStep);
    }
    co_return static_cast<bool>(self) && _state;
}

QCoro::Task<> KitchenTicketSender::printTicket(std::int64_t tableId) {
    QPointer<KitchenTicketSender> self(this);
    _waiting.erase(tableId);
    _printing = tableId;
    emit changed();

    auto waiting = waitForConfirmedOrder();
    const bool ready = co_await std::move(waiting);
    if (!self) co_return;
    const std::optional<RestaurantTable> table = ready ? tableById(tableId) : std::nullopt;
    const KitchenTicket ticket = table ? pendingFor(*table) : KitchenTicket{};
    if (!table || ticket.empty()) {
        _printing.reset();
        emit changed();
        co_return;
    }

    const TableOrder order = *table->activeOrder;
    const QString tableName = table->name;
    const std::vector<SentKitchenLine> printed = confirmedKitchenLines(order.items);
    const RenderedKitchenTicket rendered = renderKitchenTicket(
        ticket, KitchenTicketHeading{tableName, _clock.nowLocal(), _state->session().userName});
    const QString jobId = QStringLiteral("COMANDA-") + tableName;
    const QString jobName = printJobTitle() + QStringLiteral(" ") + jobId;
    // Taken before the wait: once the paper is out the lines count as sent, even when the
    // screen was discarded meanwhile (the store is the application's).
    KitchenTicketMemory memory = _memory;
    const std::set<std::int64_t> openOrders = openOrderIds();

    std::optional<QString> failure;
    try {
        const std::shared_ptr<KitchenPrinter> printer = _printer;
        auto printing = printer->print(rendered.bytes, jobName, rendered.preview, jobId);
        co_await std::move(printing);
    } catch (const Error& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("Error desconocido de impresora.");
    }
    std::optional<QString> recordFailure;
    if (!failure) {
        try {
            memory.recordSent(tableId, order.id, printed, openOrders);
        } catch (const PreferencesError& error) {
            qCWarning(lcRestaurant).noquote()
                << "kitchen ticket printed but not recorded:" << error.message();
            recordFailure = error.message();
        }
    } else {
        qCWarning(lcRestaurant).noquote()
            << "kitchen ticket for table" << tableId << "not printed:" << *failure;
    }
    if (!self) co_return;
    _printing.reset();
    RestaurantTablesState* state = _state;
    if (state == nullptr) co_return;

    if (failure) {
        state->show(
            QStringLiteral("No se pudo imprimir la comanda de %1: %2").arg(tableName, *failure),
            RestaurantTablesState::kErrorColor);
    } else if (recordFailure) {
        // The paper is out: the waiter must know that the next ticket may repeat these lines.
        state->show(QStringLiteral("Comanda de %1 impresa, pero no se pudo guardar: %2")
                        .arg(tableName, *recordFailure),
                    RestaurantTablesState::kErrorColor);
    } else {
        state->show(QStringLiteral("Comanda de %1 enviada a cocina.").arg(tableName));
    }
    emit changed();
}

}  // namespace tarvo
