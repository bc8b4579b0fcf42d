/*
 * Holds the split state of one table order and turns it into the split keys of a checkout body. By
 * products, `_selected` maps a line id to the units paid now, and `_changeOrder` records ids in
 * first-change order so `splitItems` lists them that way; the amount is each unit price times its
 * chosen units. By amount, the typed text is parsed as pesos and `itemsForAmount` spreads it
 * greedily over the lines in order. `submit` repeats the checks of `continueProductSplit` and,
 * when they pass, writes `split_mode`, `items` and, by amount, `split_amount` into the given body.
 */
#include "restaurant/restaurant_split_core.h"

#include "core/input_bounds.h"
#include "core/value_helpers.h"

#include <algorithm>
#include <cmath>

namespace tarvo {

namespace {

const QString kSelectProducts = QStringLiteral("Selecciona productos para cobrar.");
const QString kLeaveSomething = QStringLiteral("Deja al menos un producto o unidad en la mesa.");

}  // namespace

RestaurantSplitCore::RestaurantSplitCore(std::optional<TableOrder> order)
    : _order(std::move(order)) {}

void RestaurantSplitCore::setByAmount(bool byAmount) {
    _byAmount = byAmount;
    // Any tab change drops the product payment step, so going back to products always starts at
    // the selection.
    _productPaymentStep = false;
}

double RestaurantSplitCore::chosenQuantity(std::int64_t itemId) const {
    const auto found = _selected.find(itemId);
    return found == _selected.end() ? 0 : found->second;
}

void RestaurantSplitCore::setChosen(std::int64_t itemId, double quantity) {
    // An id is recorded once, even if its quantity later returns to zero; `splitItems` skips zero
    // quantities instead.
    if (std::find(_changeOrder.begin(), _changeOrder.end(), itemId) == _changeOrder.end()) {
        _changeOrder.push_back(itemId);
    }
    _selected[itemId] = quantity;
}

void RestaurantSplitCore::increase(const TableOrderItem& line) {
    // Capped at the line's quantity: with 2.5 units and 2 chosen, min(2.5, 3) gives 2.5, so a
    // fractional remainder can be chosen.
    setChosen(line.id, std::min(line.quantity, chosenQuantity(line.id) + 1));
}

void RestaurantSplitCore::decrease(const TableOrderItem& line) {
    // Floored at zero: from 0.5 it goes to 0, not -0.5.
    setChosen(line.id, std::max(0.0, chosenQuantity(line.id) - 1));
}

void RestaurantSplitCore::clear(const TableOrderItem& line) {
    setChosen(line.id, 0);
}

std::vector<TableOrderItem> RestaurantSplitCore::chosenLines() const {
    std::vector<TableOrderItem> lines;
    if (!_order) return lines;
    for (const TableOrderItem& line : _order->items)
        lines.push_back(line.copyWith(chosenQuantity(line.id)));
    return lines;
}

void RestaurantSplitCore::applyPercent(double p) {
    const double due = _order ? _order->amountDue() : 0;
    // std::round rounds halves away from zero: a due of 10001 at 0.5 gives 5000.5, typed as
    // "5001". The focus counter is bumped so the view can react.
    _amountText = QString::number(static_cast<qint64>(std::round(due * p)));
    ++_focusRequest;
}

double RestaurantSplitCore::splitAmount() const {
    // Empty or unparsable text counts as 0.
    if (_byAmount) return parseClpInput(_amountText).value_or(0);
    double sum = 0;
    if (_order) {
        for (const TableOrderItem& line : _order->items)
            sum += line.unitPrice * chosenQuantity(line.id);
    }
    return sum;
}

double RestaurantSplitCore::productRemainingAmount() const {
    double sum = 0;
    if (_order) {
        for (const TableOrderItem& line : _order->items) {
            // Prices the units not chosen; clamped so a chosen quantity above the line's never
            // subtracts.
            sum += line.unitPrice * std::max(0.0, line.quantity - chosenQuantity(line.id));
        }
    }
    return sum;
}

double RestaurantSplitCore::remainingAmount() const {
    if (!_byAmount) return productRemainingAmount();
    // Clamped at zero when the typed amount exceeds the amount due.
    return std::max(0.0, (_order ? _order->amountDue() : 0) - splitAmount());
}

Json RestaurantSplitCore::splitItems() const {
    Json items = Json::array();
    for (const std::int64_t id : _changeOrder) {
        const double quantity = chosenQuantity(id);
        if (quantity > 0) items.push_back(Json{{"item_id", id}, {"quantity", quantity}});
    }
    return items;
}

bool RestaurantSplitCore::allProductQuantitiesSelected() const {
    // An order with no lines is never "all selected".
    if (!_order || _order->items.empty()) return false;
    return std::all_of(
        _order->items.begin(), _order->items.end(),
        [this](const TableOrderItem& line) { return chosenQuantity(line.id) >= line.quantity; });
}

bool RestaurantSplitCore::canContinueProductSplit() const {
    // The same tests as `continueProductSplit`, without changing any state.
    return !splitItems().empty() && splitAmount() > 0 && !allProductQuantitiesSelected();
}

std::optional<QString> RestaurantSplitCore::continueProductSplit() {
    if (splitItems().empty() || splitAmount() <= 0) return kSelectProducts;
    if (allProductQuantitiesSelected()) return kLeaveSomething;
    _productPaymentStep = true;
    ++_focusRequest;
    return std::nullopt;
}

Json RestaurantSplitCore::itemsForAmount(double amount) const {
    Json items = Json::array();
    if (!_order || amount <= 0) return items;
    double left = amount;
    for (const TableOrderItem& line : _order->items) {
        // The 0.01 tolerance stops on floating-point leftovers. Example: 5000 over lines of 2 ×
        // 3000 and 1 × 1000 takes min(2, 1.667) of the first line, leaves 0 and stops, so only
        // that line is listed.
        if (left <= 0.01) break;
        // Lines with no price or no units cannot absorb any amount and are skipped.
        if (line.unitPrice <= 0 || line.quantity <= 0) continue;
        const double quantity = std::min(line.quantity, left / line.unitPrice);
        if (quantity > 0) {
            items.push_back(Json{{"item_id", line.id}, {"quantity", quantity}});
            left -= quantity * line.unitPrice;
        }
    }
    return items;
}

RestaurantSplitCore::SubmitResult RestaurantSplitCore::submit(Json body) const {
    if (_byAmount) {
        if (const auto problem = amountInputProblem(_amountText)) return {std::nullopt, *problem};
        const double amount = splitAmount();
        const double due = _order ? _order->amountDue() : 0;
        // Strictly below the amount due: paying all of it is not a split.
        if (!(amount > 0 && amount < due)) {
            return {std::nullopt,
                    QStringLiteral("El monto debe ser mayor a cero y menor al saldo.")};
        }
        Json items = itemsForAmount(amount);
        // Empty when, for example, every line has a zero price or zero units.
        if (items.empty()) {
            return {std::nullopt, QStringLiteral("No se pudo preparar la division por monto.")};
        }
        body["split_mode"] = "amount";
        body["split_amount"] = amount;
        body["items"] = std::move(items);
        return {std::move(body), QString()};
    }
    // Rechecked here because the payment panel can submit without passing through
    // `continueProductSplit` again.
    if (splitItems().empty() || splitAmount() <= 0) return {std::nullopt, kSelectProducts};
    if (allProductQuantitiesSelected()) return {std::nullopt, kLeaveSomething};
    body["split_mode"] = "items";
    body["items"] = splitItems();
    return {std::move(body), QString()};
}

}  // namespace tarvo
