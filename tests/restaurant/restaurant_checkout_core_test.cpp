// The payment panel's rules without widgets: totals, change, checks and the checkout body, which
// is compared as raw JSON text so that key order and the real/integer form of every amount count.

#include "restaurant/restaurant_checkout_core.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace tarvo::testing {
namespace {

using Kind = RestaurantCheckoutCore::SubmitResult::Kind;

// The body's text with its client UUID (checked to be a v4 UUID) replaced by "U".
std::string bodyText(const RestaurantCheckoutCore& core) {
    // Calls submit once and, when it refuses, records the failure and returns an empty string, so
    // the caller's text comparison fails as well instead of throwing from body.at on a missing
    // key.
    const RestaurantCheckoutCore::SubmitResult result = core.submit();
    EXPECT_EQ(result.kind, Kind::body) << result.message.toStdString();
    if (result.kind != Kind::body) return {};
    // A copy, because the result is const and the UUID has to be overwritten before dumping.
    Json body = result.body;
    const QString uuid = QString::fromStdString(body.at("client_uuid").get<std::string>());
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}$"))
            .match(uuid)
            .hasMatch())
        << uuid.toStdString();
    // The key is overwritten rather than erased, so it stays in the body where the expected texts
    // put it first; the dump is compact, which is why the expected literals carry no spaces.
    body["client_uuid"] = "U";
    return body.dump();
}

// Returns the message even when the kind is wrong, so a mismatch shows the unexpected text next to
// the expected one.
QString refusal(const RestaurantCheckoutCore& core) {
    const RestaurantCheckoutCore::SubmitResult result = core.submit();
    EXPECT_EQ(result.kind, Kind::message);
    return result.message;
}

// Starts from the defaults and replaces only the payment methods, so voucher types and the other
// choices keep their default values.
RestaurantPosContext contextWith(std::vector<RestaurantOption> methods) {
    RestaurantPosContext context = RestaurantPosContext::defaults();
    context.paymentMethods = std::move(methods);
    return context;
}

// The primary method's field is prefilled with the whole total as plain digits, with no thousands
// separator: 10000 becomes "10000".
TEST(RestaurantCheckoutCore, StartsWithTheContextsFirstChoicesAndTheTotalInCash) {
    RestaurantCheckoutCore core(10000, RestaurantPosContext::defaults());
    EXPECT_EQ(core.selectedVoucherType(), "comprobante");
    EXPECT_EQ(core.primaryMethod(), "efectivo");
    EXPECT_EQ(core.amountText("efectivo"), "10000");
    ASSERT_EQ(core.paymentChoices().size(), 5u);  // "otro" is left out, "Combinado" added
    EXPECT_EQ(core.paymentChoices().back().value, "__combined__");
}

TEST(RestaurantCheckoutCore, CashOnlyWithChange) {
    // "$15.000" is read with the dot as a thousands separator, so cash is 15000 and change is
    // 15000 - 10000 = 5000. In the body, the payment's amount is the 10000 that goes to the bill,
    // while amount_received keeps the 15000 handed over.
    RestaurantCheckoutCore core(10000, RestaurantPosContext::defaults());
    core.selectVoucherType(QStringLiteral("boleta"));
    core.setAmountText(QStringLiteral("efectivo"), QStringLiteral("$15.000"));
    EXPECT_DOUBLE_EQ(core.change(), 5000);
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"boleta","payment_method":"efectivo",)"
              R"("amount_paid":15000.0,"amount_received":15000.0,"cash_received":15000.0,)"
              R"("tip_amount":0.0,"payments":[{"method":"efectivo","amount":10000.0,)"
              R"("amount_received":15000.0}]})");
}

