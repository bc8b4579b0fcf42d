/*
 * Tests the readers for the restaurant screen records: the point-of-sale context, cash register
 * sessions, table orders and their lines, tables and checkout replies. Missing or unusable values
 * get fixed defaults. Several figures can be read from alternative keys, with the first usable one
 * winning. A nested value with the wrong container type throws JsonShapeError. Derived values such
 * as amountDue, name(), quantity labels and ticket labels are computed from what was read, and
 * copyWith builds changed copies with the figures that depend on them recomputed.
 */
#include "backend/restaurant_records.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

// Turns each option into "value=label", so a whole option list can be compared as one QStringList.
QStringList values(const std::vector<RestaurantOption>& options) {
    QStringList list;
    for (const auto& option : options) list << option.value + "=" + option.label;
    return list;
}

TEST(RestaurantPosContextTest, DefaultsFillMissingOrEmptyLists) {
    const QStringList defaultMethods{"efectivo=Efectivo", "tarjeta_debito=Debito",
                                     "tarjeta_credito=Credito", "transferencia=Transferencia",
                                     "otro=Otro"};
    // Entries that are not objects, such as 1 and "x", are dropped. A list left empty gets the
    // same five defaults as a missing list.
    for (const char* text :
         {R"({})", R"({"payment_methods":[]})", R"({"payment_methods":[1,"x"]})"}) {
        const RestaurantPosContext context = RestaurantPosContext::fromJson(parsed(text));
        EXPECT_EQ(values(context.paymentMethods), defaultMethods) << text;
        EXPECT_EQ(values(context.voucherTypes),
                  QStringList({"comprobante=Comprobante", "boleta=Boleta", "factura=Factura"}));
        // The default tips end with "custom", which has no percent.
        ASSERT_EQ(context.tipOptions.size(), 5u);
        EXPECT_EQ(context.tipOptions[4].value, "custom");
        EXPECT_EQ(context.tipOptions[4].percent, std::nullopt);
        // Default warehouse is 1, "Casa Matriz", with IVA at 19.0, dining enabled and no open cash
        // register.
        EXPECT_EQ(context.warehouseId, 1);
        EXPECT_EQ(context.warehouseName, "Casa Matriz");
        EXPECT_EQ(context.ivaRate, 19.0);
        EXPECT_TRUE(context.diningEnabled);
        EXPECT_FALSE(context.cashRegister.has_value());
    }
    // defaults() gives the same lists without any JSON, and its second tip is labelled "10%".
    const RestaurantPosContext defaults = RestaurantPosContext::defaults();
    EXPECT_EQ(values(defaults.paymentMethods), defaultMethods);
    EXPECT_EQ(defaults.tipOptions[1].label, "10%");
}

TEST(RestaurantPosContextTest, ReadsServerOptions) {
    // The warehouse id arrives as text, "no" turns off prices including IVA, and a null iva_rate
    // falls back to 19.0.
    const RestaurantPosContext context = RestaurantPosContext::fromJson(parsed(
        R"({"warehouse":{"id":"4","name":"Local Providencia"},"prices_include_iva":"no","iva_rate":null,
            "payment_methods":[{"method":"cash"},{"value":"x","label":"Cheque"},{}],
            "voucher_types":[{"type":"boleta","label":"Boleta electronica"}],
            "tip_options":[{"type":"15","label":"15%","percent":"15"},{}],
            "dining_tables":{"enabled":0,"active_count":"6"}})"));
    EXPECT_EQ(context.warehouseId, 4);
    EXPECT_EQ(context.warehouseName, "Local Providencia");
    EXPECT_FALSE(context.pricesIncludeIva);
    EXPECT_EQ(context.ivaRate, 19.0);
    // "method" serves as the value when "value" is absent. The label falls back to the value. An
    // empty object becomes efectivo=efectivo instead of being dropped.
    EXPECT_EQ(values(context.paymentMethods),
              QStringList({"cash=cash", "x=Cheque", "efectivo=efectivo"}));
    // Voucher options take their value from "type".
    EXPECT_EQ(values(context.voucherTypes), QStringList({"boleta=Boleta electronica"}));
    // The "15" percent in text reads as 15.0. An empty tip object is kept as "none", labelled "Sin
    // propina".
    ASSERT_EQ(context.tipOptions.size(), 2u);
    EXPECT_EQ(context.tipOptions[0].percent, 15.0);
    EXPECT_EQ(context.tipOptions[1].value, "none");
    EXPECT_EQ(context.tipOptions[1].label, "Sin propina");
    // enabled 0 turns dining off, and active_count "6" is read as 6.
    EXPECT_FALSE(context.diningEnabled);
    EXPECT_EQ(context.activeCount, 6);

    // A warehouse given as a list, dining tables given as text or tip options given as an object
    // are shape errors.
    for (const char* text :
         {R"({"warehouse":[]})", R"({"dining_tables":"x"})", R"({"tip_options":{}})"})
        EXPECT_THROW(RestaurantPosContext::fromJson(parsed(text)), JsonShapeError) << text;
}

