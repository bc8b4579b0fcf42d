// A cash sale while the register is closed asks first ("La caja esta cerrada"), and the change of
// a cash sale stays shown until the next action: the counter's state against the fake server,
// the question answered by the test.

#include "cash_register/cash_register_flow.h"
#include "retail_test_support.h"

namespace tarvo::testing {
namespace {

using Answer = ClosedRegisterAnswer;

const Json kOpenRegister = {
    {"cash_register",
     {{"id", 7}, {"status", "open"}, {"cashier_name", "Camila Rojas"}, {"opening_amount", 0}}}};

Json saleReply(std::int64_t id) {
    return {{"success", true}, {"data", {{"id", id}, {"voucher_number", "B-1"}, {"total", 1190}}}};
}

// "La caja esta cerrada" answered, and the register's opening dialog left or completed, as the
// test says.
class AnsweringDialogs : public CashRegisterDialogs {
public:
    AnsweringDialogs(Answer answer, bool opens) : _answer(answer), _opens(opens) {}
    QCoro::Task<Answer> askClosedRegister() override {
        ++asked;
        co_return _answer;
    }
    QCoro::Task<bool> openCashRegisterDialog(TarvoApi, std::int64_t, QString,
                                             std::shared_ptr<ClientUuidAttempt>) override {
        ++shown;
        co_return _opens;
    }
    QCoro::Task<std::optional<CashRegisterCloseOutcome>> closeCashRegisterDialog(
        TarvoApi, VoucherPrinter*, CashRegisterSession, std::shared_ptr<ClientUuidAttempt>,
        std::vector<RefusedDocument>) override {
        co_return std::nullopt;
    }
    int asked = 0;
    int shown = 0;

private:
    Answer _answer;
    bool _opens;
};

class ClosedRegisterTest : public RetailStateTest {
protected:
    CheckoutOptions cash(double paid) {
        return CheckoutOptions{PaymentMethod::cash, VoucherType::receipt, false, paid,
                               std::nullopt};
    }
};

TEST_F(ClosedRegisterTest, ACashSaleWithTheRegisterClosedAsksFirst) {
    const struct {
        const char* name;
        bool registerOpen;
        PaymentMethod method;
        Answer answer;
        bool openingSucceeds;
        int asked;
        int openingDialogs;
        int salesPosted;
    } cases[] = {
        {"left: nothing is sold", false, PaymentMethod::cash, Answer::cancel, false, 1, 0, 0},
        {"sold anyway", false, PaymentMethod::cash, Answer::sellAnyway, false, 1, 0, 1},
        {"opened, then sold", false, PaymentMethod::cash, Answer::openRegister, true, 1, 1, 1},
        {"opening left: nothing is sold", false, PaymentMethod::cash, Answer::openRegister, false,
         1, 1, 0},
        {"a card sale does not ask", false, PaymentMethod::debit, Answer::cancel, false, 0, 0, 1},
        {"an open register does not ask", true, PaymentMethod::cash, Answer::cancel, false, 0, 0,
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        serveShop(Json::array({productJson(1, "Cafe", 1190)}));
        const Json none = {{"cash_register", nullptr}};
        // The full load, then the opening flow's two reads.
        server.on(
            "GET", "pos/context",
            std::vector<FakeResponse>{FakeResponse::data(c.registerOpen ? kOpenRegister : none),
                                      FakeResponse::data(none), FakeResponse::data(kOpenRegister)});
        server.on("POST", "sales", FakeResponse::json(saleReply(31), 201));
        server.clearRequests();
        auto state = loadedState();
        AnsweringDialogs dialogs(c.answer, c.openingSucceeds);
        state->cashRegisterFlow().setDialogs(&dialogs);
        state->addProduct(state->allProducts().front());
        state->openCheckout();

        CheckoutOptions options = cash(2000);
        options.paymentMethod = c.method;
        if (c.method != PaymentMethod::cash) options.amountPaid = 1190;
        awaitTask(state->confirmSale(options));

        EXPECT_EQ(dialogs.asked, c.asked);
        EXPECT_EQ(dialogs.shown, c.openingDialogs);
        EXPECT_EQ(static_cast<int>(server.requestsTo("POST", "sales").size()), c.salesPosted);
        // Not sold: the checkout stays as the cashier left it.
        EXPECT_EQ(state->checkoutOpen(), c.salesPosted == 0);
        EXPECT_EQ(state->cart().empty(), c.salesPosted == 1);
    }
}

TEST_F(ClosedRegisterTest, TheChangeOfACashSaleStaysUntilTheNextAction) {
    serveShop(Json::array({productJson(1, "Cafe", 1190)}));
    server.on("GET", "pos/context", FakeResponse::data(kOpenRegister));
    server.on("POST", "sales", FakeResponse::json(saleReply(31), 201));
    noticeMilliseconds = 20;
    auto state = loadedState();
    state->addProduct(state->allProducts().front());
    state->openCheckout();
    awaitTask(state->confirmSale(cash(5000)));
    ASSERT_EQ(state->lastChange(), std::optional<double>(3810));
    // The sale's notice goes after its time; the change does not.
    QTest::qWait(60);
    EXPECT_EQ(state->cartNotice(), std::nullopt);
    EXPECT_EQ(state->lastChange(), std::optional<double>(3810));

    // The next action (a product) takes it away; a card sale shows none.
    state->addProduct(state->allProducts().front());
    EXPECT_EQ(state->lastChange(), std::nullopt);
    state->openCheckout();
    awaitTask(state->confirmSale(
        CheckoutOptions{PaymentMethod::debit, VoucherType::receipt, false, 1190, std::nullopt}));
    EXPECT_TRUE(state->cart().empty());
    EXPECT_EQ(state->lastChange(), std::nullopt);
}

}  // namespace
}  // namespace tarvo::testing
