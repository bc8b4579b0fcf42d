// A failure of this computer's own storage (a full disk) on the counter's three paths that write
// it: the full load's snapshot, a sale queued without a connection and a quotation queued the
// same way. Each is told as what it is, never as a lost connection, and the catalogue the server
// gave stays in use.

#include "offline/offline_store.h"
#include "retail/quotation_flow.h"
#include "retail_test_support.h"

namespace tarvo::testing {
namespace {

const QString kDiskFull =
    QStringLiteral("No hay espacio en el disco para guardar los datos de TarvoPOS.");

class LocalStorageFailureTest : public RetailStateTest {
protected:
    void SetUp() override {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234"),
                               productJson(2, "Marraqueta", 1990, 2, "7805678")}),
                  Json::array(), Json{{"tax_rate", 19}, {"quotations_enabled", true}});
    }
};

TEST_F(LocalStorageFailureTest, FullLoadKeepsTheServersCatalogueWhenTheSnapshotCannotBeWritten) {
    auto state = makeState();
    state->offlineStore().pendingCount(server.accountUrl());  // the queue's tables are set up
    preferences.setFailing(true);
    awaitTask(state->loadInitialData());
    preferences.setFailing(false);

    EXPECT_FALSE(state->offline());
    EXPECT_FALSE(state->error());
    EXPECT_EQ(state->allProducts().size(), 2u);
    ASSERT_TRUE(state->cartNotice());
    EXPECT_TRUE(state->cartNotice()->startsWith(
        QStringLiteral("Catalogo cargado, pero no se pudo guardar para trabajar sin conexion: ")))
        << state->cartNotice()->toStdString();
    EXPECT_EQ(state->cartNoticeColor(), notice::warning);
    EXPECT_EQ(logouts, 0);
}

TEST_F(LocalStorageFailureTest, SaleThatCannotBeQueuedSaysWhyAndKeepsTheCart) {
    auto state = loadedState();
    state->addProduct(state->allProducts().front());
    server.stop();
    preferences.setTablesFull(true);

    awaitTask(state->submitSale(
        CheckoutOptions{PaymentMethod::cash, VoucherType::receipt, false, 10000, std::nullopt}));

    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("No se pudo guardar la venta en este equipo: ") + kDiskFull);
    EXPECT_EQ(state->cartNoticeColor(), notice::error);
    EXPECT_EQ(state->cart().size(), 1u);
    EXPECT_FALSE(state->submittingSale());
    EXPECT_EQ(state->allProducts().size(), 2u);
    EXPECT_EQ(logouts, 0);
    EXPECT_TRUE(printerBackend->jobs().empty());  // no provisional receipt for a lost sale

    // Space again: the same cart is queued.
    preferences.setTablesFull(false);
    awaitTask(state->submitSale(
        CheckoutOptions{PaymentMethod::cash, VoucherType::receipt, false, 10000, std::nullopt}));
    EXPECT_EQ(state->pendingCount(), 1);
    EXPECT_TRUE(state->cart().empty());
}

TEST_F(LocalStorageFailureTest, QuotationThatCannotBeQueuedSaysWhyAndKeepsTheCart) {
    auto state = loadedState();
    state->addProduct(state->allProducts().front());
    state->openQuote();
    server.stop();
    preferences.setTablesFull(true);

    awaitTask(state->quotations().submitQuotation({}));

    EXPECT_EQ(state->cartNotice(),
              QStringLiteral("No se pudo guardar la cotizacion en este equipo: ") + kDiskFull);
    EXPECT_EQ(state->cartNoticeColor(), notice::error);
    EXPECT_EQ(state->cart().size(), 1u);
    EXPECT_TRUE(state->quoteOpen());
    EXPECT_FALSE(state->submittingQuote());
    EXPECT_EQ(logouts, 0);
}

}  // namespace
}  // namespace tarvo::testing
