/*
 * Tests client-side cart lines, customer info, payment labels and table cancellation only through
 * their public behaviour: quantity stepping and labels, line amounts, the JSON sent to the API,
 * field normalisation and enum printing. The helpers weighted, unit and item build fixture
 * products with fixed ids 7 and 3, so expected JSON can name them literally.
 */
#include "backend/cart_item.h"
#include "backend/customer_info.h"
#include "backend/payment_types.h"
#include "backend/table_cancel.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Product weighted(std::int64_t stepGrams, double pricePerKilo = 2990) {
    Product product;
    product.id = 7;
    product.name = "Queso";
    product.price = pricePerKilo;
    product.isWeighted = true;
    product.weightStepGrams = stepGrams;
    return product;
}

Product unit(double price = 1190) {
    Product product;
    product.id = 3;
    product.name = "Pan";
    product.price = price;
    return product;
}

CartItem item(const Product& product, double quantity) {
    return CartItem{product, quantity};
}

TEST(CartItemTest, StepsUnitsAndLabels) {
    EXPECT_DOUBLE_EQ(item(weighted(5), 1.0).incremented().quantity, 1.010);  // at least 10 g
    EXPECT_DOUBLE_EQ(item(weighted(250), 1.0).incremented().quantity, 1.250);
    // A weighted line counts as one display unit whatever its weight, while a unit line of 2.5
    // rounds to 3.
    EXPECT_EQ(item(weighted(250), 2.5).displayUnits(), 1);
    EXPECT_EQ(item(weighted(250), 0.25).quantityLabel(), "0.250 kg");
    EXPECT_EQ(item(unit(), 3).incremented().quantity, 4.0);
    // Even a zero change rounds a unit quantity to whole units, here 2.6 to 3.
    EXPECT_EQ(item(unit(), 2.6).changedBy(0).quantity, 3.0);
    EXPECT_EQ(item(unit(), 2.5).displayUnits(), 3);
    EXPECT_EQ(item(unit(), 3).quantityLabel(), "3");
    // 0.333 kg at 2990 per kilo is 995.667, rounded to 995.67.
    EXPECT_NEAR(item(weighted(10), 0.333).lineAmount(), 995.67, 1e-9);
    // Compared with a tolerance because 0.05 - 0.05 may not come out as exactly zero.
    EXPECT_NEAR(item(weighted(50), 0.05).changedBy(-0.05).quantity, 0.0, 1e-12);
}

TEST(CartItemTest, ApiJsonForUnitWeightedAndFreeSaleLines) {
    EXPECT_EQ(item(unit(), 2).toApiJson(true).dump(),
              R"({"product_id":3,"quantity":2,"price":1190.0,"discount":0})");
    // Passing false sends the price without tax: with the product's default rate, 1190 becomes
    // 1000.
    EXPECT_EQ(item(unit(), 2).toApiJson(false).dump(),
              R"({"product_id":3,"quantity":2,"price":1000.0,"discount":0})");
    // Weighted lines keep their fractional quantity and add weight_unit "kg".
    EXPECT_EQ(item(weighted(10), 1.5).toApiJson(true).dump(),
              R"({"product_id":7,"quantity":1.5,"weight_unit":"kg","price":2990.0,"discount":0})");

    Product untaxed = unit(1190);
    untaxed.taxRate = 0;
    // With a zero tax rate the net price equals the gross price.
    EXPECT_EQ(item(untaxed, 1).toApiJson(false)["price"], 1190.0);

    // A free-sale line has no product, so product_id is null and its name travels as product_name.
    const Product line = Product::freeSale("Propina cocina", 2000);
    EXPECT_EQ(
        item(line, 1).toApiJson(true).dump(),
        R"({"product_id":null,"product_name":"Propina cocina","quantity":1,"price":2000.0,"discount":0})");
}

