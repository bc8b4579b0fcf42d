/*
 * Tests how PosScreenState searches and keeps the cart, with a fake server from RetailStateTest:
 * barcode lookups against text queries, the search length limit, falling back to the local
 * catalogue offline, timed notices, and the quantity rules for unit and weighted lines. Each
 * fixture serves a shop, loads a state and clears or keeps the recorded requests. The tests then
 * drive search, addProduct, setQuantity and changeQuantity. They check the cart, the product
 * lists, the notices and exactly which requests reached the server.
 */
#include "core/value_helpers.h"
#include "retail_test_support.h"

#include <QSignalSpy>

#include <functional>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Catalogue of two products that each have a barcode and a SKU; the best sellers repeat product 1,
// list id 9 twice, and add ids 9 and 8, which the catalogue lacks.
class SearchTest : public RetailStateTest {
protected:
    void SetUp() override {
        serveShop(Json::array({productJson(1, "Cafe en grano", 8990, 1, "7801234", "CAF-1"),
                               productJson(2, "Marraqueta", 1990, 2, "7805678", "4455")}),
                  Json::array({productJson(1, "Cafe en grano", 8990, 1),
                               productJson(9, "Alfajor", 990, 2), productJson(9, "Alfajor", 990, 2),
                               productJson(8, "Agua", 790, 1)}));
        state = loadedState();
        // Drops the requests of the initial load, so each test's counts see only its own requests.
        server.clearRequests();
    }
    std::unique_ptr<PosScreenState> state;
};

TEST_F(SearchTest, SevenDigitCodeAddsTheProductAndClearsTheSearch) {
    // The spaces around the code are trimmed, and a seven-digit code is sent to the barcode
    // endpoint. No plain products query is made, because requestsTo matches the path "products"
    // itself and not "products/barcode/...".
    server.on("GET", "products/barcode/7805678",
              FakeResponse::data(productJson(2, "Marraqueta", 1990, 2, "7805678")));
    QSignalSpy focus(state.get(), &PosScreenState::searchFocusRequested);
    searchFor(*state, QStringLiteral(" 7805678 "));
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->cart()[0].product.id, 2);
    EXPECT_TRUE(state->searchText().isEmpty());
    EXPECT_FALSE(focus.isEmpty());
    EXPECT_TRUE(server.requestsTo("GET", "products").empty());
}

TEST_F(SearchTest, APastedNovelIsRefusedWithTheReasonInsteadOfSent) {
    // A 100000-character paste is refused with a notice before any request. Exactly 200 characters
    // is still allowed and is sent as one query.
    searchFor(*state, QString(100000, u'x'));
    EXPECT_TRUE(server.requestsTo("GET", "products").empty());
    EXPECT_EQ(state->cartNotice(), QStringLiteral("La busqueda admite hasta 200 caracteres."));
    searchFor(*state, QString(200, u'x'));
    EXPECT_EQ(server.requestsTo("GET", "products").size(), 1u);
}

TEST_F(SearchTest, UnknownCodeFallsThroughToTextSearchSilently) {
    // A 404 from the barcode lookup is not an error: the same text goes on as the search parameter
    // of a text query, with no banner and no message.
    server.on("GET", "products/barcode/1234567",
              FakeResponse::json({{"success", false}, {"message", "No encontrado"}}, 404));
    server.on("GET", "products",
              FakeResponse::data(Json::array({productJson(5, "Te 1234567", 500)})));
    QSignalSpy messages(state.get(), &PosScreenState::messageShown);
    searchFor(*state, QStringLiteral("1234567"));
    EXPECT_TRUE(state->cart().empty());
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{5}));
    EXPECT_FALSE(state->error());
    EXPECT_TRUE(messages.isEmpty());
    ASSERT_EQ(server.requestsTo("GET", "products").size(), 1u);
    EXPECT_EQ(server.requestsTo("GET", "products")[0].param("search"), "1234567");
}

TEST_F(SearchTest, ShortOrMixedCodesNeverLookUp) {
    server.on("GET", "products", FakeResponse::data(Json::array()));
    // "123" is too short, "abc1234" mixes letters and digits, and "12 345" has an inner space.
    // Each is expected to send exactly one text query.
    for (const char* text : {"123", "abc1234", "12 345"}) {
        searchFor(*state, QString::fromLatin1(text));
        EXPECT_EQ(server.requestsTo("GET", "products").size(), 1u) << text;
        server.clearRequests();
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(SearchTest, RejectedCodeLookupLogsOut) {
    // A 401 on the lookup ends the session once, and no text search follows it.
    server.on("GET", "products/barcode/7801234", FakeResponse::json({{"message", "x"}}, 401));
    searchFor(*state, QStringLiteral("7801234"));
    EXPECT_EQ(logouts, 1);
    EXPECT_TRUE(server.requestsTo("GET", "products").empty());
}

TEST_F(SearchTest, QueryWithoutConnectionSwitchesToTheLocalCatalogue) {
    // With the server stopped, the query fails to connect and the state switches to offline. It
    // then filters the local catalogue by name, so "marra" finds only Marraqueta (id 2), and it
    // shows the offline notice.
    server.stop();
    searchFor(*state, QStringLiteral("marra"));
    EXPECT_TRUE(state->offline());
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{2}));
    ASSERT_TRUE(state->cartNotice());
    EXPECT_EQ(*state->cartNotice(), QStringLiteral("Modo offline activo. Usando catalogo local."));
    // Offline, a code that is only a product's SKU adds it.
    searchFor(*state, QStringLiteral("4455"));
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_EQ(state->cart()[0].product.id, 2);
}

