// The payment panel, the split view and the table dialogs driven through their real widgets,
// offscreen: both layouts of the payment panel, the invoice receiver asked on submit, split by
// amount and by products with their refusals, and the chooser and free-table dialogs.

#include "restaurant/restaurant_checkout_view.h"
#include "restaurant/restaurant_split_view.h"
#include "restaurant/restaurant_table_dialogs.h"
#include "restaurant_test_support.h"
#include "ui/theme.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace tarvo {
namespace {

using testing::itemJson;
using testing::orderJson;

// Looks up a named child of the given type and records a non-fatal failure naming it when it is
// missing, so the test goes on and reports every missing widget rather than stopping at the first.
template <typename T = QPushButton>
T* child(QWidget* root, const QString& name) {
    // findChild searches recursively, so widgets nested in layouts and sub-panels are found by
    // their object name alone.
    T* found = root->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name.toStdString();
    return found;
}

// The click happens only when the button exists, so a missing name fails the test through child()
// instead of dereferencing a null pointer.
void tap(QWidget* root, const QString& name) {
    if (QPushButton* button = child(root, name)) QTest::mouseClick(button, Qt::LeftButton);
}

// Types into a line edit the way a user would, so the view's text-changed handling runs exactly as
// it does at the till.
void type(QWidget* root, const QString& name, const QString& text) {
    auto* field = child<QLineEdit>(root, name);
    if (!field) return;
    field->setFocus();
    // Selecting everything first makes the typed text replace the field's contents; without it
    // "20000" would be appended to an already filled "11000".
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Returns an empty string for a missing label, so the comparison fails with a readable value
// instead of crashing.
QString shown(QWidget* root, const QString& name) {
    auto* label = child<QLabel>(root, name);
    return label ? label->text() : QString();
}

// Pictures for whoever asks for them (TARVO_SHOTS_DIR).
void saveShot(QWidget* widget, const QString& name) {
    // With the variable unset or empty the function returns at once, so ordinary runs write no
    // files.
    const QByteArray folder = qgetenv("TARVO_SHOTS_DIR");
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(folder));
    QApplication::processEvents();  // pending layout requests first
    widget->grab().save(QDir(QString::fromLocal8Bit(folder)).filePath(name));
}

// The bool parameter is the compact flag, so every TEST_P body runs once for each of the two
// layouts.
class CheckoutViewTest : public ::testing::TestWithParam<bool> {
protected:
    // The theme is applied before any widget is built, so sizes and fonts match those of the
    // running app.
    void SetUp() override { ui::applyTheme(); }

    // Every view built here sends its submitted bodies into `bodies` and answers receiver prompts
    // at once with `receiver`; while that is empty the prompt acts as a cancelled dialog.
    std::unique_ptr<RestaurantCheckoutView> makeView(double amount, bool compact,
                                                     std::optional<double> remaining = {}) {
        RestaurantCheckoutViewInputs inputs;
        inputs.amount = amount;
        inputs.compact = compact;
        inputs.remainingAmount = remaining;
        // The callback keeps the body, so a test can count submissions and check their fields; an
        // empty vector means the view refused to submit.
        inputs.onSubmit = [this](Json body) { bodies.push_back(std::move(body)); };
        auto view = std::make_unique<RestaurantCheckoutView>(std::move(inputs));
        view->setReceiverPrompt(
            [this](std::optional<CustomerFiscalInfo>,
                   std::function<void(std::optional<CustomerFiscalInfo>)> done) {
                // `prompts` counts how many times the view asked for an invoice receiver.
                ++prompts;
                done(receiver);
            });
        // The compact layout gets a narrower and shorter window than the full one.
        view->resize(compact ? 520 : 700, compact ? 600 : 900);
        view->show();
        return view;
    }

