// The offline queue sent from the counter to the sandbox account server while it fails in each
// of the ways a real network and server fail: every failure leaves the queue as it was and the
// counter offline; the next good run records every document exactly once.

#include "offline/offline_store.h"
#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"
#include "sandbox/sandbox_fixture.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/test_till.h"
#include "support/wait_for.h"

#include <map>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

class PendingSyncSandboxTest : public SandboxFixture {
protected:
    static constexpr auto kRequestLimit = 1500ms;

    void SetUp() override {
        SandboxFixture::SetUp();
        start();
        const Reply page = get("api/v1/products?per_page=1");
        ASSERT_TRUE(page.succeeded());
        ASSERT_FALSE(page.data().empty());
        productId = page.data()[0]["id"].get<std::int64_t>();
        price = page.data()[0]["price"].get<double>();
        state = makeState();
        // Online once, so the catalogue snapshot and the 48-hour window exist.
        awaitTask(state->loadInitialData());
        ASSERT_FALSE(state->offline());
        salesBefore = recordedSalesTotal();
    }

    std::unique_ptr<PosScreenState> makeState() {
        TestTillOptions options;
        options.api.requestTimeout = kRequestLimit;
        options.token = QString::fromStdString(token);
        till = std::make_unique<TestTill>(QString::fromStdString(server->baseUrl()), preferences,
                                          Clock::system(), options);
        return std::make_unique<PosScreenState>(till->till());
    }

    // A comprobante queued offline, as the counter queues it.
    void queueSale(const std::string& uuid, std::int64_t product) {
        PendingOfflineItem item;
        item.type = QStringLiteral("sale");
        item.clientUuid = QString::fromStdString(uuid);
        item.payload = saleBody(uuid, "comprobante", product, 1, price);
        item.createdAt = Clock::system().now();
        state->offlineStore().appendPending(state->session().accountUrl, item);
    }

    std::vector<QString> queuedUuids() {
        std::vector<QString> uuids;
        for (const auto& item : state->offlineStore().readPending(state->session().accountUrl))
            uuids.push_back(item.clientUuid);
        return uuids;
    }

    std::int64_t recordedSalesTotal() {
        const Reply page = get("api/v1/sales?per_page=1");
        EXPECT_TRUE(page.succeeded());
        return page.json["meta"]["total"].get<std::int64_t>();
    }

    // How often each client UUID is among the newest recorded sales.
    std::map<std::string, int> recordedByUuid() {
        std::map<std::string, int> counts;
        const Reply page = get("api/v1/sales?per_page=100");
        EXPECT_TRUE(page.succeeded());
        for (const Json& sale : page.data()) {
            if (sale["client_uuid"].is_string()) ++counts[sale["client_uuid"].get<std::string>()];
        }
        return counts;
    }

    MemoryKeyValueStore preferences;
    std::unique_ptr<TestTill> till;
    std::unique_ptr<PosScreenState> state;
    std::int64_t productId = 0;
    double price = 0;
    std::int64_t salesBefore = 0;
};

TEST_F(PendingSyncSandboxTest, FailuresKeepTheQueueAndTheGoodRunRecordsEachSaleOnce) {
    const std::vector<std::string> uuids = {"8f0d4e1a-0001-4c1b-9a51-6e3f2a7b9c01",
                                            "8f0d4e1a-0002-4c1b-9a51-6e3f2a7b9c02",
                                            "8f0d4e1a-0003-4c1b-9a51-6e3f2a7b9c03"};
    for (const auto& uuid : uuids) queueSale(uuid, productId);
    const std::vector<QString> queued = queuedUuids();

    // Silence, a time-out or a 5xx mean the server cannot be reached: offline, and "Sincronizar"
    // says what still waits. A reply that refuses the request or cannot be read comes from a
    // reachable server: the counter stays online and says why the documents wait.
    struct FaultCase {
        const char* name;
        std::function<void(sandbox::Faults&)> set;
        bool offline;
    };
    const std::vector<FaultCase> faults = {
        {"server down", [](sandbox::Faults& f) { f.refuseConnections = true; }, true},
        {"server error", [](sandbox::Faults& f) { f.serverError = true; }, true},
        {"HTML 502 from a proxy", [](sandbox::Faults& f) { f.badGateway = true; }, true},
        // The server records the documents after the client has given up: the good run must
        // not record them a second time.
        {"reply past the time limit", [](sandbox::Faults& f) { f.latencyMs = 2 * 1500 + 500; },
         true},
        {"malformed JSON", [](sandbox::Faults& f) { f.malformedJson = true; }, false},
        {"success false", [](sandbox::Faults& f) { f.successFalse = true; }, false},
    };
    for (const FaultCase& fault : faults) {
        SCOPED_TRACE(fault.name);
        sandbox::Faults switches;
        fault.set(switches);
        server->setFaults(switches);

        awaitTask(state->syncPendingOffline());

        EXPECT_EQ(state->offline(), fault.offline);
        EXPECT_EQ(state->pendingCount(), 3);
        EXPECT_EQ(queuedUuids(), queued);
        ASSERT_TRUE(state->cartNotice().has_value());
        if (fault.offline) {
            EXPECT_EQ(*state->cartNotice(),
                      QStringLiteral("Sin conexion: 3 documentos siguen pendientes."));
            EXPECT_EQ(state->cartNoticeColor(), notice::warning);
        } else {
            EXPECT_EQ(state->cartNoticeColor(), notice::error);
        }
        server->setFaults(sandbox::Faults{});
    }

    awaitTask(state->syncPendingOffline());

    EXPECT_FALSE(state->offline());
    EXPECT_EQ(state->pendingCount(), 0);
    EXPECT_TRUE(queuedUuids().empty());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("Ventas offline sincronizadas correctamente."));
    EXPECT_EQ(recordedSalesTotal(), salesBefore + 3);
    const auto recorded = recordedByUuid();
    for (const auto& uuid : uuids) {
        const auto found = recorded.find(uuid);
        EXPECT_TRUE(found != recorded.end() && found->second == 1) << uuid;
    }
}