TEST(RestaurantCheckoutCore, TwoMethodsAtOnce) {
    // A 10% tip on 10000 is 1000, so the total is 11000. Switching from debit to combined keeps
    // the 11000 on debit and leaves cash at "0". payment_method stays tarjeta_debito, the last
    // single choice, and cash is listed first in payments.
    RestaurantCheckoutCore core(10000, RestaurantPosContext::defaults());
    core.selectTip(QStringLiteral("10"));
    core.choosePayment(QStringLiteral("tarjeta_debito"));
    core.choosePayment(QStringLiteral("__combined__"));
    EXPECT_EQ(core.amountText("tarjeta_debito"), "11000");
    EXPECT_EQ(core.amountText("efectivo"), "0");
    core.setAmountText(QStringLiteral("efectivo"), QStringLiteral("5000"));
    core.setAmountText(QStringLiteral("tarjeta_debito"), QStringLiteral("6000"));
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"comprobante",)"
              R"("payment_method":"tarjeta_debito","amount_paid":11000.0,)"
              R"("amount_received":11000.0,"cash_received":5000.0,"tip_amount":1000.0,)"
              R"("payments":[{"method":"efectivo","amount":5000.0,"amount_received":5000.0},)"
              R"({"method":"tarjeta_debito","amount":6000.0,"amount_received":6000.0}]})");
}

TEST(RestaurantCheckoutCore, TenPercentTipKeepsItsFractionOfAPeso) {
    // 10% of 12345 is 1234.5, so the total is 13579.5. The cash field shows it rounded to 13580,
    // which is sent as amount_paid and received. The payment line carries the exact 13579.5.
    RestaurantCheckoutCore core(12345, RestaurantPosContext::defaults());
    core.selectTip(QStringLiteral("10"));
    EXPECT_DOUBLE_EQ(core.tipAmount(), 1234.5);
    EXPECT_EQ(core.amountText("efectivo"), "13580");
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"comprobante","payment_method":"efectivo",)"
              R"("amount_paid":13580.0,"amount_received":13580.0,"cash_received":13580.0,)"
              R"("tip_amount":1234.5,"payments":[{"method":"efectivo","amount":13579.5,)"
              R"("amount_received":13580.0}]})");
}

TEST(RestaurantCheckoutCore, CustomTipFollowsTheTypedAmount) {
    // A custom tip with no typed amount refuses to submit. "1.500" reads as 1500, giving 11500.
    // Paying by credit card then leaves cash_received at 0.0.
    RestaurantCheckoutCore core(10000, RestaurantPosContext::defaults());
    core.selectTip(QStringLiteral("custom"));
    EXPECT_EQ(refusal(core), "Ingresa el monto de propina libre.");
    core.setTipText(QStringLiteral("1.500"));
    EXPECT_EQ(core.amountText("efectivo"), "11500");
    core.choosePayment(QStringLiteral("tarjeta_credito"));
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"comprobante",)"
              R"("payment_method":"tarjeta_credito","amount_paid":11500.0,)"
              R"("amount_received":11500.0,"cash_received":0.0,"tip_amount":1500.0,)"
              R"("payments":[{"method":"tarjeta_credito","amount":11500.0,)"
              R"("amount_received":11500.0}]})");
}

