// A sale is one document until its outcome is known: a retry after a lost, unreadable or failed
// reply sends the same client UUID whatever choices changed, the attempt outlives the counter
// (a restart brings its lines back), and the cart cannot drift from the sale under way.

#include "backend/client_uuid_attempt.h"
#include "retail/pos_screen_widget_dialogs.h"
#include "retail/quotation_flow.h"
#include "retail/unsettled_sale_dialog.h"
#include "retail_test_support.h"

#include <QPushButton>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;
using Answer = PosScreenDialogs::UnsettledSaleAnswer;

const QString kOnlyReceipt = QStringLiteral(
    "Sin internet solo se permite comprobante. Boleta y factura requieren conexion.");

// What the server recorded under a UUID: a boleta paid in cash.
Json recordedReply(std::int64_t id, const std::string& number, const std::string& type = "boleta",
                   const std::string& method = "efectivo") {
    return {{"success", true},
            {"data",
             {{"id", id},
              {"voucher_number", number},
              {"voucher_type", type},
              {"payment_method", method},
              {"total", 1190}}}};
}

CheckoutOptions choice(PaymentMethod method, VoucherType type, double paid) {
    return CheckoutOptions{method, type, false, paid, std::nullopt};
}

std::string uuidOf(const RecordedRequest& request) {
    return request.json().at("client_uuid").get<std::string>();
}

class ScriptedPosDialogs : public PosScreenDialogs {
public:
    QCoro::Task<Answer> askChangeUnsettledSale() override {
        ++asked;
        co_return answer;
    }
    void showSales() override { ++salesShown; }

    Answer answer = Answer::keep;
    int asked = 0;
    int salesShown = 0;
};

class UnsettledSaleTest : public RetailStateTest {
protected:
    UnsettledSaleTest() {
        requestTimeout = 300ms;
        serveShop(Json::array({productJson(7, "Cafe", 1190), productJson(9, "Queque", 2500)}));
    }

    const Product& product(PosScreenState& state, std::int64_t id) {
        for (const Product& p : state.allProducts()) {
            if (p.id == id) return p;
        }
        throw std::runtime_error("no such product");
    }

    // A counter whose boleta for one Cafe got no answer in time.
    std::unique_ptr<PosScreenState> unsettledCounter() {
        server.on("POST", "sales", FakeResponse::json(recordedReply(41, "B-41")).delayed(3s));
        auto state = loadedState();
        state->setDialogs(&dialogs);
        state->addProduct(product(*state, 7));
        state->openCheckout();
        awaitTask(state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 2000)));
        EXPECT_EQ(state->cartNotice(), kOnlyReceipt);
        EXPECT_TRUE(state->saleUnsettled());
        return state;
    }

    ScriptedPosDialogs dialogs;
};