TEST_F(PendingSyncSandboxTest, RejectedDocumentLeavesTheQueueForTheRefusedList) {
    queueSale("5b7c2d90-0001-4f7e-8d3a-1c2b3a4d5e01", productId);
    queueSale("5b7c2d90-0002-4f7e-8d3a-1c2b3a4d5e02", 987654321);  // no such product
    queueSale("5b7c2d90-0003-4f7e-8d3a-1c2b3a4d5e03", productId);

    awaitTask(state->syncPendingOffline());

    EXPECT_TRUE(queuedUuids().empty());
    const auto refused = state->offlineStore().queue().refused(state->session().accountUrl);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].item.clientUuid, QStringLiteral("5b7c2d90-0002-4f7e-8d3a-1c2b3a4d5e02"));
    EXPECT_FALSE(refused[0].reason.isEmpty());
    EXPECT_EQ(state->pendingCount(), 0);
    EXPECT_FALSE(state->offline());
    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("El servidor rechazo 1 documento. Revisalo en Rechazados."));
    EXPECT_EQ(state->cartNoticeColor(), notice::warning);
    EXPECT_EQ(state->till().refusedCount(), 1);
    EXPECT_EQ(recordedSalesTotal(), salesBefore + 2);

    // Not sent again by the next run; kept with its reason.
    awaitTask(state->syncPendingOffline());
    EXPECT_EQ(state->offlineStore().queue().counts(state->session().accountUrl).refused, 1);
    EXPECT_EQ(recordedSalesTotal(), salesBefore + 2);
}

TEST_F(PendingSyncSandboxTest, SaleQueuedWhileTheQueueIsOnItsWayStaysForTheNextRun) {
    queueSale("c41e9a57-0001-4d2b-b6f8-0a9e8d7c6b01", productId);
    queueSale("c41e9a57-0002-4d2b-b6f8-0a9e8d7c6b02", productId);
    sandbox::Faults slow;
    slow.latencyMs = 300;
    server->setFaults(slow);

    auto sync = state->syncPendingOffline();
    queueSale("c41e9a57-0003-4d2b-b6f8-0a9e8d7c6b03", productId);
    // A second trigger while the first waits sends nothing of its own.
    awaitTask(state->syncPendingOffline());
    awaitTask(std::move(sync));

    EXPECT_EQ(queuedUuids(),
              std::vector<QString>{QStringLiteral("c41e9a57-0003-4d2b-b6f8-0a9e8d7c6b03")});
    EXPECT_EQ(state->pendingCount(), 1);
    EXPECT_EQ(recordedSalesTotal(), salesBefore + 2);

    server->setFaults(sandbox::Faults{});
    awaitTask(state->syncPendingOffline());
    EXPECT_TRUE(queuedUuids().empty());
    EXPECT_EQ(recordedSalesTotal(), salesBefore + 3);
    EXPECT_EQ(recordedByUuid()["c41e9a57-0003-4d2b-b6f8-0a9e8d7c6b03"], 1);
}

}  // namespace
}  // namespace tarvo::testing
