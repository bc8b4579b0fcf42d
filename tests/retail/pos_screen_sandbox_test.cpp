// The counter against the sandbox account server, in process: the real catalogue, best sellers
// and barcode lookup over loopback.

#include "printing/voucher_printer.h"
#include "retail/pos_screen_state.h"
#include "sandbox/sandbox_fixture.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/recording_printer_backend.h"
#include "support/test_till.h"
#include "support/wait_for.h"

#include <QTest>

namespace tarvo::testing {
namespace {

// Fixture on the sandbox account server; makeState builds a TestTill on the fixture's server
// address, token, shared preferences and the system clock.
class RetailSandboxTest : public SandboxFixture {
protected:
    // Each call appends a new till to tills, so every till built from the fixture stays alive
    // until the fixture goes, while the returned state is built on a reference to it.
    std::unique_ptr<PosScreenState> makeState() {
        TestTillOptions options;
        options.token = QString::fromStdString(token);
        tills.push_back(std::make_unique<TestTill>(QString::fromStdString(server->baseUrl()),
                                                   preferences, Clock::system(), options));
        Till& till = tills.back()->till();
        // Counts session ends from every till made here; the tests expect none, since a logout
        // would mean the sandbox refused the token.
        QObject::connect(&till, &Till::sessionEnded, &till, [this] { ++logouts; });
        return std::make_unique<PosScreenState>(till);
    }
    // One store shared by every till a test makes, so a second state starts with whatever the
    // first one wrote to its preferences.
    MemoryKeyValueStore preferences;
    std::vector<std::unique_ptr<TestTill>> tills;
    int logouts = 0;
};

TEST_F(RetailSandboxTest, LoadsTheCatalogueAndAddsAScannedProduct) {
    start();
    auto state = makeState();
    awaitTask(state->loadInitialData());
    ASSERT_FALSE(state->loadingInitial());
    ASSERT_FALSE(state->error()) << state->error()->toStdString();
    ASSERT_FALSE(state->allProducts().empty());
    EXPECT_FALSE(state->categories().empty());

    // Picks any catalogue product with a barcode of at least eight characters, so the search below
    // takes the code path: the product lands in the cart and the search text is cleared.
    const auto withBarcode =
        std::find_if(state->allProducts().begin(), state->allProducts().end(),
                     [](const Product& p) { return p.barcode && p.barcode->size() >= 8; });
    ASSERT_NE(withBarcode, state->allProducts().end());
    state->setSearchText(*withBarcode->barcode);
    awaitTask(state->search());
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->cart()[0].product.id, withBarcode->id);
    EXPECT_TRUE(state->searchText().isEmpty());

    // A name search goes to the server and lists what matches.
    state->setSearchText(withBarcode->name.left(5));
    awaitTask(state->search());
    EXPECT_FALSE(state->products().empty());
    EXPECT_EQ(logouts, 0);
}

TEST_F(RetailSandboxTest, RefusedConnectionFallsBackToTheSnapshot) {
    start();
    // This first state loads while the server still answers and is dropped at once; its only job
    // is the online load that comes before the refusal.
    awaitTask(makeState()->loadInitialData());
    // From here the sandbox refuses connections, so the second state's load must end offline with
    // a non-empty catalogue and without ending the session.
    sandbox::Faults faults;
    faults.refuseConnections = true;
    server->setFaults(faults);
    auto state = makeState();
    awaitTask(state->loadInitialData());
    EXPECT_TRUE(state->offline());
    EXPECT_FALSE(state->allProducts().empty());
    EXPECT_EQ(logouts, 0);
}

}  // namespace
}  // namespace tarvo::testing