// The session may come as the object itself or inside "data" or "cash_register".
TEST(CashRegisterSessionTest, FromContainerAcceptsTheSessionOrAWrapper) {
    const struct {
        const char* json;
        std::optional<std::int64_t> id;
    } cases[] = {
        {R"({"id":7,"status":"open"})", 7},
        {R"({"is_open":false,"data":{"id":9}})", {}},
        {R"({"is_open":true,"data":null,"id":7})", 7},
        {R"({"is_open":"false","cash_register":{"id":"11"}})", 11},
        {R"({"data":{"id":0}})", {}},
        {R"({"status":"open"})", {}},
        {R"([{"id":3}])", {}},
        {R"(null)", {}},
    };
    for (const auto& c : cases) {
        const auto session = CashRegisterSession::fromContainer(parsed(c.json));
        // Compares the session's id, or nullopt when there is none, against the expected id.
        EXPECT_EQ(session ? std::optional<std::int64_t>(session->id) : std::nullopt, c.id)
            << c.json;
    }
}

TEST(CashRegisterSessionTest, ReadsFiguresWithTheirAlternativeKeys) {
    // "OPEN" in capitals counts as open. net_sales fills salesTotalWithTax. The null
    // sales_net_without_tax gives way to taxable_net_sales. gross_tips fills netTips. The missing
    // names become "Cajero" and "Caja".
    const auto session = CashRegisterSession::fromContainer(parsed(
        R"({"id":3,"status":"OPEN","opening_amount":"50000","gross_cash":10000,"net_sales":119000,
            "sales_net_without_tax":null,"taxable_net_sales":100000,"tax_total":19000,"gross_tips":1500,
            "expected_cash":61500})"));
    ASSERT_TRUE(session.has_value());
    EXPECT_TRUE(session->isOpen());
    EXPECT_EQ(session->cashierName, "Cajero");
    EXPECT_EQ(session->warehouseName, "Caja");
    EXPECT_EQ(session->openingAmount, 50000.0);
    EXPECT_EQ(session->salesTotalWithTax, 119000.0);
    EXPECT_EQ(session->salesNetWithoutTax, 100000.0);
    EXPECT_EQ(session->salesTaxTotal, 19000.0);
    EXPECT_EQ(session->netTips, 1500.0);
    EXPECT_EQ(session->expectedCash, 61500.0);
    // fromJson reads the object directly with no wrapper, and "closed" is not open.
    EXPECT_FALSE(CashRegisterSession::fromJson(parsed(R"({"status":"closed"})")).isOpen());
}

TEST(TableOrderTest, AmountDueFallsBackToTheLines) {
    // The -300 line adds nothing: itemsTotal is 2000, not 1700.
    const char* lines = R"([{"line_total":1000},{"line_total":1000},{"line_total":-300}])";
    const TableOrder pendingZero = TableOrder::fromJson(
        parsed((std::string(R"({"pending_total":0,"total":900,"items":)") + lines + "}").c_str()));
    EXPECT_EQ(pendingZero.itemsTotal(), 2000.0);
    // pending_total 0 falls back to the lines' 2000, not to total 900.
    EXPECT_EQ(pendingZero.amountDue(), 2000.0);
    const TableOrder pending = TableOrder::fromJson(
        parsed((std::string(R"({"pending_total":1500,"items":)") + lines + "}").c_str()));
    // A positive pending_total is used as sent.
    EXPECT_EQ(pending.amountDue(), 1500.0);
    // A null amount_due gives way to balance_due "700", which wins over total 900.
    EXPECT_EQ(TableOrder::fromJson(parsed(R"({"amount_due":null,"balance_due":"700","total":900})"))
                  .total,
              700.0);
    // An unreadable remaining_total gives way to total 900.
    EXPECT_EQ(TableOrder::fromJson(parsed(R"({"remaining_total":"x","total":900})")).total, 900.0);
    // A null remaining_subtotal gives way to subtotal "840".
    EXPECT_EQ(
        TableOrder::fromJson(parsed(R"({"remaining_subtotal":null,"subtotal":"840"})")).subtotal,
        840.0);
    // Items given as an object are a shape error.
    EXPECT_THROW(TableOrder::fromJson(parsed(R"({"items":{}})")), JsonShapeError);
}

TEST(TableOrderTest, OpenedAtLabelKeepsTheClockTimeAsSent) {
    const struct {
        const char* openedAt;
        const char* label;
    } cases[] = {
        {"2024-05-01T08:05:00Z", "08:05"},
        {"2026-03-02T13:45:00-04:00", "13:45"},
        {"2026-03-02T23:10:00+05:30", "23:10"},
        {"2026-03-02 07:00:00", "07:00"},
        {"luego", ""},
    };
    for (const auto& c : cases) {
        const Json json = {{"opened_at", c.openedAt}};
        EXPECT_EQ(TableOrder::fromJson(json).openedAtLabel(), c.label) << c.openedAt;
    }
}

