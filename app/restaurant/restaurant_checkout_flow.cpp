#include "restaurant/restaurant_checkout_flow.h"

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "core/value_helpers.h"
#include "printing/print_chain.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <map>

// As in the tables state, every task is created in a statement of its own and then awaited with
// std::move (GCC 12 destroys temporaries of a co_await expression twice).

namespace tarvo {

namespace {

QString lineNames(const std::vector<TableOrderItem>& lines) {
    QStringList names;
    for (const TableOrderItem& line : lines) {
        names << line.quantityDisplay + QStringLiteral(" x ") + line.name();
    }
    return names.join(QStringLiteral(", "));
}

// Whether the payment took cash: its main method, or the cash part of a mixed payment.
bool takesCash(const Json& body) {
    const std::string cash = toStd(apiValue(PaymentMethod::cash));
    const Json payments = body.is_object() ? body.value("payments", Json()) : Json();
    if (payments.is_array() && !payments.empty()) {
        for (const Json& payment : payments) {
            if (payment.is_object() && payment.value("method", Json()) == cash &&
                asDouble(payment.value("amount", Json())) > 0) {
                return true;
            }
        }
        return false;
    }
    return body.is_object() && body.value("payment_method", Json()) == cash;
}

// The drawer pulse alone: a cash payment whose voucher is not printed. A drawer that does not
// open never fails the payment (the printer logs it).
QCoro::Task<> openDrawerAlone(std::shared_ptr<VoucherPrinter> printer) {
    auto opening = printer->openDrawer();
    co_await std::move(opening);
}

// One print job: the voucher as the server issues it (waiting for its stamp), then the printer.
// It owns copies of everything it uses; the screen may be gone when it ends.
QCoro::Task<> printVoucher(TarvoApi api, std::shared_ptr<VoucherPrinter> printer,
                           QPointer<RestaurantCheckoutFlow> flow, std::int64_t saleId,
                           std::optional<Json> initial, QString label, CashDrawer drawer) {
    QElapsedTimer stopwatch;
    stopwatch.start();
    QString failure;
    bool handedToPrinter = false;
    try {
        auto fetching = api.fetchSaleVoucherForPrint(saleId, initial);
        Json voucher = co_await std::move(fetching);
        handedToPrinter = true;
        auto printing = printer->printOfficialVoucher(label, std::move(voucher),
                                                      OfficialVoucherOptions{drawer, false});
        co_await std::move(printing);
        qCInfo(lcRestaurant).noquote() << QStringLiteral("TarvoPOS Zevuruzezuv mesa ") + label +
                                              QStringLiteral(" enviada a imprimir en ") +
                                              QString::number(stopwatch.elapsed()) +
                                              QStringLiteral("ms.");
        co_return;
    } catch (const ApiException& error) {
        failure = error.message();
    } catch (const PrinterException& error) {
        failure = error.message();
    } catch (const std::exception& error) {
        qCWarning(lcRestaurant) << "voucher preparation failed:" << error.what();
        failure = QStringLiteral("No se pudo preparar el voucher oficial.");
    } catch (...) {
        failure = QStringLiteral("No se pudo preparar el voucher oficial.");
    }
    qCWarning(lcRestaurant).noquote()
        << QStringLiteral("No se pudo imprimir el voucher oficial de venta ") +
               QString::number(saleId) + QStringLiteral(": ") + failure;
    // The cash is in the cashier's hand even when the voucher could not be had.
    if (!handedToPrinter && drawer == CashDrawer::open) {
        auto opening = openDrawerAlone(printer);
        co_await std::move(opening);
    }
    // Printing never undoes the sale: the message says it is recorded.
    if (flow) flow->reportPrintFailure(failure);
}

}  // namespace

RestaurantCheckoutFlow::RestaurantCheckoutFlow(RestaurantTablesState& state)
    : QObject(&state), _state(state) {
    // A print failure that came in while another action ran shows once that action is over.
    connect(&state, &RestaurantTablesState::changed, this, [this] {
        if (!_deferredPrintFailure || _state.busy()) return;
        const QString message = *_deferredPrintFailure;
        _deferredPrintFailure.reset();
        _state.show(message);
    });
}

RestaurantCheckoutFlow::~RestaurantCheckoutFlow() = default;

int RestaurantCheckoutFlow::pendingPrints() const {
    return _state.printChain().pending();
}

const std::vector<TableOrderItem>& RestaurantCheckoutFlow::pendingRestore(
    std::int64_t tableId) const {
    static const std::vector<TableOrderItem> none;
    const auto found = _pendingRestore.find(tableId);
    return found == _pendingRestore.end() ? none : found->second;
}

void RestaurantCheckoutFlow::reportPrintFailure(const QString& reason) {
    const QString message = QStringLiteral("Venta registrada, pero no se imprimio: ") + reason;
    if (_state.busy()) {
        _deferredPrintFailure = message;
        return;
    }
    // The default message colour, like the success messages.
    _state.show(message);
}

void RestaurantCheckoutFlow::showCompleted(const QString& message) {
    _state.show(message);
    if (_deferredPrintFailure) {
        _state.show(*_deferredPrintFailure);
        _deferredPrintFailure.reset();
    }
}

QString RestaurantCheckoutFlow::fingerprintOf(std::int64_t tableId, const Json& body,
                                              bool split) const {
    Json choices = body;
    choices.erase("client_uuid");
    Json bill = Json::array();
    for (const RestaurantTable& table : _state.tables()) {
        if (table.id != tableId || !table.activeOrder) continue;
        for (const TableOrderItem& item : table.activeOrder->items) {
            bill.push_back(Json::array({item.id, item.quantity, item.unitPrice}));
        }
        bill.push_back(table.activeOrder->amountDue());
    }
    return QString::number(tableId) + (split ? QStringLiteral("/split/") : QStringLiteral("/")) +
           QString::fromStdString(choices.dump()) + QString::fromStdString(bill.dump());
}

QCoro::Task<DiningCheckoutResponse> RestaurantCheckoutFlow::send(std::int64_t tableId, Json body,
                                                                 bool split) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const QString fingerprint = fingerprintOf(tableId, body, split);
    if (_unsettled && _unsettled->fingerprint == fingerprint) {
        qCInfo(lcRestaurant) << "retrying an unsettled checkout of table" << tableId
                             << "with its first client UUID";
        body["client_uuid"] = _unsettled->clientUuid;
    }
    const std::string clientUuid = body.value("client_uuid", std::string());
    const TarvoApi api = _state.api();
    std::optional<DiningCheckoutResponse> reply;
    try {
        auto request = split ? api.splitCheckoutDiningTable(tableId, std::move(body))
                             : api.checkoutDiningTable(tableId, std::move(body));
        reply = co_await std::move(request);
    } catch (...) {
        if (self) {
            if (outcomeUnknown(std::current_exception())) {
                _unsettled = Attempt{fingerprint, clientUuid};
            } else {
                _unsettled.reset();
            }
        }
        throw;
    }
    if (self) _unsettled.reset();
    co_return std::move(*reply);
}