TEST_F(SearchTest, OfflineCategoryFilterKeepsItsBestSellersMissingFromTheCatalogue) {
    server.stop();
    // The query only serves to fail the connection and switch the state offline.
    searchFor(*state, QStringLiteral("zzz"));  // goes offline
    ASSERT_TRUE(state->offline());
    // Clears the text so that only the category filter narrows the list.
    state->setSearchText(QString());
    Category panaderia;
    panaderia.id = 2;
    state->selectCategory(panaderia);
    // Marraqueta from the catalogue, Alfajor only among the best sellers (listed once).
    EXPECT_EQ(ids(state->products()), (std::vector<std::int64_t>{2, 9}));
    EXPECT_EQ(ids(state->visibleProducts()), (std::vector<std::int64_t>{9, 2}));
    state->selectCategory(std::nullopt);
    // With no category, the best sellers 1, 9 and 8 come first, and the rest of the catalogue (2)
    // follows; product 1 is not listed a second time.
    EXPECT_EQ(ids(state->visibleProducts()), (std::vector<std::int64_t>{1, 9, 8, 2}));
}

TEST_F(SearchTest, FailedQueryKeepsTheListAndShowsTheBanner) {
    // A 502 with an HTML body keeps the state online, drops the loading flag, raises the error
    // banner and leaves the previous list untouched.
    server.on("GET", "products", FakeResponse::raw(502, "<html>Bad gateway</html>"));
    const auto before = ids(state->products());
    searchFor(*state, QStringLiteral("cafe"));
    EXPECT_FALSE(state->offline());
    EXPECT_FALSE(state->loadingProducts());
    EXPECT_TRUE(state->error());
    EXPECT_EQ(ids(state->products()), before);
}

TEST_F(SearchTest, SecondNoticeReplacesTheFirstAndStaysItsFullTime) {
    // Set before makeState so the new state picks up the shorter notice time. The first notice
    // would end at 300 ms. The second, shown at 200 ms, runs until 500 ms, so at 400 ms it is
    // still showing, and it clears within the two-second wait.
    noticeMilliseconds = 300;
    auto quick = makeState();
    quick->showCartNotice(QStringLiteral("Primera"));
    QTest::qWait(200);
    quick->showCartNotice(QStringLiteral("Segunda"), notice::error);
    QTest::qWait(200);  // past the first notice's end
    ASSERT_TRUE(quick->cartNotice());
    EXPECT_EQ(*quick->cartNotice(), QStringLiteral("Segunda"));
    EXPECT_EQ(quick->cartNoticeColor(), notice::error);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !quick->cartNotice(); }, 2000));
}

// Catalogue with two unit products (Cafe 2500, Pan 300) and two weighted ones. The last argument
// of weightedJson acts as the weight step in grams (5 for Queso, 250 for Jamon), as the step tests
// show.
class CartTest : public RetailStateTest {
protected:
    void SetUp() override {
        serveShop(Json::array({productJson(1, "Cafe", 2500), weightedJson(2, "Queso", 2990, 5),
                               weightedJson(3, "Jamon", 8000, 250), productJson(4, "Pan", 300)}));
        state = loadedState();
    }
    // Throws when the id is not in the loaded catalogue, so a missing product fails the test
    // instead of being used.
    const Product& product(std::int64_t id) const {
        for (const Product& p : state->allProducts())
            if (p.id == id) return p;
        throw std::runtime_error("no product");
    }
    std::unique_ptr<PosScreenState> state;
};

TEST_F(CartTest, WeightedProductsStartAtOneKiloAndStepByAtLeastTenGrams) {
    // A weighted product starts at 1 kg. Queso's 5 g step is raised to 10 g, so one step makes
    // 1.010 kg. Jamon's 250 g step gives 1.250 kg when it is added a second time.
    state->addProduct(product(2));
    ASSERT_EQ(state->cart().size(), 1u);
    EXPECT_DOUBLE_EQ(state->cart()[0].quantity, 1.0);
    EXPECT_EQ(state->cart()[0].quantityLabel(), QStringLiteral("1.000 kg"));
    state->changeQuantity(state->cart()[0], state->cart()[0].step());
    EXPECT_EQ(state->cart()[0].quantityLabel(), QStringLiteral("1.010 kg"));
    state->addProduct(product(3));
    state->addProduct(product(3));
    EXPECT_EQ(state->cart()[1].quantityLabel(), QStringLiteral("1.250 kg"));
    state->addProduct(product(1));
    state->addProduct(product(1));
    EXPECT_EQ(state->cart().size(), 3u);
    // Queso 1 + Jamon 1 + Cafe 2 = 4: a unit line counts its units, and a weighted line counts
    // once whatever it weighs.
    EXPECT_EQ(state->cartCount(), 4);  // each weighted line counts as one
}