TEST_F(UnsettledSaleTest, EveryRetryOfTheSameSaleSendsItsUuidWhateverTheChoices) {
    // The first reply is lost, broken or a server error; the cashier changes a choice and taps
    // again; the server answers the known UUID with the boleta in cash it recorded.
    struct Case {
        const char* name;
        FakeResponse first;
        CheckoutOptions retry;
        bool sameUuid;
        QString notice;
    };
    const Case cases[] = {
        {"no reply, then comprobante", FakeResponse::json(recordedReply(41, "B-41")).delayed(3s),
         choice(PaymentMethod::cash, VoucherType::receipt, 2000), true,
         "Venta registrada B-41 como Boleta con Efectivo (ya estaba registrada)."},
        {"unreadable reply, then debit", FakeResponse::raw(201, "{\"success\": true, \"da"),
         choice(PaymentMethod::debit, VoucherType::ticket, 1190), true,
         "Venta registrada B-41 como Boleta con Efectivo (ya estaba registrada)."},
        {"server error, then other cash", FakeResponse::json({{"message", "Error interno."}}, 502),
         choice(PaymentMethod::cash, VoucherType::ticket, 5000), true, "Venta registrada B-41."},
        {"success false, then the same",
         FakeResponse::json({{"success", false}, {"message", "Intenta de nuevo."}}),
         choice(PaymentMethod::cash, VoucherType::ticket, 2000), true, "Venta registrada B-41."},
        {"refused, then again", FakeResponse::json({{"message", "Stock insuficiente."}}, 422),
         choice(PaymentMethod::cash, VoucherType::ticket, 2000), false, "Venta registrada B-41."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.on(
            "POST", "sales",
            std::vector<FakeResponse>{c.first, FakeResponse::json(recordedReply(41, "B-41"), 201)});
        server.clearRequests();
        auto state = loadedState();
        state->setDialogs(&dialogs);
        state->addProduct(product(*state, 7));
        state->openCheckout();
        awaitTask(state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 2000)));
        EXPECT_EQ(state->cart().size(), 1u);
        EXPECT_TRUE(state->checkoutOpen());
        EXPECT_EQ(state->saleUnsettled(), c.sameUuid);

        awaitTask(state->submitSale(c.retry));
        const auto posts = server.requestsTo("POST", "sales");
        ASSERT_EQ(posts.size(), 2u);
        EXPECT_EQ(uuidOf(posts[0]) == uuidOf(posts[1]), c.sameUuid);
        // The retry carries the new choices; the server decides by the UUID.
        EXPECT_EQ(posts[1].json()["voucher_type"], toStd(apiValue(c.retry.voucherType)));
        EXPECT_EQ(state->cartNotice(), c.notice);
        EXPECT_TRUE(state->cart().empty());
        EXPECT_FALSE(state->saleUnsettled());
        EXPECT_EQ(dialogs.asked, 0);
    }
}

TEST_F(UnsettledSaleTest, ChangingTheLinesOfAnUnsettledSaleAsksFirst) {
    auto state = unsettledCounter();
    const QString uuid = *state->unsettledSaleUuid();
    const CartItem line = state->cart()[0];

    // "Volver" and "Ver ventas" leave the cart and the sale as they are.
    dialogs.answer = Answer::keep;
    state->addProduct(product(*state, 9));
    state->changeQuantity(line, 1);
    dialogs.answer = Answer::showSales;
    state->removeItem(line);
    state->clearCart();
    state->addFreeSale(QStringLiteral("Bolsa"), 100);
    EXPECT_EQ(dialogs.asked, 5);
    EXPECT_EQ(dialogs.salesShown, 3);
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->cart()[0], line);
    EXPECT_EQ(state->unsettledSaleUuid(), uuid);

    // "Cambiar productos": the earlier attempt is given up and the change is made.
    dialogs.answer = Answer::change;
    state->addProduct(product(*state, 9));
    EXPECT_EQ(state->cart().size(), 2u);
    EXPECT_FALSE(state->unsettledSaleUuid());
    state->changeQuantity(state->cart()[0], 1);
    EXPECT_EQ(dialogs.asked, 6);  // a new cart is a new sale: nothing to ask any more

    // Without anyone to ask, the change is refused with the question as a notice.
    auto quiet = unsettledCounter();
    quiet->setDialogs(nullptr);
    quiet->addProduct(product(*quiet, 9));
    EXPECT_EQ(quiet->cart().size(), 1u);
    EXPECT_EQ(quiet->cartNotice(), unsettled_sale_text::kQuestion);
}

TEST_F(UnsettledSaleTest, OtherLinesAtTheRetryAreAskedAboutBeforeTheyMakeANewSale) {
    // A line came in while the first attempt was on its way: the panel closed, the cart holds
    // both, and charging it is another sale unless the cashier says so.
    server.on("POST", "sales", FakeResponse::json(recordedReply(41, "B-41")).delayed(3s));
    auto state = loadedState();
    state->setDialogs(&dialogs);
    state->addProduct(product(*state, 7));
    state->openCheckout();
    auto first = state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 2000));
    state->addProduct(product(*state, 9));
    EXPECT_TRUE(state->checkoutOpen());  // the sale on its way stays shown
    awaitTask(std::move(first));
    EXPECT_FALSE(state->checkoutOpen());
    ASSERT_EQ(state->cart().size(), 2u);

    server.on("POST", "sales", FakeResponse::json(recordedReply(42, "B-42"), 201));
    dialogs.answer = Answer::keep;
    awaitTask(state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 5000)));
    EXPECT_EQ(server.requestsTo("POST", "sales").size(), 1u);
    dialogs.answer = Answer::change;
    awaitTask(state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 5000)));
    const auto posts = server.requestsTo("POST", "sales");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_NE(uuidOf(posts[0]), uuidOf(posts[1]));
    EXPECT_EQ(posts[1].json()["items"].size(), 2u);
    EXPECT_TRUE(state->cart().empty());
}