    std::vector<Json> bodies;
    std::optional<CustomerFiscalInfo> receiver;
    int prompts = 0;
};

// Amount 10000 with a 10% tip gives 11000, which also fills the cash field; paying 20000 leaves
// 9000 in change, and the remaining amount shows the 2500 passed in, unaffected by tip and cash.
TEST_P(CheckoutViewTest, TipCashAndChangeShowAndSubmit) {
    const bool compact = GetParam();
    auto view = makeView(10000, compact, 2500);
    EXPECT_EQ(view->compact(), compact);
    tap(view.get(), QStringLiteral("tipOptions_10"));
    EXPECT_EQ(child<QLineEdit>(view.get(), QStringLiteral("cashReceivedField"))->text(), "11000");
    // Amounts are shown with a dot as the thousands separator and no decimals.
    EXPECT_EQ(shown(view.get(), QStringLiteral("summaryTotal")), "$11.000");
    type(view.get(), QStringLiteral("cashReceivedField"), QStringLiteral("20000"));
    EXPECT_EQ(shown(view.get(), QStringLiteral("summaryChange")), "$9.000");
    EXPECT_EQ(shown(view.get(), QStringLiteral("summaryPaid")), "$20.000");
    EXPECT_EQ(shown(view.get(), QStringLiteral("summaryRemaining")), "$2.500");
    tap(view.get(), QStringLiteral("checkoutSubmitButton"));
    ASSERT_EQ(bodies.size(), 1u);
    // The body carries the tip as its own amount, 1000, beside the cash actually received.
    EXPECT_DOUBLE_EQ(bodies[0]["tip_amount"].get<double>(), 1000);
    EXPECT_DOUBLE_EQ(bodies[0]["cash_received"].get<double>(), 20000);
    saveShot(view.get(), compact ? QStringLiteral("rest_checkout_compact.png")
                                 : QStringLiteral("rest_checkout_full.png"));
}

// Two refusals in turn: 9000 in cash against 10000, then a custom tip option with no amount typed;
// each leaves a notice and no body.
TEST_P(CheckoutViewTest, RefusalsShowAndSendNothing) {
    auto view = makeView(10000, GetParam());
    type(view.get(), QStringLiteral("cashReceivedField"), QStringLiteral("9000"));
    tap(view.get(), QStringLiteral("checkoutSubmitButton"));
    EXPECT_EQ(view->lastNotice(), "El efectivo recibido no cubre el total a pagar.");
    tap(view.get(), QStringLiteral("tipOptions_custom"));
    tap(view.get(), QStringLiteral("checkoutSubmitButton"));
    EXPECT_EQ(view->lastNotice(), "Ingresa el monto de propina libre.");
    EXPECT_TRUE(bodies.empty());
}

// The receiver starts empty, so the first tap on factura is answered as cancelled and the earlier
// boleta stays selected.
TEST_P(CheckoutViewTest, AFacturaAsksForItsReceiverAndKeepsThePreviousTypeWhenCancelled) {
    auto view = makeView(5000, GetParam());
    tap(view.get(), QStringLiteral("voucherTypeOptions_boleta"));
    tap(view.get(), QStringLiteral("voucherTypeOptions_factura"));
    // One tap on factura causes one prompt.
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(view->core().selectedVoucherType(), "boleta");
    // With a receiver set, the next tap on factura answers the prompt with it, so factura is kept
    // and its summary appears.
    receiver = CustomerFiscalInfo{QStringLiteral("76123456-K"),
                                  QStringLiteral("Andes SpA"),
                                  QStringLiteral("Comercio"),
                                  QStringLiteral("Matta 1"),
                                  QStringLiteral("Santiago"),
                                  {},
                                  {}};
    tap(view.get(), QStringLiteral("voucherTypeOptions_factura"));
    EXPECT_EQ(view->core().selectedVoucherType(), "factura");
    EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("invoiceCustomerSummary")), nullptr);
    tap(view.get(), QStringLiteral("checkoutSubmitButton"));
    ASSERT_EQ(bodies.size(), 1u);
    // The receiver's tax id is copied into the submitted body as customer_rut.
    EXPECT_EQ(bodies[0]["customer_rut"], "76123456-K");
}