TEST_F(CartTest, TypedQuantitiesFollowTheProductKind) {
    state->addProduct(product(2));
    state->addProduct(product(1));
    // What the quantity field hands over after replacing "," by ".".
    state->setQuantity(state->cart()[0], QStringLiteral("1,5").replace(',', '.').toDouble());
    state->setQuantity(state->cart()[1], 2.6);
    EXPECT_EQ(state->cart()[0].quantityLabel(), QStringLiteral("1.500 kg"));
    EXPECT_EQ(state->cart()[1].quantityLabel(), QStringLiteral("3"));
    // A stale line (already changed) leaves the cart as it is.
    CartItem stale{product(1), 1};
    state->setQuantity(stale, 7);
    EXPECT_EQ(state->cart()[1].quantityLabel(), QStringLiteral("3"));
    state->setQuantity(state->cart()[1], 0);
    EXPECT_EQ(state->cart().size(), 1u);
}

TEST_F(CartTest, TapsStopAtTheMostALineMayHold) {
    state->addProduct(product(1));
    state->addProduct(product(2));
    // Puts both lines at their limits, 9999 units and 999.999 kg. Each tap in the cases must then
    // leave the line count and the quantity unchanged and show the limit notice.
    state->setQuantity(state->cart()[0], 9999);
    state->setQuantity(state->cart()[1], 999.999);
    const struct {
        const char* name;
        std::function<void()> tap;
        std::size_t line;
        const char* notice;
    } cases[] = {
        {"+ on 9.999 units", [&] { state->changeQuantity(state->cart()[0], 1); }, 0,
         "La cantidad maxima es 9.999 unidades."},
        {"the product tapped again", [&] { state->addProduct(product(1)); }, 0,
         "La cantidad maxima es 9.999 unidades."},
        {"+ on 999,999 kg",
         [&] { state->changeQuantity(state->cart()[1], state->cart()[1].step()); }, 1,
         "La cantidad maxima es 999,999 kg."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double before = state->cart()[c.line].quantity;
        c.tap();
        EXPECT_EQ(state->cart().size(), 2u);
        EXPECT_DOUBLE_EQ(state->cart()[c.line].quantity, before);
        ASSERT_TRUE(state->cartNotice());
        EXPECT_EQ(*state->cartNotice(), QString::fromUtf8(c.notice));
    }
    // Down still works.
    state->changeQuantity(state->cart()[0], -1);
    EXPECT_DOUBLE_EQ(state->cart()[0].quantity, 9998);
}

TEST_F(CartTest, TotalIsRoundedOnlyForDisplay) {
    state->addProduct(product(2));
    // 2990 × 0.333 = 995.67. The total keeps the decimals, and only formatClp rounds it, to $996.
    state->setQuantity(state->cart()[0], 0.333);
    EXPECT_NEAR(state->cartTotal(), 995.67, 1e-9);
    EXPECT_EQ(formatClp(state->cartTotal()), QStringLiteral("$996"));
}

TEST_F(CartTest, LastStepDownRemovesTheLineAndClosesCheckout) {
    Product fine = product(2);
    // A 50 g step on a 0.05 kg line: one step down reaches zero, removes the line and leaves
    // checkout closed.
    fine.weightStepGrams = 50;
    state->addProduct(fine);
    state->setQuantity(state->cart()[0], 0.05);
    state->changeQuantity(state->cart()[0], -state->cart()[0].step());
    EXPECT_TRUE(state->cart().empty());
    EXPECT_FALSE(state->checkoutOpen());
}

TEST_F(CartTest, ClearingWhileASaleIsSubmittingDoesNothing) {
    state->addProduct(product(1));
    // While a sale is being submitted, clearCart is ignored; once the flag drops, it empties the
    // cart.
    state->setSubmittingSale(true);
    state->clearCart();
    EXPECT_EQ(state->cart().size(), 1u);
    state->setSubmittingSale(false);
    state->clearCart();
    EXPECT_TRUE(state->cart().empty());
}

TEST_F(CartTest, FreeSaleLinesNeverMerge) {
    // The same free-sale product added twice gives two separate lines instead of one line of
    // quantity 2.
    Product free = Product::freeSale(QStringLiteral("Bolsa"), 100, clock);
    state->addProduct(free);
    state->addProduct(free);
    EXPECT_EQ(state->cart().size(), 2u);
}

}  // namespace
}  // namespace tarvo::testing
