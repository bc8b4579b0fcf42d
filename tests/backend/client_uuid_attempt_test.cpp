// Whether a money document's attempt may have been recorded, as every flow decides it: real
// replies over loopback, read by the real client, then the one rule.

#include "backend/client_uuid_attempt.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"
#include "support/memory_key_value_store.h"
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

TEST(ClientUuidAttemptTest, AStoredAttemptOutlivesItsObjectUntilItsOutcomeIsKnown) {
    MemoryKeyValueStore preferences;
    const QString account = QStringLiteral("http://127.0.0.1:9000/");
    const auto documents =
        std::make_shared<UnsettledDocuments>(preferences, account, QStringLiteral("caja@x.cl"));
    QString first;
    {
        ClientUuidAttempt attempt(documents, QStringLiteral("sale"));
        first = attempt.begin(Json{{"lines", 2}});
        attempt.failed(std::make_exception_ptr(ApiException::connectionFailure()));
    }
    // A new object over the same slot (a restart) continues it, with its data.
    ClientUuidAttempt again(documents, QStringLiteral("sale"));
    ASSERT_TRUE(again.pending());
    EXPECT_EQ(*again.pending(), first);
    EXPECT_EQ(again.data(), (Json{{"lines", 2}}));
    EXPECT_EQ(again.next(), first);
    EXPECT_EQ(again.data(), (Json{{"lines", 2}})) << "next() keeps the data";

    // Another user, another account address or another slot holds nothing of it; the same
    // address spelled otherwise is the same account.
    EXPECT_FALSE(ClientUuidAttempt(std::make_shared<UnsettledDocuments>(
                                       preferences, account, QStringLiteral("otra@x.cl")),
                                   QStringLiteral("sale"))
                     .pending());
    EXPECT_FALSE(ClientUuidAttempt(std::make_shared<UnsettledDocuments>(
                                       preferences, QStringLiteral("http://127.0.0.1:9001/"),
                                       QStringLiteral("caja@x.cl")),
                                   QStringLiteral("sale"))
                     .pending());
    EXPECT_FALSE(ClientUuidAttempt(documents, QStringLiteral("quotation")).pending());
    EXPECT_TRUE(ClientUuidAttempt(std::make_shared<UnsettledDocuments>(
                                      preferences, QStringLiteral(" http://127.0.0.1:9000 "),
                                      QStringLiteral("CAJA@x.cl")),
                                  QStringLiteral("sale"))
                    .pending());

    // A refusal ends it for good; a stored text that is not an attempt counts as none.
    again.failed(std::make_exception_ptr(ApiException(QStringLiteral("No."), 422)));
    EXPECT_FALSE(ClientUuidAttempt(documents, QStringLiteral("sale")).pending());
    preferences.setValue(documents->key(QStringLiteral("sale")), QStringLiteral("{not json"));
    EXPECT_FALSE(ClientUuidAttempt(documents, QStringLiteral("sale")).pending());
    // A new attempt takes the UUID its body was built with.
    ClientUuidAttempt proposed(documents, QStringLiteral("table-1"));
    EXPECT_EQ(proposed.begin(Json::object(), QStringLiteral("given-uuid")),
              QStringLiteral("given-uuid"));
    EXPECT_EQ(documents->slotsStartingWith(QStringLiteral("table-")),
              std::vector<QString>{QStringLiteral("table-1")});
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