// Picking debit before switching to combined makes debit the primary method, which starts with the
// whole 10000.
TEST_P(CheckoutViewTest, CombinedPaymentStartsWithTheTotalInThePrimaryMethod) {
    const bool compact = GetParam();
    auto view = makeView(10000, compact);
    tap(view.get(), QStringLiteral("paymentOptions_tarjeta_debito"));
    tap(view.get(), QStringLiteral("paymentOptions___combined__"));
    EXPECT_TRUE(view->core().combined());
    if (compact) {
        // One field: the primary method's amount.
        EXPECT_EQ(child<QLineEdit>(view.get(), QStringLiteral("cashReceivedField"))->text(),
                  "10000");
    } else {
        // The full layout has one field per method, named after the method.
        EXPECT_EQ(
            child<QLineEdit>(view.get(), QStringLiteral("combinedField_tarjeta_debito"))->text(),
            "10000");
        // 15000 by card against a 10000 total is refused and gives no change, since change is
        // shown as $0.
        type(view.get(), QStringLiteral("combinedField_tarjeta_debito"), QStringLiteral("15000"));
        tap(view.get(), QStringLiteral("checkoutSubmitButton"));
        EXPECT_TRUE(bodies.empty());
        EXPECT_EQ(shown(view.get(), QStringLiteral("summaryChange")), "$0");
        // 6000 by card plus 5000 in cash is 11000, and the 1000 over the total is shown as change.
        type(view.get(), QStringLiteral("combinedField_tarjeta_debito"), QStringLiteral("6000"));
        type(view.get(), QStringLiteral("combinedField_efectivo"), QStringLiteral("5000"));
        EXPECT_EQ(shown(view.get(), QStringLiteral("summaryChange")), "$1.000");
    }
    tap(view.get(), QStringLiteral("checkoutSubmitButton"));
    ASSERT_EQ(bodies.size(), 1u);
    // The primary method chosen first is sent as payment_method.
    EXPECT_EQ(bodies[0]["payment_method"], "tarjeta_debito");
}

// The name generator labels the two runs Full (false) and Compact (true) in the test output.
INSTANTIATE_TEST_SUITE_P(BothLayouts, CheckoutViewTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compact" : "Full"; });

// Only the compact layout has a dense form.
using CompactCheckoutViewTest = CheckoutViewTest;

// Below a height of 450 the compact view turns dense and its submit button shrinks from 50 to 44;
// growing the window back undoes both.
TEST_F(CompactCheckoutViewTest, TurnsDenseBelow450) {
    auto view = makeView(10000, true);
    view->resize(520, 400);
    // Events are processed so the resize reaches the view before the dense flag is read.
    QApplication::processEvents();
    EXPECT_TRUE(view->dense());
    EXPECT_EQ(child(view.get(), QStringLiteral("checkoutSubmitButton"))->height(), 44);
    view->resize(520, 600);
    QApplication::processEvents();
    EXPECT_FALSE(view->dense());
    EXPECT_EQ(child(view.get(), QStringLiteral("checkoutSubmitButton"))->height(), 50);
}

// The order totals 13000: 2 × 5000 for Lomo, 1 × 3000 for Pisco sour and 0 for Pan.
class SplitViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ui::applyTheme();
        // A: 2 x 5000, B: 1 x 3000, C: a zero-priced line.
        order = TableOrder::fromJson(orderJson(
            100, 1,
            Json::array({itemJson(1, 5, "Lomo", 2, 5000), itemJson(2, 6, "Pisco sour", 1, 3000),
                         itemJson(3, 7, "Pan", 1, 0)})));
        // The split view sends its bodies into `bodies`, just as the checkout fixture does.
        view = std::make_unique<RestaurantSplitView>(
            order, RestaurantPosContext::defaults(),
            [this](Json body) { bodies.push_back(std::move(body)); });
        // At 1100 pixels wide the view takes its wide layout, as the first test checks.
        view->resize(1100, 640);
        view->show();
        QApplication::processEvents();
    }

    TableOrder order;
    std::unique_ptr<RestaurantSplitView> view;
    std::vector<Json> bodies;
};

// Splitting 7000 out of 13000 leaves 6000, and the body pays for 7000 / 5000 = 1.4 units of the
// first line.
TEST_F(SplitViewTest, ByAmountSendsTheLinesTheAmountPaysFor) {
    EXPECT_TRUE(view->wide());
    EXPECT_TRUE(view->core().byAmount());
    type(view.get(), QStringLiteral("splitAmountField"), QStringLiteral("7000"));
    RestaurantCheckoutView* pay = view->checkoutView();
    EXPECT_DOUBLE_EQ(pay->core().amount(), 7000);
    EXPECT_EQ(shown(view.get(), QStringLiteral("splitAmountTotalsRemaining")), "$6.000");
    tap(pay, QStringLiteral("paymentOptions_tarjeta_credito"));
    tap(pay, QStringLiteral("checkoutSubmitButton"));
    ASSERT_EQ(bodies.size(), 1u);
    Json body = bodies[0];
    // The client_uuid is replaced with a fixed value so the whole body can be compared as a single
    // string.
    body["client_uuid"] = "U";
    EXPECT_EQ(body.dump(),
              R"({"client_uuid":"U","voucher_type":"comprobante",)"
              R"("payment_method":"tarjeta_credito","amount_paid":7000.0,)"
              R"("amount_received":7000.0,"cash_received":0.0,"tip_amount":0.0,)"
              R"("payments":[{"method":"tarjeta_credito","amount":7000.0,)"
              R"("amount_received":7000.0}],"split_mode":"amount","split_amount":7000.0,)"
              R"("items":[{"item_id":1,"quantity":1.4}]})");
    saveShot(view.get(), QStringLiteral("rest_split_amount.png"));

    // The whole amount due is paid with "Cobrar", not split.
    tap(view.get(), QStringLiteral("splitPercent50"));
    // The 50% button fills in half of 13000, that is 6500.
    EXPECT_EQ(view->core().amountText(), "6500");
    // An amount equal to the whole balance is refused, so there is still only one body.
    type(view.get(), QStringLiteral("splitAmountField"), QStringLiteral("13000"));
    tap(pay, QStringLiteral("checkoutSubmitButton"));
    EXPECT_EQ(view->lastNotice(), "El monto debe ser mayor a cero y menor al saldo.");
    EXPECT_EQ(bodies.size(), 1u);
}