TEST(TableOrderItemTest, QuantityDisplayAndCopy) {
    const TableOrderItem item =
        TableOrderItem::fromJson(parsed(R"({"quantity":2,"unit_price":1500,"product_name":"Te"})"));
    // With no quantity_display, a quantity of 2 shows as "2.0".
    EXPECT_EQ(item.quantityDisplay, "2.0");
    EXPECT_EQ(item.name(), "Te");
    // copyWith(3) shows "3" and recomputes the line total as 3 × 1500 = 4500.
    const TableOrderItem three = item.copyWith(3);
    EXPECT_EQ(three.quantityDisplay, "3");
    EXPECT_EQ(three.lineTotal, 4500.0);

    TableOrderItem weighted = TableOrderItem::fromJson(parsed(
        R"({"quantity":"1.5","quantity_display":"1,5 kg","is_weighted":true,"unit_price":10000,"custom_name":" "})"));
    EXPECT_EQ(weighted.quantityDisplay, "1,5 kg");
    EXPECT_EQ(weighted.name(), "Producto");
    // Weighted quantities show three decimals, and the line total is 1.25 × 10000 = 12500.
    EXPECT_EQ(weighted.copyWith(1.25).quantityDisplay, "1.250");
    EXPECT_EQ(weighted.copyWith(1.25).lineTotal, 12500.0);
    // A non-blank custom_name wins over product_name.
    EXPECT_EQ(
        TableOrderItem::fromJson(parsed(R"({"custom_name":"Torta","product_name":"X"})")).name(),
        "Torta");
}

TEST(RestaurantTableTest, OccupancyOrderAndOptimisticCopy) {
    EXPECT_TRUE(RestaurantTable::fromJson(parsed(R"({"status":"occupied"})")).isOccupied);
    // A status of "free" wins over is_occupied 1.
    EXPECT_FALSE(
        RestaurantTable::fromJson(parsed(R"({"is_occupied":1,"status":"free"})")).isOccupied);
    // The table total is the sum of its active order's line totals, here 2500.
    const RestaurantTable table = RestaurantTable::fromJson(
        parsed(R"({"id":4,"name":"Mesa 4","active_order":{"items":[{"line_total":2500}]}})"));
    EXPECT_EQ(table.total(), 2500.0);
    // A missing name becomes "Mesa", and a table with no order totals 0.
    const RestaurantTable free = RestaurantTable::fromJson(parsed(R"({"id":5})"));
    EXPECT_EQ(free.name, "Mesa");
    EXPECT_EQ(free.total(), 0.0);
    // copyWith with an order marks the copy occupied and takes that order's total.
    const RestaurantTable occupied = free.copyWith(*table.activeOrder);
    EXPECT_TRUE(occupied.isOccupied);
    EXPECT_EQ(occupied.total(), 2500.0);
    // An active_order given as a list is a shape error.
    EXPECT_THROW(RestaurantTable::fromJson(parsed(R"({"active_order":[]})")), JsonShapeError);
}

TEST(DiningCheckoutResponseTest, FindsSaleVoucherAndPrintWherePresent) {
    // The sale id is found in data.sale. The label is "#" followed by the id, and with no print
    // flag there is no auto print.
    const auto onlySale =
        DiningCheckoutResponse::fromJson(parsed(R"({"data":{"sale":{"id":55}}})"));
    EXPECT_EQ(onlySale.saleId, 55);
    EXPECT_EQ(onlySale.ticketLabel(), "#55");
    EXPECT_FALSE(onlySale.shouldAutoPrint());

    const auto nothing = DiningCheckoutResponse::fromJson(parsed(R"({"success":true})"));
    // With no sale and no voucher number, the label is "VENTA".
    EXPECT_EQ(nothing.ticketLabel(), "VENTA");

    // data.sale_id 8 wins over the top-level "9". A null number gives way to voucher_number
    // "B-77". auto_print "1" in text turns printing on.
    const auto full = DiningCheckoutResponse::fromJson(parsed(
        R"({"sale_id":"9","data":{"sale_id":8,"voucher":{"document":{"number":null,"voucher_number":"B-77"}},
            "sale":{"print":{"auto_print":"1"}}}})"));
    EXPECT_EQ(full.saleId, 8);
    EXPECT_EQ(full.ticketLabel(), "B-77");
    EXPECT_TRUE(full.shouldAutoPrint());

    // A voucher given as text, or data given as a list, is a shape error.
    EXPECT_THROW(DiningCheckoutResponse::fromJson(parsed(R"({"voucher":"x"})")), JsonShapeError);
    EXPECT_THROW(DiningCheckoutResponse::fromJson(parsed(R"({"data":[]})")), JsonShapeError);
}

}  // namespace
}  // namespace tarvo
