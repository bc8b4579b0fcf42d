// Whether a money document's attempt may have been recorded, as every flow decides it: real
// replies over loopback, read by the real client, then the one rule.

#include "backend/client_uuid_attempt.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <chrono>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

TEST(ClientUuidAttemptTest, OnlyARefusalSaysForSureThatNothingWasRecorded) {
    const struct {
        const char* name;
        std::optional<FakeResponse> reply;  // none: nobody listens
        bool unknown;
    } cases[] = {
        {"no reply", std::nullopt, true},
        {"time-out", FakeResponse::data({{"id", 1}}).delayed(1500ms), true},
        {"500", FakeResponse::json({{"message", "Error interno"}}, 500), true},
        {"HTML 502", FakeResponse::raw(502, "<html>Bad gateway</html>", "text/html"), true},
        {"unreadable 201", FakeResponse::raw(201, "{\"success\": tr", "application/json"), true},
        {"success false in a 200",
         FakeResponse::json({{"success", false}, {"message", "Intenta de nuevo."}}, 200), true},
        {"422", FakeResponse::json({{"message", "El monto no es valido."}}, 422), false},
        {"409", FakeResponse::json({{"message", "La cuenta cambio."}}, 409), false},
        {"401", FakeResponse::json({{"message", "Unauthenticated."}}, 401), false},
    };
    for (const auto& c : cases) {
        FakeAccountServer server;
        if (c.reply) {
            server.on("POST", "cash-register/open", *c.reply);
        } else {
            server.stop();
        }
        const TarvoApi api(server.accountUrl(), QStringLiteral("tok"), TarvoApiOptions{500ms});
        ClientUuidAttempt attempt;
        const QString first = attempt.next();
        std::exception_ptr failure;
        try {
            awaitTask(api.openCashRegister(first, 3, 10000));
        } catch (...) {
            failure = std::current_exception();
        }
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(outcomeUnknown(failure), c.unknown) << c.name;
        attempt.failed(failure);
        // The retry of the same document carries the same UUID exactly while it may be recorded.
        EXPECT_EQ(attempt.next() == first, c.unknown) << c.name;
    }
}

TEST(ClientUuidAttemptTest, ASuccessEndsTheAttempt) {
    ClientUuidAttempt attempt;
    const QString first = attempt.next();
    EXPECT_EQ(attempt.next(), first);
    attempt.succeeded();
    EXPECT_NE(attempt.next(), first);
    EXPECT_FALSE(outcomeUnknown(std::exception_ptr()));
}

}  // namespace
}  // namespace tarvo::testing