// Amounts are spread over the lines in order: 7000 covers 1.4 of Lomo; 12000 covers both Lomo
// units plus 2000 / 3000 = 2/3 of Pisco sour; 13000 covers both priced lines in full and leaves
// out the zero-priced Pan; 0 gives an empty list.
TEST_F(SplitViewTest, ItemsForAmountFollowTheLinesInOrder) {
    RestaurantSplitCore core(order);
    EXPECT_EQ(core.itemsForAmount(7000).dump(), R"([{"item_id":1,"quantity":1.4}])");
    const Json twelve = core.itemsForAmount(12000);
    ASSERT_EQ(twelve.size(), 2u);
    EXPECT_DOUBLE_EQ(twelve[1]["quantity"].get<double>(), 2.0 / 3.0);
    EXPECT_EQ(core.itemsForAmount(13000).dump(),
              R"([{"item_id":1,"quantity":2.0},{"item_id":2,"quantity":1.0}])");
    EXPECT_TRUE(core.itemsForAmount(0).empty());
}

// Continue stays disabled and refuses with a notice until something is chosen.
TEST_F(SplitViewTest, ByProductsInTwoSteps) {
    tap(view.get(), QStringLiteral("splitByProductsTab"));
    EXPECT_FALSE(child(view.get(), QStringLiteral("splitContinueButton"))->isEnabled());
    view->continueProductSplit();
    EXPECT_EQ(view->lastNotice(), "Selecciona productos para cobrar.");

    const TableOrderItem& lomo = order.items[0];
    const TableOrderItem& pisco = order.items[1];
    view->increase(pisco);
    view->increase(pisco);  // stops at the line's quantity
    view->increase(lomo);
    // The second increase of Pisco sour is ignored, since the line holds one unit.
    EXPECT_DOUBLE_EQ(view->core().chosenQuantity(pisco.id), 1);
    // 3000 + 5000 = 8000 is chosen now, and 13000 − 8000 = 5000 stays on the table.
    EXPECT_EQ(shown(view.get(), QStringLiteral("splitSelectionTotalsNow")), "$8.000");
    EXPECT_EQ(shown(view.get(), QStringLiteral("splitSelectionTotalsRemaining")), "$5.000");
    saveShot(view.get(), QStringLiteral("rest_split_products.png"));

    // Every unit of every priced line chosen: the zero-priced line still stays, so it may go on.
    view->increase(lomo);
    // With Pan chosen too, nothing is left on the table, so continuing is disabled and refused.
    view->increase(order.items[2]);
    EXPECT_FALSE(child(view.get(), QStringLiteral("splitContinueButton"))->isEnabled());
    view->continueProductSplit();
    EXPECT_EQ(view->lastNotice(), "Deja al menos un producto o unidad en la mesa.");
    // Putting one Lomo and Pan back restores the 8000 selection before paying.
    view->decrease(lomo);
    view->decrease(order.items[2]);
    tap(view.get(), QStringLiteral("splitContinueButton"));
    EXPECT_TRUE(view->core().productPaymentStep());
    RestaurantCheckoutView* pay = view->checkoutView();
    // The payment step charges exactly the selected 8000.
    EXPECT_DOUBLE_EQ(pay->core().amount(), 8000);
    tap(pay, QStringLiteral("checkoutSubmitButton"));
    ASSERT_EQ(bodies.size(), 1u);
    Json body = bodies[0];
    body["client_uuid"] = "U";
    // Items are listed Pisco sour first, the order in which they were increased, with the split
    // mode set to items.
    EXPECT_EQ(body.dump(),
              R"({"client_uuid":"U","voucher_type":"comprobante","payment_method":"efectivo",)"
              R"("amount_paid":8000.0,"amount_received":8000.0,"cash_received":8000.0,)"
              R"("tip_amount":0.0,"payments":[{"method":"efectivo","amount":8000.0,)"
              R"("amount_received":8000.0}],"split_mode":"items",)"
              R"("items":[{"item_id":2,"quantity":1.0},{"item_id":1,"quantity":1.0}]})");

    // Back to the selection keeps the chosen quantities.
    tap(view.get(), QStringLiteral("splitEditButton"));
    // Going back leaves the payment step but keeps the chosen quantities.
    EXPECT_FALSE(view->core().productPaymentStep());
    EXPECT_DOUBLE_EQ(view->core().chosenQuantity(lomo.id), 1);
}