TEST_F(UnsettledSaleTest, ARestartBringsTheUnsettledSaleBackWithItsUuid) {
    std::string firstUuid;
    {
        auto state = unsettledCounter();
        state->addProduct(product(*state, 7));  // asked, kept: still one Cafe
        firstUuid = uuidOf(server.requestsTo("POST", "sales").at(0));
    }
    // A new till and counter over the same preferences, as after a restart.
    auto restarted = loadedState();
    ASSERT_EQ(restarted->cart().size(), 1u);
    EXPECT_EQ(restarted->cart()[0].product.name, QStringLiteral("Cafe"));
    EXPECT_EQ(restarted->lastVoucherType(), VoucherType::ticket);
    EXPECT_EQ(restarted->cartNotice(), unsettled_sale_text::kRestored);
    EXPECT_TRUE(restarted->saleUnsettled());

    server.on("POST", "sales", FakeResponse::json(recordedReply(41, "B-41")));
    restarted->openCheckout();
    awaitTask(restarted->submitSale(choice(PaymentMethod::debit, VoucherType::receipt, 1190)));
    const auto posts = server.requestsTo("POST", "sales");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(uuidOf(posts[1]), firstUuid);
    EXPECT_TRUE(restarted->cart().empty());

    // Settled: the next counter starts empty.
    auto next = loadedState();
    EXPECT_TRUE(next->cart().empty());
    EXPECT_FALSE(next->saleUnsettled());
}

TEST_F(UnsettledSaleTest, LinesAddedWhileASaleIsOnItsWayStayForTheNextSale) {
    server.on("POST", "sales", FakeResponse::json(recordedReply(41, "B-41"), 201).delayed(200ms));
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openCheckout();
    auto selling = state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 2000));
    ASSERT_TRUE(state->submittingSale());

    // The line on its way cannot change; what comes in is kept apart for the next sale.
    const CartItem sold = state->cart()[0];
    state->changeQuantity(sold, 1);
    EXPECT_EQ(state->cartNotice(), unsettled_sale_text::kWaitForSale);
    state->removeItem(sold);
    state->clearCart();
    state->addProduct(product(*state, 7));  // one more Cafe
    state->addProduct(product(*state, 9));
    state->addFreeSale(QStringLiteral("Bolsa"), 100);
    EXPECT_TRUE(state->checkoutOpen());
    const CartItem added = state->cart()[1];
    state->changeQuantity(added, 1);  // not on its way: editable
    awaitTask(std::move(selling));

    // Exactly one Cafe was sent and sold; the rest waits.
    const auto posts = server.requestsTo("POST", "sales");
    ASSERT_EQ(posts.size(), 1u);
    ASSERT_EQ(posts[0].json()["items"].size(), 1u);
    EXPECT_EQ(posts[0].json()["items"][0]["quantity"], 1);
    ASSERT_EQ(state->cart().size(), 3u);
    EXPECT_EQ(state->cart()[0].product.id, 7);
    EXPECT_EQ(state->cart()[0].quantity, 1);
    EXPECT_EQ(state->cart()[1].quantity, 2);
    EXPECT_TRUE(state->cart()[2].product.isFreeSale);
    EXPECT_FALSE(state->checkoutOpen());
}