TEST(CustomerFiscalInfoTest, ApiJsonNormalisesAndSkipsBlankOptionals) {
    // The RUT is trimmed, stripped of dots and has its check letter uppercased; the blank city and
    // the absent email are left out of the JSON.
    const CustomerFiscalInfo customer{" 76.111.111-k ", " Comercial Sur ", "Ventas",
                                      "Av. Peru 12",    "Nunoa",           QString(" "),
                                      std::nullopt};
    EXPECT_EQ(
        customer.toApiJson().dump(),
        R"({"customer_rut":"76111111-K","customer_name":"Comercial Sur","customer_giro":"Ventas",)"
        R"("customer_address":"Av. Peru 12","customer_commune":"Nunoa"})");
    CustomerFiscalInfo withOptionals = customer;
    withOptionals.city = " Santiago ";
    withOptionals.email = "compras@sur.cl";
    EXPECT_EQ(withOptionals.toApiJson()["customer_city"], "Santiago");
    // Once set, the email becomes the last key of the object.
    EXPECT_EQ(withOptionals.toApiJson().back(), "compras@sur.cl");
}

TEST(QuotationCustomerInfoTest, OnlyFilledFieldsAreSent) {
    // Arguments run rut, name, giro, email, phone, address, commune, city; blank ones leave the
    // info empty and produce "{}".
    const auto empty = QuotationCustomerInfo::fromControllers("", " ", "", "", "", "", "", "");
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(empty.toApiJson().dump(), "{}");

    const auto phoneOnly =
        QuotationCustomerInfo::fromControllers("", "", "", "", "  +56 9 1234 5678 ", "", "", "");
    EXPECT_EQ(phoneOnly.toApiJson().dump(), R"({"customer_phone":"+56 9 1234 5678"})");

    const auto full = QuotationCustomerInfo::fromControllers(
        "12.345.678-k", "Ana", "Giro", "a@b.cl", "9", "Dir", "Comuna", "Ciudad");
    EXPECT_EQ(
        full.toApiJson().dump(),
        R"({"customer_rut":"12345678-K","customer_name":"Ana","customer_giro":"Giro","customer_email":"a@b.cl",)"
        R"("customer_phone":"9","customer_address":"Dir","customer_commune":"Comuna","customer_city":"Ciudad"})");
}

TEST(EnumerationTest, PrintAsTypeAndValueName) {
    EXPECT_EQ(toString(VoucherType::invoice), "VoucherType.invoice");
    EXPECT_EQ(toString(PaymentMethod::transfer), "PaymentMethod.transfer");
    EXPECT_EQ(toString(CancelReason::unpaidDeparture), "CancelReason.unpaidDeparture");
    EXPECT_EQ(toString(CancelStockAction::returnStock), "CancelStockAction.returnStock");
}

TEST(PaymentTypesTest, LabelsFromServerCodes) {
    // Known codes map to labels, unknown codes pass through unchanged, and a blank code gets the
    // generic "Pago".
    EXPECT_EQ(paymentMethodLabelFromApi("tarjeta_credito"), "Credito");
    EXPECT_EQ(paymentMethodLabelFromApi("cheque"), "cheque");
    EXPECT_EQ(paymentMethodLabelFromApi("  "), "Pago");
    EXPECT_EQ(paymentMethodLabelFromApi("Efectivo"), "Efectivo");  // a code, not the label
    EXPECT_EQ(voucherTypeLabelFromApi("boleta"), "Boleta");
    EXPECT_EQ(voucherTypeLabelFromApi(""), "Comprobante");
}

TEST(CancelTableRequestTest, ReasonTextIsNullUnlessGiven) {
    // An absent reason text is serialised as an explicit null rather than being omitted.
    EXPECT_EQ((CancelTableRequest{code(CancelReason::unpaidDeparture), std::nullopt,
                                  code(CancelStockAction::returnStock)})
                  .toJson()
                  .dump(),
              R"({"reason_code":"unpaid_departure","reason_text":null,"stock_action":"return"})");
    EXPECT_EQ((CancelTableRequest{"other", QString("Cliente molesto"), "waste"}).toJson().dump(),
              R"({"reason_code":"other","reason_text":"Cliente molesto","stock_action":"waste"})");
    EXPECT_EQ(label(CancelReason::deliveryDelay), "Demora en entrega");
    EXPECT_EQ(label(CancelStockAction::waste), "Dejar como merma");
}

}  // namespace
}  // namespace tarvo