// Clearing the order leaves only the no-order note visible.
TEST_F(SplitViewTest, WithoutAnOrderOnlyANoteShows) {
    view->setOrder(std::nullopt);
    EXPECT_TRUE(child<QLabel>(view.get(), QStringLiteral("splitNoOrderLabel"))->isVisible());
}

// An empty candidate list shows a no-candidates label; clicking a table's button records that
// table and accepts the dialog.
TEST(TableDialogs, TheChooserOffersTheCandidatesOrSaysThereAreNone) {
    RestaurantTable four;
    four.id = 4;
    four.name = QStringLiteral("Mesa 4");
    RestaurantTableChooserDialog empty({}, QStringLiteral("Mover Mesa 1"));
    EXPECT_NE(empty.findChild<QLabel*>(QStringLiteral("noCandidatesLabel")), nullptr);
    RestaurantTableChooserDialog chooser({four}, QStringLiteral("Mover Mesa 1"));
    chooser.show();
    QTest::mouseClick(chooser.findChild<QPushButton*>(QStringLiteral("chooseTable_4")),
                      Qt::LeftButton);
    ASSERT_TRUE(chooser.chosen());
    EXPECT_EQ(chooser.chosen()->id, 4);
    EXPECT_EQ(chooser.result(), QDialog::Accepted);
}

// Confirming untouched sends the default reason, unpaid_departure, with no text and the return
// stock action.
TEST(TableDialogs, FreeingAskForAReasonAndAStockAction) {
    RestaurantTable table;
    table.id = 1;
    table.name = QStringLiteral("Mesa 1");
    {
        CancelTableDialog dialog(table);
        dialog.show();
        tap(&dialog, QStringLiteral("confirmCancelTableButton"));
        ASSERT_TRUE(dialog.request());
        EXPECT_EQ(
            dialog.request()->toJson().dump(),
            R"({"reason_code":"unpaid_departure","reason_text":null,"stock_action":"return"})");
    }
    CancelTableDialog dialog(table);
    dialog.show();
    tap(&dialog, QStringLiteral("cancelReasonOptions_other"));
    QPushButton* confirm = child(&dialog, QStringLiteral("confirmCancelTableButton"));
    // Choosing "other" disables confirm until real text is typed; a single space does not count.
    EXPECT_FALSE(confirm->isEnabled());
    type(&dialog, QStringLiteral("customReasonField"), QStringLiteral(" "));
    EXPECT_FALSE(confirm->isEnabled());
    // Calling submit directly still refuses, with a notice.
    dialog.submit();
    EXPECT_EQ(dialog.lastNotice(), "Escribe el motivo para liberar la mesa.");
    type(&dialog, QStringLiteral("customReasonField"), QStringLiteral("Corte de luz "));
    tap(&dialog, QStringLiteral("cancelStockOptions_waste"));
    EXPECT_EQ(child<QLabel>(&dialog, QStringLiteral("cancelStockNote"))->text(),
              QStringLiteral("Se registrara merma y no se creara venta."));
    tap(&dialog, QStringLiteral("confirmCancelTableButton"));
    ASSERT_TRUE(dialog.request());
    // The trailing space of the typed reason is trimmed before it is sent.
    EXPECT_EQ(dialog.request()->toJson().dump(),
              R"({"reason_code":"other","reason_text":"Corte de luz","stock_action":"waste"})");
}

}  // namespace
}  // namespace tarvo