TEST_F(UnsettledSaleTest, LinesAddedWhileAQuotationIsOnItsWayStayInTheCart) {
    server.on("POST", "quotations",
              FakeResponse::json({{"success", true}, {"data", {{"id", 5}, {"number", "COT-5"}}}})
                  .delayed(200ms));
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openQuote();
    auto quoting = state->quotations().submitQuotation({});
    state->removeItem(state->cart()[0]);
    EXPECT_EQ(state->cartNotice(), unsettled_sale_text::kWaitForQuotation);
    state->addProduct(product(*state, 9));
    EXPECT_TRUE(state->quoteOpen());
    awaitTask(std::move(quoting));
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->cart()[0].product.id, 9);
}

TEST_F(UnsettledSaleTest, AQuotationRetryKeepsItsUuidWhileTheLinesAreTheSame) {
    server.on("POST", "quotations",
              std::vector<FakeResponse>{
                  FakeResponse::json({{"message", "Error interno."}}, 500),
                  FakeResponse::json({{"success", true}, {"data", {{"id", 5}, {"number", "C-5"}}}}),
              });
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openQuote();
    awaitTask(state->quotations().submitQuotation({}));
    QuotationCustomerInfo customer;
    customer.businessName = QStringLiteral("Eventos Sur");
    awaitTask(state->quotations().submitQuotation(customer));  // another customer: same document
    const auto posts = server.requestsTo("POST", "quotations");
    ASSERT_EQ(posts.size(), 2u);
    EXPECT_EQ(uuidOf(posts[0]), uuidOf(posts[1]));
    EXPECT_TRUE(state->cart().empty());
}

TEST_F(UnsettledSaleTest, TheCheckoutAlwaysChargesTheCartAsItIsNow) {
    server.on("POST", "sales",
              FakeResponse::json(recordedReply(41, "B-41", "boleta", "tarjeta_debito")));
    auto state = loadedState();
    state->addProduct(product(*state, 7));
    state->openCheckout();
    const CheckoutInputs opened = state->checkoutInputs();
    EXPECT_EQ(opened.total, 1190);
    // "Venta libre" closes the panel as a product does; opened again it shows the new total.
    state->addFreeSale(QStringLiteral("Bolsa"), 100);
    EXPECT_FALSE(state->checkoutOpen());
    state->openCheckout();
    EXPECT_EQ(state->checkoutInputs().total, 1290);

    // Cash short of the lines sent is refused before any request; a card pays exactly them.
    awaitTask(state->submitSale(choice(PaymentMethod::cash, VoucherType::ticket, 1190)));
    EXPECT_EQ(state->cartNotice(), kCashShortMessage);
    EXPECT_TRUE(server.requestsTo("POST", "sales").empty());
    awaitTask(state->submitSale(choice(PaymentMethod::debit, VoucherType::ticket, 1190)));
    const auto posts = server.requestsTo("POST", "sales");
    ASSERT_EQ(posts.size(), 1u);
    EXPECT_EQ(posts[0].json()["amount_paid"], 1290.0);
}

TEST_F(UnsettledSaleTest, TheQuestionAsAWidget) {
    QWidget screen;
    screen.show();
    auto state = loadedState();
    PosScreenWidgetDialogs widgets(*state, &screen);
    for (const auto& [button, answer] :
         std::vector<std::pair<QString, Answer>>{{"unsettledSaleChange", Answer::change},
                                                 {"unsettledSaleShowSales", Answer::showSales},
                                                 {"unsettledSaleKeep", Answer::keep}}) {
        auto asking = widgets.askChangeUnsettledSale();
        QPushButton* choice = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* dialog = screen.findChild<UnsettledSaleDialog*>();
            choice = dialog ? dialog->findChild<QPushButton*>(button) : nullptr;
            return choice != nullptr && choice->isVisible();
        }));
        QTest::mouseClick(choice, Qt::LeftButton);
        EXPECT_EQ(awaitTask(std::move(asking)), answer);
        QTest::qWait(1);
    }
    // "Ver ventas" opens the sales history over the counter.
    widgets.showSales();
    EXPECT_NE(screen.findChild<QDialog*>(QStringLiteral("salesDialog")), nullptr);
}

}  // namespace
}  // namespace tarvo::testing