QCoro::Task<> RestaurantCheckoutFlow::checkout(Json body) {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied) co_return;
    const std::int64_t tableId = table->id;
    if (!pendingRestore(tableId).empty()) {
        // The bill is incomplete until the kept lines are back: put them back first.
        auto retry = retryRestore();
        co_await std::move(retry);
        co_return;
    }
    auto action = _state.run([this, tableId, body] { return checkoutAction(tableId, body); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantCheckoutFlow::checkoutAction(std::int64_t tableId, Json body) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const bool cash = takesCash(body);
    auto sending = send(tableId, std::move(body), false);
    DiningCheckoutResponse reply = co_await std::move(sending);
    if (!self) co_return;
    enqueueAutoPrint(reply, cash);
    _state.setMode(RestaurantMode::table);
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    showCompleted(QStringLiteral("Mesa cobrada correctamente."));
}

QCoro::Task<> RestaurantCheckoutFlow::splitCheckout(Json body) {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table || !table->isOccupied) co_return;
    const std::int64_t tableId = table->id;
    if (!pendingRestore(tableId).empty()) {
        auto retry = retryRestore();
        co_await std::move(retry);
        co_return;
    }
    std::vector<TableOrderItem> keep = remainingItemsAfterSplit(table->activeOrder, body);
    auto action =
        _state.run([this, tableId, body, keep] { return splitAction(tableId, body, keep); });
    co_await std::move(action);
}

