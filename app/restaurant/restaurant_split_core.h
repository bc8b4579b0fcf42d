#pragma once

// RestaurantSplitCore: what the split view of the restaurant mode knows and decides, without
// widgets. Part of a table's bill is chosen either by products (how many units of each line are
// paid now, in two steps) or by amount (the lines and quantities an amount pays for are worked
// out), and the checkout body of the payment panel gets the split keys added.

#include "backend/restaurant_records.h"
#include "core/json_value.h"

#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tarvo {

class RestaurantSplitCore {
public:
    explicit RestaurantSplitCore(std::optional<TableOrder> order = std::nullopt);

    const std::optional<TableOrder>& order() const { return _order; }
    void setOrder(std::optional<TableOrder> order) { _order = std::move(order); }

    bool byAmount() const { return _byAmount; }
    // Either tab: the typed amount and the chosen quantities stay, the product step goes back
    // to the selection.
    void setByAmount(bool byAmount);
    bool productPaymentStep() const { return _productPaymentStep; }
    void editSelection() { _productPaymentStep = false; }
    const QString& amountText() const { return _amountText; }
    void setAmountText(const QString& text) { _amountText = text; }
    int focusRequest() const { return _focusRequest; }
    void requestFocus() { ++_focusRequest; }

    // By products: the units of a line paid now.
    double chosenQuantity(std::int64_t itemId) const;
    void increase(const TableOrderItem& line);
    void decrease(const TableOrderItem& line);
    void clear(const TableOrderItem& line);
    // The order's lines, each with the chosen quantity (for the selection list).
    std::vector<TableOrderItem> chosenLines() const;

    // The amount due times p, rounded to whole pesos, as the typed amount.
    void applyPercent(double p);

    double splitAmount() const;
    double productRemainingAmount() const;
    // What stays to be paid at the table after this payment.
    double remainingAmount() const;
    Json splitItems() const;
    bool allProductQuantitiesSelected() const;
    bool canContinueProductSplit() const;

    // Step 2 by products, or the notice that stops it.
    std::optional<QString> continueProductSplit();

    // The lines and quantities `amount` pays for, in line order; the last may be a fraction.
    Json itemsForAmount(double amount) const;

    // The payment panel's body with the split keys, or the notice that stops it.
    struct SubmitResult {
        std::optional<Json> body;
        QString notice;
    };
    SubmitResult submit(Json body) const;

private:
    void setChosen(std::int64_t itemId, double quantity);

    std::optional<TableOrder> _order;
    bool _byAmount = true;
    bool _productPaymentStep = false;
    QString _amountText = QStringLiteral("0");
    std::map<std::int64_t, double> _selected;
    // Line ids in the order they were first changed: the body lists them so.
    std::vector<std::int64_t> _changeOrder;
    int _focusRequest = 0;
};

}  // namespace tarvo