TEST(RestaurantCheckoutCore, FacturaCarriesItsReceiver) {
    // Selecting factura with no receiver returns false and leaves comprobante selected, which can
    // still be submitted.
    RestaurantCheckoutCore core(20000, RestaurantPosContext::defaults());
    EXPECT_FALSE(core.selectVoucherType(QStringLiteral("factura")));
    EXPECT_EQ(core.selectedVoucherType(), "comprobante");
    EXPECT_EQ(core.submit().kind, Kind::body);
    core.choosePayment(QStringLiteral("transferencia"));
    // The RUT goes out normalised ("76.123.456-k" becomes "76123456-K"). The field given as
    // nullopt has no key in the body, while the filled ones follow the payments in a fixed order.
    core.chooseInvoice(CustomerFiscalInfo{
        QStringLiteral("76.123.456-k"), QStringLiteral("Comercial Andes SpA"),
        QStringLiteral("Restaurantes"), QStringLiteral("Av. Matta 123"), QStringLiteral("Santiago"),
        std::nullopt, QStringLiteral("pagos@andes.cl")});
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"factura","payment_method":"transferencia",)"
              R"("amount_paid":20000.0,"amount_received":20000.0,"cash_received":0.0,)"
              R"("tip_amount":0.0,"payments":[{"method":"transferencia","amount":20000.0,)"
              R"("amount_received":20000.0}],"customer_rut":"76123456-K",)"
              R"("customer_name":"Comercial Andes SpA","customer_giro":"Restaurantes",)"
              R"("customer_address":"Av. Matta 123","customer_commune":"Santiago",)"
              R"("customer_email":"pagos@andes.cl"})");
    // Leaving for a boleta keeps the receiver for a later switch back.
    EXPECT_TRUE(core.selectVoucherType(QStringLiteral("boleta")));
    // True only because the receiver chosen above is still held; the first attempt without one
    // returned false.
    EXPECT_TRUE(core.selectVoucherType(QStringLiteral("factura")));
}

TEST(RestaurantCheckoutCore, EveryClientUuidIsNew) {
    RestaurantCheckoutCore core(1000, RestaurantPosContext::defaults());
    // Each submit draws a fresh UUID. Reusing one across retries is left to the checkout flow, not
    // to this core.
    EXPECT_NE(core.submit().body.at("client_uuid"), core.submit().body.at("client_uuid"));
}

