/*
 * Turns confirmed order-line changes into printed kitchen tickets. The constructor subscribes to
 * the tables state. onLineChanged writes each change into the journal and, with automatic sending,
 * queues the order, while onTablesApplied gives the journal the orders and lines still open.
 * sendOrder puts a printTicket job on the till's kitchen queue and tracks the order in _waiting
 * until the job starts, then in _printing while it runs; sending() and canSendSelected() read
 * those two. printTicket takes the unsent entries, renders and prints them, and marks exactly
 * those entries sent once the printer accepted the job.
 */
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

#include <map>

// Every task below is created in a statement of its own and then awaited with std::move: GCC 12
// destroys temporaries of a co_await expression twice.

namespace tarvo {

namespace {

// Returned as the job when the sender was destroyed before the queue reached it, so the queue
// still receives a task to await.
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
      _journal(std::make_shared<KitchenJournal>(_preferences)) {
    connect(&state, &RestaurantTablesState::orderLineChanged, this,
            &KitchenTicketSender::onLineChanged);
    connect(&state, &RestaurantTablesState::tablesApplied, this,
            &KitchenTicketSender::onTablesApplied);
}

bool KitchenTicketSender::available() const {
    return _printer && _printer->choice().has_value();
}

bool KitchenTicketSender::autoSend() const {
    return storedKitchenAutoSend(_preferences);
}

KitchenTicket KitchenTicketSender::pendingFor(const RestaurantTable& table) const {
    // Orders without a positive id have nothing pending, and the journal is not asked.
    if (!table.activeOrder || table.activeOrder->id <= 0) return {};
    return _journal->pending(table.activeOrder->id);
}

bool KitchenTicketSender::canSendSelected() const {
    if (!_state || !available()) return false;
    const std::optional<RestaurantTable> table = _state->selectedFresh();
    // A table whose order is already queued or printing cannot be sent again, so a second tap
    // queues no second job.
    if (!table || !table->isOccupied || sending(table->id)) return false;
    return !pendingFor(*table).empty();
}

std::optional<std::int64_t> KitchenTicketSender::orderOfTable(std::int64_t tableId) const {
    if (!_state) return std::nullopt;
    std::optional<RestaurantTable> found;
    // The loop does not stop at the first match, so with duplicate ids the last table wins; the
    // selected table is only the fallback when the id is missing from the list.
    for (const RestaurantTable& table : _state->tables()) {
        if (table.id == tableId) found = table;
    }
    if (!found) {
        const std::optional<RestaurantTable> selected = _state->selectedFresh();
        if (selected && selected->id == tableId) found = selected;
    }
    if (!found || !found->activeOrder || found->activeOrder->id <= 0) return std::nullopt;
    return found->activeOrder->id;
}

QString KitchenTicketSender::tableNameOf(std::int64_t orderId) const {
    // The table the order is on now: it may have been moved since its dishes were added.
    if (_state) {
        for (const RestaurantTable& table : _state->tables()) {
            if (table.activeOrder && table.activeOrder->id == orderId) return table.name;
        }
    }
    // When no table holds the order any more, the name the journal recorded is used, and "Mesa"
    // when even that is absent.
    return _journal->tableName(orderId).value_or(QStringLiteral("Mesa"));
}

bool KitchenTicketSender::sending(std::int64_t tableId) const {
    const std::optional<std::int64_t> order = orderOfTable(tableId);
    return order && (_waiting.contains(*order) || _printing == *order);
}

void KitchenTicketSender::sendSelected() {
    if (!_state) return;
    const std::optional<RestaurantTable> table = _state->selectedFresh();
    if (table) sendTable(table->id);
}

void KitchenTicketSender::sendTable(std::int64_t tableId) {
    if (const std::optional<std::int64_t> order = orderOfTable(tableId)) sendOrder(*order);
}

void KitchenTicketSender::sendOrder(std::int64_t orderId) {
    // A call while the order's job has not started is ignored, because that job reads every unsent
    // entry when it starts and so covers later changes. A job already printing does not block a
    // new one, which then prints what came in meanwhile.
    if (!_state || !available() || orderId <= 0 || _waiting.contains(orderId)) return;
    _waiting.insert(orderId);
    QPointer<KitchenTicketSender> self(this);
    // The job captures a QPointer, not this, because the queue may run it after the sender is
    // destroyed; nothingToPrint is returned then.
    _state->till().kitchenQueue().enqueue([self, orderId]() -> QCoro::Task<> {
        if (!self) return nothingToPrint();
        return self->printTicket(orderId);
    });
    emit changed();
}

void KitchenTicketSender::onLineChanged(const OrderLineChange& change) {
    KitchenJournal::Change entry;
    entry.orderId = change.orderId;
    entry.tableId = change.tableId;
    entry.tableName = change.tableName;
    entry.itemId = change.itemId;
    entry.productId = change.productId;
    entry.name = change.name;
    entry.weighted = change.weighted;
    entry.quantity = change.quantity;
    // When the journal cannot be written, the change is neither announced nor sent, and the waiter
    // sees the error.
    try {
        _journal->record(entry);
    } catch (const PreferencesError& error) {
        qCWarning(lcRestaurant).noquote() << "kitchen journal not written:" << error.message();
        if (_state) {
            _state->show(QStringLiteral("No se pudo anotar para cocina: ") + error.message(),
                         RestaurantTablesState::kErrorColor);
        }
        return;
    }
    emit changed();
    // After the action that confirmed it has shown its own message.
    if (autoSend()) {
        const std::int64_t orderId = change.orderId;
        // The queued call has this as its context object, so Qt drops it if the sender is
        // destroyed before it runs.
        QMetaObject::invokeMethod(
            this, [this, orderId] { sendOrder(orderId); }, Qt::QueuedConnection);
    }
}

void KitchenTicketSender::onTablesApplied() {
    if (!_state) return;
    // Snapshot for closeOrders: every order open on some table, and each positive line id mapped
    // to its order.
    std::set<std::int64_t> open;
    std::map<std::int64_t, std::int64_t> lines;
    for (const RestaurantTable& table : _state->tables()) {
        if (!table.activeOrder || table.activeOrder->id <= 0) continue;
        open.insert(table.activeOrder->id);
        for (const TableOrderItem& item : table.activeOrder->items) {
            if (item.id > 0) lines[item.id] = table.activeOrder->id;
        }
    }
    try {
        _journal->closeOrders(open, lines);
    } catch (const PreferencesError& error) {
        // Closed on a later read; nothing of an open order is lost.
        qCWarning(lcRestaurant).noquote()
            << "kitchen journal: closed orders not dropped:" << error.message();
    }
}

QCoro::Task<> KitchenTicketSender::printTicket(std::int64_t orderId) {
    QPointer<KitchenTicketSender> self(this);
    // The order leaves _waiting as the job starts, so a sendOrder during the print queues a fresh
    // job for entries recorded after this snapshot.
    _waiting.erase(orderId);
    _printing = orderId;
    emit changed();

    // Taken before the wait: once the paper is out the entries count as sent, even when the
    // screen was discarded meanwhile (the store is the application's).
    const std::shared_ptr<KitchenJournal> journal = _journal;
    const std::vector<KitchenJournalEntry> entries = journal->unsent(orderId);
    const KitchenTicket ticket = kitchenTicketOf(entries);
    // With nothing to print, or with the state gone, the job ends and clears _printing without
    // printing.
    if (ticket.empty() || !_state) {
        _printing.reset();
        emit changed();
        co_return;
    }
    // Only these ids are marked sent later, so entries recorded while the printer works stay
    // unsent for the next ticket.
    std::set<std::int64_t> printed;
    for (const KitchenJournalEntry& entry : entries) printed.insert(entry.id);

    const QString tableName = tableNameOf(orderId);
    const RenderedKitchenTicket rendered = renderKitchenTicket(
        ticket, KitchenTicketHeading{tableName, _clock.nowLocal(), _state->session().userName});
    // A table named "Mesa 4" gives the job id "COMANDA-Mesa 4".
    const QString jobId = QStringLiteral("COMANDA-") + tableName;
    const QString jobName = printJobTitle() + QStringLiteral(" ") + jobId;

    std::optional<QString> failure;
    try {
        // The local copy keeps the printer alive across the suspension even if the sender is
        // destroyed meanwhile.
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
            // Uses the local journal copy, so marking works even when the sender no longer exists.
            journal->markSent(printed);
        } catch (const PreferencesError& error) {
            qCWarning(lcRestaurant).noquote()
                << "kitchen ticket printed but not recorded:" << error.message();
            recordFailure = error.message();
        }
    } else {
        qCWarning(lcRestaurant).noquote()
            << "kitchen ticket for order" << orderId << "not printed:" << *failure;
    }
    // The sender may have been destroyed during the await; members are touched only after this
    // check.
    if (!self) co_return;
    _printing.reset();
    RestaurantTablesState* state = _state;
    if (state == nullptr) co_return;

    // Three outcomes: not printed, printed but not recorded, or sent.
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