QCoro::Task<> RestaurantCheckoutFlow::splitAction(std::int64_t tableId, Json body,
                                                  std::vector<TableOrderItem> keep) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    const bool cash = takesCash(body);
    auto sending = send(tableId, std::move(body), true);
    DiningCheckoutResponse reply = co_await std::move(sending);
    if (!self) co_return;
    enqueueAutoPrint(reply, cash);
    auto reading = api.fetchDiningTable(tableId);
    RestaurantTable fresh = co_await std::move(reading);
    if (!self) co_return;
    if (!keep.empty() && !fresh.isOccupied) {
        auto restoring = restoreRemainingItems(tableId, keep);
        co_await std::move(restoring);
        if (!self) co_return;
        auto again = api.fetchDiningTable(tableId);
        fresh = co_await std::move(again);
        if (!self) co_return;
    }
    const RestaurantTablesState::TablesTicket ticket = _state.beginTablesRead();
    auto listing = api.fetchDiningTables();
    std::vector<RestaurantTable> tables = co_await std::move(listing);
    if (!self) co_return;
    for (RestaurantTable& entry : tables) {
        if (entry.id == tableId) entry = fresh;
    }
    _state.setMode(RestaurantMode::table);
    if (!_state.applyTables(std::move(tables), ticket, tableId)) _state.applyTable(fresh);
    showCompleted(QStringLiteral("Cuenta dividida y cobrada correctamente."));
}

QCoro::Task<> RestaurantCheckoutFlow::restoreRemainingItems(std::int64_t tableId,
                                                            std::vector<TableOrderItem> lines) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    // Kept before the first request: a failure anywhere leaves exactly the lines not yet back.
    _pendingRestore[tableId] = lines;
    emit changed();
    std::exception_ptr error;
    try {
        auto reading = api.fetchDiningTable(tableId);
        const RestaurantTable table = co_await std::move(reading);
        if (!self) co_return;
        if (!table.isOccupied) {
            auto opening = api.openDiningTable(tableId);
            co_await std::move(opening);
            if (!self) co_return;
        }
        while (!_pendingRestore[tableId].empty()) {
            const TableOrderItem line = _pendingRestore[tableId].front();
            if (line.productId) {
                auto adding =
                    api.addDiningProduct(tableId, *line.productId, line.quantity, line.notes);
                co_await std::move(adding);
            } else {
                QString name = line.customName.value_or(QString()).trimmed();
                if (name.isEmpty()) name = line.productName.trimmed();
                if (name.isEmpty()) name = QStringLiteral("Producto");
                auto adding =
                    api.addDiningCustom(tableId, name, line.quantity, line.unitPrice, line.notes);
                co_await std::move(adding);
            }
            if (!self) co_return;
            std::vector<TableOrderItem>& pending = _pendingRestore[tableId];
            pending.erase(pending.begin());
        }
        _pendingRestore.erase(tableId);
        emit changed();
        co_return;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) co_return;
    const std::vector<TableOrderItem>& left = _pendingRestore[tableId];
    qCWarning(lcRestaurant) << left.size() << "unpaid lines of table" << tableId
                            << "could not be put back";
    emit changed();
    std::rethrow_exception(error);
}

