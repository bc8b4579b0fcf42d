#pragma once

// Records of the restaurant side and of the cash register: the point-of-sale context, dining
// tables with their open order, and the reply of a table checkout.

#include "core/json_value.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace tarvo {

// A choice offered by the server: the code sent back and the label shown.
struct RestaurantOption {
    QString value;
    QString label;

    // value from keyName, else "value", else defaultValue; label from "label", else value.
    static RestaurantOption fromJson(const Json& json, std::string_view keyName,
                                     const QString& defaultValue);
    bool operator==(const RestaurantOption&) const = default;
};

struct RestaurantTipOption {
    QString value = QStringLiteral("none");
    QString label = QStringLiteral("Sin propina");
    std::optional<double> percent;  // none for a free amount

    static RestaurantTipOption fromJson(const Json& json);
    bool operator==(const RestaurantTipOption&) const = default;
};

// The open cash-register session with its running figures.
struct CashRegisterSession {
    std::int64_t id = 0;
    QString status = QStringLiteral("open");
    QString openedAt;
    QString cashierName = QStringLiteral("Cajero");
    QString warehouseName = QStringLiteral("Caja");
    double openingAmount = 0;
    double grossCash = 0;
    double grossDebit = 0;
    double grossCredit = 0;
    double grossTransfer = 0;
    double totalGrossSales = 0;
    double voidTotal = 0;
    double salesTotalWithTax = 0;
    double salesNetWithoutTax = 0;
    double salesTaxTotal = 0;
    double netTips = 0;
    double expectedCash = 0;

    static CashRegisterSession fromJson(const Json& json);

    // The session itself, or a wrapper with "is_open" and the session under "data" or
    // "cash_register". None for anything but an object, a closed wrapper, or an id not above 0.
    static std::optional<CashRegisterSession> fromContainer(const Json& value);

    bool isOpen() const;
    bool operator==(const CashRegisterSession&) const = default;
};

struct RestaurantPosContext {
    std::int64_t warehouseId = 1;
    QString warehouseName = QStringLiteral("Casa Matriz");
    bool pricesIncludeIva = true;
    double ivaRate = 19;
    std::vector<RestaurantOption> paymentMethods;
    std::vector<RestaurantOption> voucherTypes;
    std::vector<RestaurantTipOption> tipOptions;
    bool diningEnabled = true;
    std::int64_t activeCount = 0;
    std::optional<CashRegisterSession> cashRegister;

    static RestaurantPosContext fromJson(const Json& json);
    static RestaurantPosContext defaults();

    static std::vector<RestaurantOption> defaultPaymentMethods();
    static std::vector<RestaurantOption> defaultVoucherTypes();
    static std::vector<RestaurantTipOption> defaultTipOptions();
};

struct TableOrderItem {
    std::int64_t id = 0;
    std::optional<std::int64_t> productId;  // none for a free item
    QString productName;
    std::optional<QString> customName;
    double quantity = 0;
    QString quantityDisplay;
    double unitPrice = 0;
    double lineTotal = 0;
    bool isWeighted = false;
    std::optional<QString> notes;

    static TableOrderItem fromJson(const Json& json);

    QString name() const;

    // The line with a new quantity: its total from the unit price, its quantity text with three
    // decimals when weighted, else as a whole number.
    TableOrderItem copyWith(double newQuantity) const;
    bool operator==(const TableOrderItem&) const = default;
};

struct TableOrder {
    std::int64_t id = 0;
    std::int64_t diningTableId = 0;
    QString tableName;
    QString status;
    double subtotal = 0;
    double taxAmount = 0;
    double discountAmount = 0;
    double total = 0;  // what is still to pay, when the server says so
    double splitPaidAmount = 0;
    std::optional<QDateTime> openedAt;
    std::vector<TableOrderItem> items;
    // Raised by the server on every change of the order, where the server keeps one.
    std::optional<std::int64_t> version;

    static TableOrder fromJson(const Json& json);

    double itemsTotal() const;
    // The amount the checkout charges: the server's total when above 0, else the lines' sum.
    double amountDue() const;
    QString openedAtLabel() const;

    TableOrder copyWith(std::vector<TableOrderItem> newItems, double newSubtotal,
                        double newTaxAmount, double newTotal) const;
    bool operator==(const TableOrder&) const = default;
};

struct RestaurantTable {
    std::int64_t id = 0;
    QString name = QStringLiteral("Mesa");
    QString code;
    QString zone;
    std::int64_t capacity = 0;
    bool isOccupied = false;
    std::optional<TableOrder> activeOrder;

    static RestaurantTable fromJson(const Json& json);

    double total() const;

    // The same table marked occupied with this order (an optimistic update while adding).
    RestaurantTable copyWith(const TableOrder& order) const;
    bool operator==(const RestaurantTable&) const = default;
};

// The open order a table action means (a payment, a split, a cancel, a move or a merge), for a
// server that refuses the action when the table's order is no longer that one: sent as
// "expected_order_id" and, when known, "expected_order_version".
struct ExpectedOrder {
    std::int64_t id = 0;
    std::optional<std::int64_t> version;

    // The order as the till shows it; none for an order the till made up while waiting (id 0 or
    // below), which the server cannot know.
    static std::optional<ExpectedOrder> of(const TableOrder& order);
    bool operator==(const ExpectedOrder&) const = default;
};

// `body` with the expected order's keys added at its end; unchanged without one.
Json withExpectedOrder(Json body, const std::optional<ExpectedOrder>& expected);

// The reply of a table checkout or split checkout.
struct DiningCheckoutResponse {
    std::optional<std::int64_t> saleId;
    std::optional<Json> voucher;
    std::optional<Json> print;

    static DiningCheckoutResponse fromJson(const Json& reply);

    bool shouldAutoPrint() const;
    QString ticketLabel() const;
};

}  // namespace tarvo
