/*
 * Pays an occupied dining table, whole or split, through the server. Each payment attempt is kept
 * in UnsettledDocuments under a per-table slot, so a payment whose outcome is unknown is sent
 * again with its first client UUID. Once the server records a payment, the code queues printing or
 * a drawer pulse on the state's print chain, reads the tables back and returns to table mode. For
 * a split by items, the unpaid lines are stored in a restore slot, and restoreMissing puts them
 * back by comparing target quantities per line key with what the server holds. Print failures that
 * arrive while the state is busy wait until it is idle.
 */
#include "restaurant/restaurant_checkout_flow.h"

#include "backend/api_exception.h"
#include "backend/client_uuid_attempt.h"
#include "backend/payment_types.h"
#include "cash_register/cash_register_flow.h"
#include "core/value_helpers.h"
#include "printing/print_chain.h"
#include "printing/printer_records.h"
#include "printing/voucher_printer.h"
#include "restaurant/restaurant_log.h"
#include "restaurant/restaurant_tables_state.h"
#include "restaurant/table_order_guard.h"
#include "till/till.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <map>
#include <stdexcept>

// As in the tables state, every task is created in a statement of its own and then awaited with
// std::move (GCC 12 destroys temporaries of a co_await expression twice).

namespace tarvo {

namespace {

// Prefix of the payment slot names: paymentSlot(7) gives "table-7".
const QString kPaymentPrefix = QStringLiteral("table-");
// Prefix of the restore slots; the constructor scans every slot starting with it to recover lines
// left by an earlier session.
const QString kRestorePrefix = QStringLiteral("restore-");
// Tolerance for comparing quantities held as doubles, so weighted amounts that differ only by
// rounding count as equal.
constexpr double kQuantityEpsilon = 1e-6;

// Where a table's unsettled payment and its unpaid lines are kept with the account.
QString paymentSlot(std::int64_t tableId) {
    return kPaymentPrefix + QString::number(tableId);
}

// The slot holding a table's unpaid lines and, once computed, the restore target; restored()
// removes it.
QString restoreSlot(std::int64_t tableId) {
    return kRestorePrefix + QString::number(tableId);
}

std::optional<std::int64_t> orderIdOf(const RestaurantTable& table) {
    // An order with a non-positive id counts as no order, which sameOrder then treats as matching
    // any kept payment.
    if (!table.activeOrder || table.activeOrder->id <= 0) return std::nullopt;
    return table.activeOrder->id;
}

// An unsettled payment belongs to the order it was made for; a table known to hold another one
// now cannot be paid with it.
bool sameOrder(const Json& kept, const std::optional<std::int64_t>& orderId) {
    const Json keptOrder = kept.value("order_id", Json());
    // If either the kept order or the open order is unknown, the kept payment is assumed to
    // belong, so it stays pending; for example, a kept order_id 12 against open order 15 gives
    // false.
    if (!keptOrder.is_number_integer() || !orderId) return true;
    return keptOrder.get<std::int64_t>() == *orderId;
}

// The table's payment attempt (whole or split). An unsettled one made for an order no longer open
// there is given up: it cannot pay the order open now.
ClientUuidAttempt paymentAttempt(std::shared_ptr<UnsettledDocuments> documents,
                                 std::int64_t tableId, const std::optional<std::int64_t>& orderId) {
    // Constructing the attempt reads whatever is already kept under the table's payment slot.
    ClientUuidAttempt attempt(std::move(documents), paymentSlot(tableId));
    if (attempt.pending() && !sameOrder(attempt.data(), orderId)) {
        qCInfo(lcRestaurant) << "an unsettled payment of table" << tableId
                             << "was for an order no longer open there; given up";
        // Forgetting drops the slot, so the later begin() starts a fresh attempt instead of a
        // retry.
        attempt.forget();
    }
    return attempt;
}

// Serialises each line field by field, with absent optionals as null, so the lines can live in the
// attempt's kept data and the restore slot across sessions.
Json linesToJson(const std::vector<TableOrderItem>& lines) {
    Json list = Json::array();
    for (const TableOrderItem& line : lines) {
        Json entry = Json::object();
        entry["id"] = line.id;
        entry["product_id"] = line.productId ? Json(*line.productId) : Json(nullptr);
        entry["product_name"] = toStd(line.productName);
        entry["custom_name"] = line.customName ? Json(toStd(*line.customName)) : Json(nullptr);
        entry["quantity"] = line.quantity;
        entry["quantity_display"] = toStd(line.quantityDisplay);
        entry["unit_price"] = line.unitPrice;
        entry["line_total"] = line.lineTotal;
        entry["is_weighted"] = line.isWeighted;
        entry["notes"] = line.notes ? Json(toStd(*line.notes)) : Json(nullptr);
        list.push_back(std::move(entry));
    }
    return list;
}

std::vector<TableOrderItem> linesFromJson(const Json& json) {
    std::vector<TableOrderItem> lines;
    if (!json.is_array()) return lines;
    for (const Json& entry : json) {
        if (!entry.is_object()) continue;
        try {
            TableOrderItem line = TableOrderItem::fromJson(entry);
            // Lines with zero or negative quantity are dropped; a kept list that yields nothing
            // makes the constructor remove its slot.
            if (line.quantity > 0) lines.push_back(std::move(line));
        } catch (const std::exception&) {
            // A damaged entry is left out; the others still go back.
        }
    }
    return lines;
}

QString restoredName(const TableOrderItem& line) {
    // Trimmed, so a name of only spaces counts as empty and the next source is used; the fixed
    // word is the last fallback.
    QString name = line.customName.value_or(QString()).trimmed();
    if (name.isEmpty()) name = line.productName.trimmed();
    if (name.isEmpty()) name = QStringLiteral("Producto");
    return name;
}

// The server keeps a product added again with the same notes as one line, and a free item as a
// line of its own name and price.
QString lineKey(const TableOrderItem& line) {
    // Notes are trimmed so the same notes typed with extra spaces still match. Examples: product
    // 42 with no notes gives "p/42/"; a free item "Postre" at 3.5 gives "c/Postre/3.50/", because
    // the price is formatted to two decimals so that 3.5 and 3.50 share a key.
    const QString notes = line.notes.value_or(QString()).trimmed();
    if (line.productId) {
        return QStringLiteral("p/%1/%2").arg(*line.productId).arg(notes);
    }
    return QStringLiteral("c/%1/%2/%3")
        .arg(restoredName(line))
        .arg(QString::number(line.unitPrice, 'f', 2))
        .arg(notes);
}

// The UUID the checkout view gave the body, for a payment that is not a retry.
QString proposedUuid(const Json& body) {
    const Json* uuid = member(body, "client_uuid");
    // Gives an empty string when the body has no string client_uuid; that empty value is what
    // attempt.begin then receives.
    return uuid != nullptr && uuid->is_string() ? fromStd(uuid->get<std::string>()) : QString();
}

bool isAuthorisationFailure(const std::exception_ptr& failure) {
    try {
        // The exception is rethrown only to inspect its type; a status of 401 or 403 makes callers
        // rethrow the failure instead of treating it as a failed reread.
        std::rethrow_exception(failure);
    } catch (const ApiException& error) {
        const std::optional<int> status = error.statusCode();
        return status == 401 || status == 403;
    } catch (...) {
        return false;
    }
}

// " El cobro ya estaba registrado como Boleta con Efectivo." when the server answered with a
// payment recorded by an earlier attempt whose document or method differs from the body sent.
QString recordedAs(const DiningCheckoutResponse& reply, const Json& sent) {
    // Returns nothing unless the reply has a voucher object. A type or method counts as different
    // only when the server reported a non-empty value that differs from what was sent; for
    // example, voucher_type sent as one kind and recorded as another adds the sentence.
    if (!reply.voucher || !reply.voucher->is_object()) return QString();
    const Json& voucher = *reply.voucher;
    const QString type = textOr(objectAt(voucher, "document"), "type", QString());
    const QString method = textOr(objectAt(voucher, "payment"), "method", QString());
    const QString sentType = fromStd(sent.value("voucher_type", std::string()));
    const QString sentMethod = fromStd(sent.value("payment_method", std::string()));
    const bool otherType = !type.isEmpty() && type != sentType;
    const bool otherMethod = !method.isEmpty() && method != sentMethod;
    if (!otherType && !otherMethod) return QString();
    return QStringLiteral(" El cobro ya estaba registrado como ") + voucherTypeLabelFromApi(type) +
           QStringLiteral(" con ") + paymentMethodLabelFromApi(method) + QStringLiteral(".");
}

QString lineNames(const std::vector<TableOrderItem>& lines) {
    QStringList names;
    for (const TableOrderItem& line : lines) {
        // Each entry reads as quantityDisplay, " x ", then the name, for example "2 x Pizza", and
        // the entries are joined with commas for the retry message.
        names << line.quantityDisplay + QStringLiteral(" x ") + line.name();
    }
    return names.join(QStringLiteral(", "));
}

// Whether the payment took cash: its main method, or the cash part of a mixed payment.
bool takesCash(const Json& body) {
    const std::string cash = toStd(apiValue(PaymentMethod::cash));
    const Json payments = body.is_object() ? body.value("payments", Json()) : Json();
    // A non-empty payments array alone decides: [{card, 20}, {cash, 0}] gives false because the
    // cash amount is not positive. payment_method is consulted only when the array is absent or
    // empty.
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
    // Times the whole job, fetch and print together, for the log line on success.
    QElapsedTimer stopwatch;
    stopwatch.start();
    QString failure;
    // Tells a failure to get the voucher apart from a failure of the printer; the drawer option
    // was already handed to the printer in the second case, so only the first pulses the drawer on
    // its own.
    bool handedToPrinter = false;
    try {
        // initial is the voucher from the checkout reply, if any, passed to the fetch.
        auto fetching = api.fetchSaleVoucherForPrint(saleId, initial);
        Json voucher = co_await std::move(fetching);
        // Set before printing starts, so a printer failure does not lead to a second drawer pulse
        // below.
        handedToPrinter = true;
        auto printing = printer->printOfficialVoucher(label, std::move(voucher),
                                                      OfficialVoucherOptions{drawer, false});
        co_await std::move(printing);
        qCInfo(lcRestaurant).noquote() << QStringLiteral("TarvoPOS Zevuruzezuv mesa ") + label +
                                              QStringLiteral(" enviada a imprimir en ") +
                                              QString::number(stopwatch.elapsed()) +
                                              QStringLiteral("ms.");
        // Returning here keeps the failure log and message below for the failure paths only.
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

// The state is the QObject parent, so the flow is destroyed with it. The documents store is built
// from the till's preferences, the session's account URL and the user's email.
RestaurantCheckoutFlow::RestaurantCheckoutFlow(RestaurantTablesState& state)
    : QObject(&state),
      _state(state),
      _documents(std::make_shared<UnsettledDocuments>(state.till().preferences(),
                                                      state.till().session().accountUrl,
                                                      state.till().session().userEmail)) {
    // A print failure that came in while another action ran shows once that action is over.
    connect(&state, &RestaurantTablesState::changed, this, [this] {
        // Nothing is shown while another action still runs; the changed signal brings this handler
        // back once the state is idle.
        if (!_deferredPrintFailure || _state.busy()) return;
        const QString message = *_deferredPrintFailure;
        // Cleared before it is shown, so the message appears once.
        _deferredPrintFailure.reset();
        _state.show(message);
    });
    // Unpaid lines kept by an earlier session (a logout, a restart) are still to be put back.
    for (const QString& slot : _documents->slotsStartingWith(kRestorePrefix)) {
        bool valid = false;
        // The table id comes from the slot suffix: "restore-12" gives 12. A slot whose suffix does
        // not parse, or that cannot be read, is skipped and left in place.
        const std::int64_t tableId = slot.mid(kRestorePrefix.size()).toLongLong(&valid);
        const std::optional<Json> kept = _documents->read(slot);
        if (!valid || !kept) continue;
        std::vector<TableOrderItem> lines = linesFromJson(kept->value("lines", Json::array()));
        if (lines.empty()) {
            _documents->remove(slot);
        } else {
            qCInfo(lcRestaurant) << lines.size() << "unpaid lines of table" << tableId
                                 << "are still to be put back";
            _pendingRestore[tableId] = std::move(lines);
            const Json target = kept->value("target", Json());
            // The target is recovered only when it carries a quantities object; without one,
            // restoreMissing computes a new target.
            if (target.is_object() && target.value("quantities", Json()).is_object()) {
                RestoreTarget restore;
                const Json order = target.value("order_id", Json());
                if (order.is_number_integer()) restore.orderId = order.get<std::int64_t>();
                for (const auto& [key, quantity] : target["quantities"].items()) {
                    // Non-numeric quantities are skipped, so a damaged entry does not stop the
                    // others.
                    if (quantity.is_number()) restore.quantities[fromStd(key)] = quantity;
                }
                _restoreTarget[tableId] = std::move(restore);
            }
        }
    }
}

RestaurantCheckoutFlow::~RestaurantCheckoutFlow() = default;

int RestaurantCheckoutFlow::pendingPrints() const {
    // Counts the jobs still waiting on the print chain shared with the tables state.
    return _state.printChain().pending();
}

const std::vector<TableOrderItem>& RestaurantCheckoutFlow::pendingRestore(
    std::int64_t tableId) const {
    // A static empty vector lets tables without pending lines return by reference. A reference to
    // a map entry stays valid only until that table's entry is erased or replaced.
    static const std::vector<TableOrderItem> none;
    const auto found = _pendingRestore.find(tableId);
    return found == _pendingRestore.end() ? none : found->second;
}

std::optional<QString> RestaurantCheckoutFlow::unsettledPayment(std::int64_t tableId) const {
    // pending() holds a value while an attempt of unknown outcome is kept under the table's slot.
    return ClientUuidAttempt(_documents, paymentSlot(tableId)).pending();
}

void RestaurantCheckoutFlow::reportPrintFailure(const QString& reason) {
    const QString message = QStringLiteral("Venta registrada, pero no se imprimio: ") + reason;
    // Only the latest deferred message is kept; it is shown by the constructor's changed handler
    // or by showCompleted.
    if (_state.busy()) {
        _deferredPrintFailure = message;
        return;
    }
    // The default message colour, like the success messages.
    _state.show(message);
}

void RestaurantCheckoutFlow::showCompleted(const QString& message) {
    _state.show(message);
    // The deferred print failure follows the success message, so the cashier sees both.
    if (_deferredPrintFailure) {
        _state.show(*_deferredPrintFailure);
        _deferredPrintFailure.reset();
    }
}

std::optional<QString> RestaurantCheckoutFlow::unsettledOfOtherKind(std::int64_t tableId,
                                                                    bool split) const {
    // The slot is read directly, without the order check of paymentAttempt.
    const ClientUuidAttempt attempt(_documents, paymentSlot(tableId));
    if (!attempt.pending()) return std::nullopt;
    const bool keptSplit = attempt.data().value("split", false);
    // No refusal when nothing is pending or when the kept attempt is of the same kind. A pending
    // split cannot be settled by a whole payment, or the reverse, since the retry must carry the
    // same client UUID with a matching request.
    if (keptSplit == split) return std::nullopt;
    return keptSplit ? QStringLiteral(
                           "El cobro parcial anterior de esta mesa pudo registrarse. "
                           "Cobra de nuevo la division para confirmarlo.")
                     : QStringLiteral(
                           "El cobro anterior de esta mesa pudo registrarse. Cobra "
                           "de nuevo la mesa completa para confirmarlo.");
}

QCoro::Task<std::optional<DiningCheckoutResponse>> RestaurantCheckoutFlow::guardedRequest(
    std::int64_t tableId, TableAction action, Json body, bool retry, ClientUuidAttempt& attempt) {
    // The lambda captures body and reply by reference; this is sound only because guarded is
    // awaited in this same frame.
    const TarvoApi api = _state.api();
    const bool split = action == TableAction::split;
    std::optional<DiningCheckoutResponse> reply;
    try {
        // A retry of an attempt whose outcome is unknown goes to the server as it is, unread: the
        // server knows it by its client UUID even when the table closed since.
        auto guarded = TableOrderGuard::run(
            &_state, ShownTable::on(_state, tableId), action,
            [api, tableId, split, &body,
             &reply](std::optional<ExpectedOrder> expected) -> QCoro::Task<> {
                // withExpectedOrder adds the order the guard expects, so the server can refuse the
                // payment if the order changed.
                Json request = withExpectedOrder(body, expected);
                auto sending = split ? api.splitCheckoutDiningTable(tableId, std::move(request))
                                     : api.checkoutDiningTable(tableId, std::move(request));
                reply = co_await std::move(sending);
            },
            !retry);
        co_await std::move(guarded);
    } catch (...) {
        // Any exception marks the attempt failed and is rethrown for run() to report; a failed
        // attempt stays for the next retry.
        attempt.failed(std::current_exception());
        throw;
    }
    // Stopped by the guard, or refused because the order changed: nothing was recorded.
    if (!reply) attempt.forget();
    co_return reply;
}

QCoro::Task<std::optional<RestaurantTable>> RestaurantCheckoutFlow::tableToPay(Json body,
                                                                               bool split) {
    std::optional<RestaurantTable> table = _state.selectedFresh();
    // A table that is not occupied, or a cash question already open, ends the payment before
    // anything is sent.
    if (!table || !table->isOccupied || _askingCash) co_return std::nullopt;
    const std::int64_t tableId = table->id;
    if (!pendingRestore(tableId).empty() || awaitingReload(tableId)) {
        // The bill is incomplete or not known until the table is read: never paid before that.
        auto retry = retryRestore();
        co_await std::move(retry);
        co_return std::nullopt;
    }
    // A pending attempt of the other kind is refused in the error colour.
    if (const auto refusal = unsettledOfOtherKind(tableId, split)) {
        _state.show(*refusal, RestaurantTablesState::kErrorColor);
        co_return std::nullopt;
    }
    // A payment sent before whose outcome is unknown is not asked about again: it may be taken.
    if (!takesCash(body) || unsettledPayment(tableId)) co_return table;
    QPointer<RestaurantCheckoutFlow> self(this);
    // Blocks a second payment from starting while mayTakeCash is still waiting for an answer.
    _askingCash = true;
    auto asking = _state.cashRegisterFlow()->mayTakeCash();
    const bool goOn = co_await std::move(asking);
    // The flow may be destroyed while the question is open; its members are then left untouched.
    if (!self) co_return std::nullopt;
    _askingCash = false;
    if (!goOn) co_return std::nullopt;
    // The waiter may have moved on meanwhile: only the table still shown is paid.
    table = _state.selectedFresh();
    // Another table chosen meanwhile, or this one freed, cancels the payment.
    if (!table || table->id != tableId || !table->isOccupied) co_return std::nullopt;
    co_return table;
}

QCoro::Task<> RestaurantCheckoutFlow::checkout(Json body) {
    auto asking = tableToPay(body, false);
    const std::optional<RestaurantTable> shown = co_await std::move(asking);
    if (!shown) co_return;
    const std::int64_t tableId = shown->id;
    const std::optional<std::int64_t> orderId = orderIdOf(*shown);
    // The waiter's taps count from here: a table chosen while the payment runs stays chosen.
    const std::uint64_t taps = _state.beginTablesRead().taps;
    // The body is copied into the lambda because run() takes a factory that builds the action
    // later.
    auto action = _state.run([this, tableId, orderId, body, taps] {
        return checkoutAction(tableId, orderId, body, taps);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantCheckoutFlow::checkoutAction(std::int64_t tableId,
                                                     std::optional<std::int64_t> orderId, Json body,
                                                     std::uint64_t taps) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    const bool cash = takesCash(body);
    ClientUuidAttempt attempt = paymentAttempt(_documents, tableId, orderId);
    const bool retry = attempt.pending().has_value();
    if (retry) {
        qCInfo(lcRestaurant) << "paying table" << tableId << "again with its first client UUID";
    }
    // A retry reuses the kept data, so split and order_id stay as first stored.
    Json kept = retry ? attempt.data() : Json::object();
    if (!retry) {
        kept["split"] = false;
        kept["order_id"] = orderId ? Json(*orderId) : Json(nullptr);
    }
    // begin() records kept under the slot and returns the client UUID the body then carries; on a
    // retry it is the first attempt's UUID.
    const QString clientUuid = attempt.begin(kept, proposedUuid(body));
    body["client_uuid"] = toStd(clientUuid);
    // A copy taken before body is moved, so recordedAs can compare the reply with what was
    // actually sent.
    const Json sent = body;

    auto paying = guardedRequest(tableId, TableAction::pay, std::move(body), retry, attempt);
    const std::optional<DiningCheckoutResponse> reply = co_await std::move(paying);
    // No reply means nothing was recorded, and guardedRequest has already forgotten the attempt.
    if (!reply) co_return;
    // Settled before the self check: the attempt holds its own pointer to the documents, so it can
    // be released even when the flow is gone.
    attempt.succeeded();
    if (!self) co_return;
    // The print is queued before the reread, so a failed reread still prints the voucher.
    enqueueAutoPrint(*reply, cash);
    const QString done = QStringLiteral("Mesa cobrada correctamente.") + recordedAs(*reply, sent);
    std::exception_ptr rereadFailure;
    try {
        auto reread = rereadTables(tableId, taps);
        co_await std::move(reread);
    } catch (...) {
        rereadFailure = std::current_exception();
    }
    if (!self) co_return;
    if (rereadFailure) {
        // Authorisation failures go up to run(); any other reread failure leaves the table marked
        // for reload.
        if (isAuthorisationFailure(rereadFailure)) std::rethrow_exception(rereadFailure);
        // With no order left, recordedWithoutReread shows the table as free.
        recordedWithoutReread(tableId, std::nullopt,
                              done + QStringLiteral(" No se pudo actualizar la mesa: toca "
                                                    "\"Actualizar mesa\" antes de seguir."));
        co_return;
    }
    showCompleted(done);
}

QCoro::Task<> RestaurantCheckoutFlow::splitCheckout(Json body) {
    auto asking = tableToPay(body, true);
    const std::optional<RestaurantTable> shown = co_await std::move(asking);
    if (!shown) co_return;
    const std::int64_t tableId = shown->id;
    const std::optional<std::int64_t> orderId = orderIdOf(*shown);
    // The lines to keep come from the order shown before the payment, the bill the cashier split.
    std::vector<TableOrderItem> keep = remainingItemsAfterSplit(shown->activeOrder, body);
    const std::uint64_t taps = _state.beginTablesRead().taps;
    auto action = _state.run([this, tableId, orderId, body, keep, taps] {
        return splitAction(tableId, orderId, body, keep, taps);
    });
    co_await std::move(action);
}

QCoro::Task<> RestaurantCheckoutFlow::splitAction(std::int64_t tableId,
                                                  std::optional<std::int64_t> orderId, Json body,
                                                  std::vector<TableOrderItem> keep,
                                                  std::uint64_t taps) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    // A copy of the shared store, so the restore slot can still be written after the flow is gone.
    const std::shared_ptr<UnsettledDocuments> documents = _documents;
    const bool cash = takesCash(body);
    ClientUuidAttempt attempt = paymentAttempt(documents, tableId, orderId);
    const bool retry = attempt.pending().has_value();
    Json kept;
    if (retry) {
        // The same part as first chosen, with whatever payment the cashier chose now.
        qCInfo(lcRestaurant) << "paying the split of table" << tableId
                             << "again with its first client UUID";
        kept = attempt.data();
        // The split choice comes from kept split_keys, not from the current body; the payment
        // fields of the new body stay.
        for (const char* key : {"split_mode", "split_amount", "items"}) body.erase(key);
        const Json split = kept.value("split_keys", Json::object());
        if (split.is_object()) {
            for (const auto& [key, value] : split.items()) body[key] = value;
        }
        // On a retry, the unpaid lines are the ones stored with the first attempt.
        keep = linesFromJson(kept.value("keep", Json::array()));
    } else {
        kept = Json::object();
        kept["split"] = true;
        kept["order_id"] = orderId ? Json(*orderId) : Json(nullptr);
        Json split = Json::object();
        // Only the keys present in the body are kept, so a split by amount stores no items.
        for (const char* key : {"split_mode", "split_amount", "items"}) {
            if (body.contains(key)) split[key] = body[key];
        }
        kept["split_keys"] = std::move(split);
        kept["keep"] = linesToJson(keep);
    }
    const QString clientUuid = attempt.begin(kept, proposedUuid(body));
    body["client_uuid"] = toStd(clientUuid);
    const Json sent = body;

    auto paying = guardedRequest(tableId, TableAction::split, std::move(body), retry, attempt);
    const std::optional<DiningCheckoutResponse> reply = co_await std::move(paying);
    if (!reply) co_return;
    // Recorded: the unpaid lines are kept before the attempt is let go, so that whatever
    // happens from here they are put back.
    if (!keep.empty()) {
        documents->write(restoreSlot(tableId), Json{{"lines", linesToJson(keep)}});
    }
    attempt.succeeded();
    if (!self) co_return;
    if (!keep.empty()) {
        // The old target is dropped so restoreMissing computes one from what the table holds now.
        _restoreTarget.erase(tableId);
        _pendingRestore[tableId] = keep;
        emit changed();
    }
    enqueueAutoPrint(*reply, cash);
    const QString done =
        QStringLiteral("Cuenta dividida y cobrada correctamente.") + recordedAs(*reply, sent);

    std::exception_ptr rereadFailure;
    try {
        std::optional<RestaurantTable> fresh;
        // With lines to put back, the table read comes from restoreMissing after it adds them;
        // otherwise it is a plain fetch.
        if (!pendingRestore(tableId).empty()) {
            auto restoring = restoreMissing(tableId);
            fresh = co_await std::move(restoring);
        } else {
            auto reading = api.fetchDiningTable(tableId);
            fresh = co_await std::move(reading);
        }
        if (!self) co_return;
        auto reread = rereadTables(tableId, taps, fresh);
        co_await std::move(reread);
    } catch (...) {
        rereadFailure = std::current_exception();
    }
    if (!self) co_return;
    if (rereadFailure) {
        if (isAuthorisationFailure(rereadFailure)) std::rethrow_exception(rereadFailure);
        // Decides whether the message points to putting the products back or to updating the
        // table.
        const bool linesKept = !pendingRestore(tableId).empty();
        std::optional<TableOrder> left;
        for (const RestaurantTable& table : _state.tables()) {
            if (table.id != tableId || !table.activeOrder) continue;
            double total = 0;
            for (const TableOrderItem& line : keep) total += line.lineTotal;
            // Example: kept lines totalling 11.9 at ivaRate 19 give divisor 1.19, so copyWith gets
            // 10, 1.9 and 11.9.
            const double divisor = 1 + _state.posContext().ivaRate / 100;
            left =
                table.activeOrder->copyWith(keep, total / divisor, total - total / divisor, total);
        }
        recordedWithoutReread(
            tableId, left,
            done + (linesKept ? QStringLiteral(" No se pudo actualizar la mesa; los productos por "
                                               "pagar quedan guardados: toca \"Reponer "
                                               "productos\".")
                              : QStringLiteral(" No se pudo actualizar la mesa: toca "
                                               "\"Actualizar mesa\" antes de seguir.")));
        co_return;
    }
    showCompleted(done);
}

void RestaurantCheckoutFlow::recordedWithoutReread(std::int64_t tableId,
                                                   const std::optional<TableOrder>& left,
                                                   const QString& message) {
    qCWarning(lcRestaurant) << "payment of table" << tableId << "recorded; table not read back";
    // The table shows what the payment left (nothing, or the unpaid lines), never the bill
    // already paid, and it is read again before anything else is paid on it.
    for (const RestaurantTable& table : _state.tables()) {
        // Each listed entry with this id is replaced by its post-payment view through applyTable.
        if (table.id != tableId) continue;
        RestaurantTable after = table;
        if (left && !left->items.empty()) {
            after = table.copyWith(*left);
        } else {
            after.isOccupied = false;
            after.activeOrder.reset();
        }
        _state.applyTable(after);
    }
    // Until rereadTables clears this mark, tableToPay sends the cashier to retryRestore instead of
    // paying.
    _awaitingReload.insert(tableId);
    leavePayment(tableId);
    emit changed();
    showCompleted(message);
}

QCoro::Task<> RestaurantCheckoutFlow::rereadTables(std::int64_t tableId, std::uint64_t taps,
                                                   std::optional<RestaurantTable> fresh) {
    // rereadTables throws on failure, and callers decide which failures still count as a recorded
    // payment.
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    RestaurantTablesState::TablesTicket ticket = _state.beginTablesRead();
    // Uses the taps counted before the payment, so a table chosen while the payment ran stays
    // chosen.
    ticket.taps = taps;
    auto listing = api.fetchDiningTables();
    std::vector<RestaurantTable> tables = co_await std::move(listing);
    if (!self) co_return;
    // An empty listing is treated as a failed read, so the table stays marked for reload.
    if (tables.empty()) throw std::runtime_error("the server listed no tables");
    if (fresh) {
        for (RestaurantTable& entry : tables) {
            // The fresh table, read after the restore, replaces the listed entry.
            if (entry.id == tableId) entry = *fresh;
        }
    }
    // When applyTables reports false, the fresh table is still applied alone.
    if (!_state.applyTables(std::move(tables), ticket, tableId) && fresh) {
        _state.applyTable(*fresh);
    }
    _awaitingReload.erase(tableId);
    leavePayment(tableId);
    emit changed();
}

void RestaurantCheckoutFlow::leavePayment(std::int64_t tableId) {
    // Only once the table shows what the payment left, so nothing is paid from the old bill; and
    // only when the waiter is still on that table (another choice of theirs stands).
    if (!_state.selected() || _state.selected()->id == tableId) {
        _state.setMode(RestaurantMode::table);
    }
}

void RestaurantCheckoutFlow::restored(std::int64_t tableId) {
    // Clears both the stored slot and the in-memory lines and target, so the table can be paid
    // again.
    _documents->remove(restoreSlot(tableId));
    _pendingRestore.erase(tableId);
    _restoreTarget.erase(tableId);
    emit changed();
}

void RestaurantCheckoutFlow::saveRestore(std::int64_t tableId) {
    Json kept = Json::object();
    // Writes the current lines together with the target, if any, so a restart resumes from the
    // same quantities.
    kept["lines"] = linesToJson(pendingRestore(tableId));
    const auto target = _restoreTarget.find(tableId);
    if (target != _restoreTarget.end()) {
        Json quantities = Json::object();
        for (const auto& [key, quantity] : target->second.quantities) {
            quantities[toStd(key)] = quantity;
        }
        kept["target"] = Json{
            {"order_id", target->second.orderId ? Json(*target->second.orderId) : Json(nullptr)},
            {"quantities", std::move(quantities)}};
    }
    _documents->write(restoreSlot(tableId), kept);
}

// Throws if the flow is gone or any call fails. The caller keeps the lines pending so the restore
// can be retried.
QCoro::Task<RestaurantTable> RestaurantCheckoutFlow::restoreMissing(std::int64_t tableId) {
    QPointer<RestaurantCheckoutFlow> self(this);
    const TarvoApi api = _state.api();
    const std::vector<TableOrderItem> expected = pendingRestore(tableId);
    // What the table holds now, by the key the server keeps its lines under: an add that was
    // recorded without an answer is there already (and, sent again by the network layer, maybe
    // twice).
    auto reading = api.fetchDiningTable(tableId);
    const RestaurantTable table = co_await std::move(reading);
    if (!self) throw std::runtime_error("the screen is gone");
    std::map<QString, double> present;
    std::map<QString, std::vector<TableOrderItem>> linesByKey;
    std::optional<std::int64_t> orderId;
    if (table.isOccupied && table.activeOrder) {
        orderId = table.activeOrder->id;
        for (const TableOrderItem& line : table.activeOrder->items) {
            present[lineKey(line)] += line.quantity;
            linesByKey[lineKey(line)].push_back(line);
        }
    }
    std::map<QString, TableOrderItem> templates;
    for (const TableOrderItem& line : expected) templates.emplace(lineKey(line), line);

    // What each key must come to on this order: what it held before the first line went back,
    // plus what was missing then. Kept with the lines, so a later pass (after a failure or a
    // restart) adds only what is still missing and takes back what arrived twice.
    auto target = _restoreTarget.find(tableId);
    // The target is recomputed when there is none, when the order is unknown, or when the table
    // holds a different order.
    if (target == _restoreTarget.end() || !orderId || target->second.orderId != orderId) {
        std::map<QString, double> left = present;
        RestoreTarget fresh{orderId, {}};
        for (const TableOrderItem& line : expected) {
            const QString key = lineKey(line);
            // Lines already present are used first. Example: the key holds 1 and 3 are expected;
            // taken is 1, missing is 2, so the target is 1 + 2 = 3.
            const double taken = std::min(left[key], line.quantity);
            left[key] -= taken;
            const double missing = line.quantity - taken;
            if (missing <= kQuantityEpsilon) continue;
            // The current amount is counted once per key, however many expected lines share it.
            if (!fresh.quantities.contains(key)) fresh.quantities[key] = present[key];
            fresh.quantities[key] += missing;
        }
        if (fresh.quantities.empty()) {
            // Every unpaid line is on the table (the server left them there).
            restored(tableId);
            co_return table;
        }
        target = _restoreTarget.insert_or_assign(tableId, std::move(fresh)).first;
        saveRestore(tableId);
    }
    if (!table.isOccupied) {
        // A free table gets a new order; the target is moved to it and saved, and with nothing
        // present the whole target is added.
        auto opening = api.openDiningTable(tableId);
        const TableOrder opened = co_await std::move(opening);
        if (!self) throw std::runtime_error("the screen is gone");
        target = _restoreTarget.find(tableId);
        if (target == _restoreTarget.end()) throw std::runtime_error("the restore was dropped");
        target->second.orderId = opened.id;
        saveRestore(tableId);
    }
    // A copy, since saveRestore or a later pass may replace the map entry while the loop awaits.
    const std::map<QString, double> wanted = target->second.quantities;
    int added = 0;
    for (const auto& [key, quantity] : wanted) {
        // Example: target 3 with 1 present adds 2; a later pass that finds 5 present removes 2.
        const double difference = quantity - present[key];
        if (difference > kQuantityEpsilon) {
            const TableOrderItem& line = templates.at(key);
            if (line.productId) {
                auto adding =
                    api.addDiningProduct(tableId, *line.productId, difference, line.notes);
                co_await std::move(adding);
            } else {
                auto adding = api.addDiningCustom(tableId, restoredName(line), difference,
                                                  line.unitPrice, line.notes);
                co_await std::move(adding);
            }
            if (!self) throw std::runtime_error("the screen is gone");
            ++added;
        } else if (difference < -kQuantityEpsilon) {
            // More than wanted: an add that arrived twice. The newest lines of the key go first.
            double excess = -difference;
            // A copy of this key's lines, sorted by id from newest to oldest.
            std::vector<TableOrderItem> lines = linesByKey[key];
            std::sort(lines.begin(), lines.end(),
                      [](const TableOrderItem& x, const TableOrderItem& y) { return x.id > y.id; });
            for (const TableOrderItem& line : lines) {
                if (excess <= kQuantityEpsilon) break;
                // A line that fits within the excess is deleted; otherwise it is reduced and the
                // excess ends.
                if (line.quantity <= excess + kQuantityEpsilon) {
                    auto removing = api.deleteDiningItem(tableId, line.id);
                    co_await std::move(removing);
                    excess -= line.quantity;
                } else {
                    auto reducing = api.updateDiningItem(tableId, line.id, line.quantity - excess);
                    co_await std::move(reducing);
                    excess = 0;
                }
                if (!self) throw std::runtime_error("the screen is gone");
            }
            // Counts keys changed, whether added to or reduced.
            ++added;
        }
    }
    qCInfo(lcRestaurant) << "unpaid lines of table" << tableId << "are on it again;" << added
                         << "lines changed";
    // Cleared before the final read, so a failure there does not add the lines again on the next
    // pass.
    restored(tableId);
    auto again = api.fetchDiningTable(tableId);
    RestaurantTable after = co_await std::move(again);
    co_return after;
}

QCoro::Task<> RestaurantCheckoutFlow::retryRestore() {
    const std::optional<RestaurantTable> table = _state.selectedFresh();
    if (!table) co_return;
    const std::int64_t tableId = table->id;
    const bool restore = !pendingRestore(tableId).empty();
    // Nothing to do unless lines are pending or the table awaits a reload.
    if (!restore && !awaitingReload(tableId)) co_return;
    QPointer<RestaurantCheckoutFlow> self(this);
    auto action = _state.run([this, tableId, restore] { return retryAction(tableId, restore); });
    co_await std::move(action);
    if (!self) co_return;
    // Lines still pending after the action mean the restore failed; run() reports why, and this
    // names the lines.
    const std::vector<TableOrderItem>& left = pendingRestore(tableId);
    if (!left.empty()) {
        _state.show(QStringLiteral("Quedan productos sin reponer en la mesa: ") + lineNames(left) +
                        QStringLiteral(". Toca \"Reponer productos\" para intentarlo de nuevo."),
                    RestaurantTablesState::kErrorColor);
    }
}

QCoro::Task<> RestaurantCheckoutFlow::retryAction(std::int64_t tableId, bool restore) {
    QPointer<RestaurantCheckoutFlow> self(this);
    // Taps are counted before the restore, as in a payment, so a choice made meanwhile stands.
    const std::uint64_t taps = _state.beginTablesRead().taps;
    std::optional<RestaurantTable> fresh;
    if (restore) {
        auto restoring = restoreMissing(tableId);
        fresh = co_await std::move(restoring);
        if (!self) co_return;
    }
    auto reread = rereadTables(tableId, taps, fresh);
    co_await std::move(reread);
    if (!self) co_return;
    _state.show(restore ? QStringLiteral("Productos pendientes repuestos en la mesa. Revisa el "
                                         "total antes de cobrar.")
                        : QStringLiteral("Mesa actualizada. Revisa el total antes de cobrar."));
}

std::vector<TableOrderItem> RestaurantCheckoutFlow::remainingItemsAfterSplit(
    const std::optional<TableOrder>& order, const Json& body) {
    // Only a split by items leaves lines; any other mode, or no order, keeps nothing.
    if (!order || !body.is_object() || body.value("split_mode", Json()) != "items") return {};
    std::map<std::int64_t, double> paid;
    const Json items = body.value("items", Json::array());
    if (items.is_array()) {
        for (const Json& entry : items) {
            if (!entry.is_object()) continue;
            const std::optional<std::int64_t> id = asInt(entry.value("item_id", Json()));
            if (!id) continue;
            // If an item_id appears more than once, its last quantity wins.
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
    // The drawer opens only for a cash payment on a printer set to open on cash.
    const CashDrawer drawer =
        tookCash && printer->opensDrawerOnCash() ? CashDrawer::open : CashDrawer::keepClosed;
    const bool prints = reply.shouldAutoPrint() && reply.saleId;
    // With no voucher to print, a cash drawer is still pulsed as a job of its own.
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
    // The job captures copies, not the flow's members, since it may run after the flow is gone.
    _state.printChain().enqueue([api, printer, flow, saleId, voucher, label, drawer] {
        return printVoucher(api, printer, flow, saleId, voucher, label, drawer);
    });
}

// --- Started without waiting ----------------------------------------------------------------

namespace {

// Awaits the task, so any failure escaping it ends in a log line instead of propagating.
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
    // The payment starts without the caller waiting for it; its failures end in swallow's log.
    swallow(checkout(std::move(body)));
}

void RestaurantCheckoutFlow::startSplitCheckout(Json body) {
    swallow(splitCheckout(std::move(body)));
}

void RestaurantCheckoutFlow::startRetryRestore() {
    swallow(retryRestore());
}

}  // namespace tarvo
