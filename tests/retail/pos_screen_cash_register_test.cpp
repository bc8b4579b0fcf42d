/*
 * Two tests drive the cash register flow of a loaded state against a fake server. Each test queues
 * two replies for pos/context: the first answers the initial load and the second answers the
 * flow's own query. The tests then check the outcome, either an adopted open register with its
 * notice and menu label, or a logout.
 */
#include "cash_register/cash_register_flow.h"
#include "retail_test_support.h"

namespace tarvo::testing {
namespace {

const Json kOpenRegister = {
    {"cash_register",
     {{"id", 7}, {"status", "open"}, {"cashier_name", "Camila Rojas"}, {"opening_amount", 50000}}}};

// The counter's account menu runs the cash register flow on the counter's own state: what the
// server says lands in the header's register, the notice and the session.
class PosCashRegisterTest : public RetailStateTest {};

TEST_F(PosCashRegisterTest, AnOpenRegisterFoundOnTheServerIsAdoptedAndAnnounced) {
    serveShop(Json::array({productJson(1, "Cafe", 2000)}));
    // Replies are given out in order, so the load sees no register and openCashRegisterMenu sees
    // register 7 as already open.
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{FakeResponse::data({{"cash_register", nullptr}}),
                                        FakeResponse::data(kOpenRegister)});
    auto state = loadedState();
    EXPECT_FALSE(state->cashRegisterOpen());
    EXPECT_EQ(state->cashRegisterFlow().menuEntry().label, QStringLiteral("Abrir caja"));

    awaitTask(state->cashRegisterFlow().openCashRegisterMenu());

    EXPECT_TRUE(state->cashRegisterOpen());
    EXPECT_EQ(state->cashRegister()->id, 7);
    EXPECT_EQ(state->cartNotice(), cash_register_text::kAlreadyOpen);
    EXPECT_EQ(state->cashRegisterFlow().menuEntry().label, QStringLiteral("Cerrar caja"));
    // Adopting a register found on the server must not touch the session, so the fixture's logout
    // counter stays at zero.
    EXPECT_EQ(logouts, 0);
}

// A 401 reply to the flow's context query counts as a refused session, even after a successful
// load.
TEST_F(PosCashRegisterTest, ARefusedSessionDuringTheFlowLogsOut) {
    serveShop(Json::array({productJson(1, "Cafe", 2000)}));
    server.on("GET", "pos/context",
              std::vector<FakeResponse>{
                  FakeResponse::data({{"cash_register", nullptr}}),
                  FakeResponse::json({{"success", false}, {"message", "Token vencido"}}, 401)});
    auto state = loadedState();
    awaitTask(state->cashRegisterFlow().openCashRegisterMenu());
    EXPECT_EQ(logouts, 1);
    // The busy flag must be cleared even when the flow ends in a logout, otherwise the menu would
    // stay locked.
    EXPECT_FALSE(state->cashRegisterBusy());
}

}  // namespace
}  // namespace tarvo::testing