QCoro::Task<> RestaurantCheckoutFlow::retryRestore() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    if (pendingRestore(tableId).empty()) co_return;
    QPointer<RestaurantCheckoutFlow> self(this);
    auto action = _state.run([this, tableId] { return retryAction(tableId); });
    co_await std::move(action);
    if (!self) co_return;
    const std::vector<TableOrderItem>& left = pendingRestore(tableId);
    if (!left.empty()) {
        _state.show(QStringLiteral("Quedan productos sin reponer en la mesa: ") + lineNames(left) +
                        QStringLiteral(". Toca \"Reponer productos\" para intentarlo de nuevo."),
                    RestaurantTablesState::kErrorColor);
    }
}

QCoro::Task<> RestaurantCheckoutFlow::retryAction(std::int64_t tableId) {
    QPointer<RestaurantCheckoutFlow> self(this);
    auto restoring = restoreRemainingItems(tableId, pendingRestore(tableId));
    co_await std::move(restoring);
    if (!self) co_return;
    auto refresh = _state.refreshTables(tableId);
    co_await std::move(refresh);
    if (!self) co_return;
    _state.show(QStringLiteral(
        "Productos pendientes repuestos en la mesa. Revisa el total antes de cobrar."));
}

std::vector<TableOrderItem> RestaurantCheckoutFlow::remainingItemsAfterSplit(
    const std::optional<TableOrder>& order, const Json& body) {
    if (!order || !body.is_object() || body.value("split_mode", Json()) != "items") return {};
    std::map<std::int64_t, double> paid;
    const Json items = body.value("items", Json::array());
    if (items.is_array()) {
        for (const Json& entry : items) {
            if (!entry.is_object()) continue;
            const std::optional<std::int64_t> id = asInt(entry.value("item_id", Json()));
            if (!id) continue;
            paid[*id] = asDouble(entry.value("quantity", Json()));
        }
    }
    std::vector<TableOrderItem> kept;
    for (const TableOrderItem& line : order->items) {
        const auto found = paid.find(line.id);
        const double left = line.quantity - (found == paid.end() ? 0 : found->second);
        if (left > 0) kept.push_back(line.copyWith(left));
    }
    return kept;
}

void RestaurantCheckoutFlow::enqueueAutoPrint(const DiningCheckoutResponse& reply, bool tookCash) {
    std::shared_ptr<VoucherPrinter> printer = _state.printer();
    const CashDrawer drawer =
        tookCash && printer->opensDrawerOnCash() ? CashDrawer::open : CashDrawer::keepClosed;
    const bool prints = reply.shouldAutoPrint() && reply.saleId;
    if (!prints && drawer == CashDrawer::open) {
        _state.printChain().enqueue([printer] { return openDrawerAlone(printer); });
    }
    if (!reply.shouldAutoPrint()) return;
    if (!reply.saleId) {
        qCInfo(lcRestaurant).noquote()
            << "TarvoPOS Zevuruzezuv: cobro sin sale_id; no se puede pedir voucher oficial.";
        return;
    }
    const TarvoApi api = _state.api();
    const QPointer<RestaurantCheckoutFlow> flow(this);
    const std::int64_t saleId = *reply.saleId;
    const std::optional<Json> voucher = reply.voucher;
    const QString label = reply.ticketLabel();
    _state.printChain().enqueue([api, printer, flow, saleId, voucher, label, drawer] {
        return printVoucher(api, printer, flow, saleId, voucher, label, drawer);
    });
}

// --- Started without waiting ----------------------------------------------------------------

namespace {

QCoro::Task<> swallow(QCoro::Task<> task) {
    // run() reports every failure of the action itself; what could still escape is logged.
    try {
        co_await std::move(task);
    } catch (const std::exception& error) {
        qCWarning(lcRestaurant) << "checkout task failed:" << error.what();
    } catch (...) {
        qCWarning(lcRestaurant) << "checkout task failed";
    }
}

}  // namespace

void RestaurantCheckoutFlow::startCheckout(Json body) {
    swallow(checkout(std::move(body)));
}

void RestaurantCheckoutFlow::startSplitCheckout(Json body) {
    swallow(splitCheckout(std::move(body)));
}

void RestaurantCheckoutFlow::startRetryRestore() {
    swallow(retryRestore());
}

}  // namespace tarvo