TEST(RestaurantCheckoutCore, RefusesWhatDoesNotCoverTheBill) {
    // Each case gives the bill amount, the tip choice, the method, the amounts typed per method
    // and the expected refusal.
    struct Case {
        double amount;
        const char* tip;
        const char* method;
        std::vector<std::pair<const char*, const char*>> typed;
        const char* message;
    };
    // Case 2: 12344 plus a 10% tip is 13578.4, but the prefilled cash is 13578, short by a
    // fraction. Case 4: 3000 + 2000 leaves 5000 missing. Case 6: the card and the transfer add up
    // to 11000, which is above the 10000 total even though 2000 of cash is also given.
    const std::vector<Case> cases{
        {10000, "none", "efectivo", {{"efectivo", "0"}}, "Ingresa el efectivo recibido."},
        {12344, "10", "efectivo", {}, "El efectivo recibido no cubre el total a pagar."},
        {10000,
         "none",
         "__combined__",
         {{"efectivo", "0"}},
         "Selecciona al menos un medio de pago."},
        {10000,
         "none",
         "__combined__",
         {{"efectivo", "3000"}, {"tarjeta_debito", "2000"}},
         "Faltan $5.000 para cubrir el total."},
        // Change is cash only: a card surplus is not handed back as $5.000 of change.
        {10000,
         "none",
         "__combined__",
         {{"efectivo", "0"}, {"tarjeta_debito", "15000"}},
         "Tarjeta, transferencia y otros medios no pueden superar el total a pagar: el vuelto "
         "se entrega solo en efectivo."},
        {10000,
         "none",
         "__combined__",
         {{"efectivo", "2000"}, {"tarjeta_debito", "6000"}, {"transferencia", "5000"}},
         "Tarjeta, transferencia y otros medios no pueden superar el total a pagar: el vuelto "
         "se entrega solo en efectivo."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        RestaurantCheckoutCore core(c.amount, RestaurantPosContext::defaults());
        core.selectTip(QString::fromUtf8(c.tip));
        core.choosePayment(QString::fromUtf8(c.method));
        for (const auto& [method, text] : c.typed) {
            core.setAmountText(QString::fromUtf8(method), QString::fromUtf8(text));
        }
        EXPECT_EQ(refusal(core), QString::fromUtf8(c.message));
        // A refused payment reports no change, even where cash or card amounts were typed above
        // the total.
        EXPECT_DOUBLE_EQ(core.change(), 0);
    }
}

TEST(RestaurantCheckoutCore, CombinedChangeIsTheCashAboveWhatIsDue) {
    // 5000 cash plus 7000 card covers 10000 with 2000 over, and only cash gives change. The cash
    // line is therefore charged 10000 - 7000 = 3000, while its amount_received stays 5000.
    RestaurantCheckoutCore core(10000, RestaurantPosContext::defaults());
    core.choosePayment(QStringLiteral("__combined__"));
    core.setAmountText(QStringLiteral("efectivo"), QStringLiteral("5000"));
    core.setAmountText(QStringLiteral("tarjeta_debito"), QStringLiteral("7000"));
    EXPECT_DOUBLE_EQ(core.change(), 2000);
    const Json body = core.submit().body;
    EXPECT_EQ(body["payments"][0].dump(),
              R"({"method":"efectivo","amount":3000.0,"amount_received":5000.0})");
    EXPECT_EQ(body["payments"][1].dump(),
              R"({"method":"tarjeta_debito","amount":7000.0,"amount_received":7000.0})");
}

TEST(RestaurantCheckoutCore, ATipOfFractionalPesosNeedsTheWholePesoAbove) {
    // 12344 + 1234.4 = 13578.4, prefilled as 13578. Rounding goes to the nearest peso, as 13579.5
    // became 13580 above. Typing 13579 is accepted. A debit payment is charged exactly 13578.4 and
    // gives no change.
    RestaurantCheckoutCore core(12344, RestaurantPosContext::defaults());
    core.selectTip(QStringLiteral("10"));
    EXPECT_EQ(core.amountText("efectivo"), "13578");
    core.setAmountText(QStringLiteral("efectivo"), QStringLiteral("13579"));
    EXPECT_EQ(core.submit().kind, Kind::body);
    core.choosePayment(QStringLiteral("tarjeta_debito"));
    EXPECT_EQ(core.submit().kind, Kind::body);
    EXPECT_DOUBLE_EQ(core.paid(), core.totalToPay());
    EXPECT_DOUBLE_EQ(core.change(), 0);
}

TEST(RestaurantCheckoutCore, AMethodUnknownByNameIsPaidUnderItsOwnCode) {
    // "cheque" has no built-in meaning: it is paid under its own code and counts as no cash at
    // all.
    RestaurantCheckoutCore core(
        8000, contextWith({{QStringLiteral("efectivo"), QStringLiteral("Efectivo")},
                           {QStringLiteral("cheque"), QStringLiteral("Cheque al dia")}}));
    core.choosePayment(QStringLiteral("cheque"));
    EXPECT_EQ(core.amountText("cheque"), "8000");
    EXPECT_EQ(core.amountText("efectivo"), "0");
    EXPECT_DOUBLE_EQ(core.cashReceived(), 0);
    EXPECT_EQ(bodyText(core),
              R"({"client_uuid":"U","voucher_type":"comprobante","payment_method":"cheque",)"
              R"("amount_paid":8000.0,"amount_received":8000.0,"cash_received":0.0,)"
              R"("tip_amount":0.0,"payments":[{"method":"cheque","amount":8000.0,)"
              R"("amount_received":8000.0}]})");

    core.choosePayment(QStringLiteral("__combined__"));
    // Cheque 5000 plus cash 4000 is 9000 against 8000. The 1000 over comes out of the cash, which
    // is charged 3000. Cash is listed first in payments even though the cheque was typed first.
    core.setAmountText(QStringLiteral("cheque"), QStringLiteral("5000"));
    core.setAmountText(QStringLiteral("efectivo"), QStringLiteral("4000"));
    EXPECT_DOUBLE_EQ(core.change(), 1000);
    const Json payments = core.submit().body["payments"];
    EXPECT_EQ(payments.dump(), R"([{"method":"efectivo","amount":3000.0,"amount_received":4000.0},)"
                               R"({"method":"cheque","amount":5000.0,"amount_received":5000.0}])");
}

}  // namespace
}  // namespace tarvo::testing
