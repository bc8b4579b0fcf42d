/*
 * Checks TarvoApi's catalogue calls against FakeAccountServer. fetchAllProducts asks for page 1
 * first and then later pages, with up to four at once. It stops at meta.last_page (an integer or a
 * numeric string, but not a float) or, without a usable last_page, at the first page holding fewer
 * than 250 products. It reports progress after every page and fails as a whole if any page fails.
 * Further cases cover search queries, top-selling, barcode path encoding, filtering of list
 * replies, and the defaults used for settings and summaries.
 */
#include "backend/api_test_support.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace tarvo {
namespace {

using testing::apiFailure;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using testing::RecordedRequest;

// Ids run from firstId to firstId + count - 1; callers pass page * 1000 so ids grow from page to
// page and id / 1000 gives the page a product came from.
Json productsJson(int count, int firstId) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        list.push_back({{"id", firstId + i}, {"name", "Producto " + std::to_string(firstId + i)}});
    }
    return list;
}

// A request without a page parameter counts as page 0.
int pageOf(const RecordedRequest& request) {
    return std::stoi(request.param("page").value_or("0"));
}

class CatalogueTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    // Each test gets a fresh fake server and a client pointed at it with a fixed token.
    TarvoApi api{server.accountUrl(), QStringLiteral("tok")};
};

TEST_F(CatalogueTest, AllProductsFollowsPagesUntilTheLastOne) {
    // Each case gives the reply for a page number, the number of requests expected and the number
    // of products that should come back.
    const struct {
        const char* name;
        std::function<Json(int page)> reply;
        int requests;
        std::size_t products;
    } cases[] = {
        {"meta with last_page 3",
         [](int page) {
             return Json{{"data", productsJson(2, page * 10)},
                         {"meta", {{"current_page", page}, {"last_page", 3}}}};
         },
         3, 6},
        {"last_page 3 without current_page, full pages",
         [](int page) {
             // last_page as the string "3" is accepted, so three full pages give 3 requests and
             // 750 products.
             return Json{{"data", productsJson(250, page * 1000)}, {"meta", {{"last_page", "3"}}}};
         },
         3, 750},
        {"no meta, a full page asks for the next",
         [](int page) {
             // Without meta, the full first page of 250 leads to page 2, whose 10 products end the
             // reading: 2 requests and 260 products.
             return Json{{"data", productsJson(page == 1 ? 250 : 10, page * 1000)}};
         },
         2, 260},
        {"no meta, 249 products is the last page",
         [](int page) {
             // A first page of 249 products, one short of 250, is taken as the last.
             return Json{{"data", productsJson(249, page * 1000)}};
         },
         1, 249},
        {"last_page 3.0 is no last page",
         [](int page) {
             // A float last_page is not used, and a first page of 1 product is short, so only one
             // page is read.
             return Json{{"data", productsJson(1, page)},
                         {"meta", {{"current_page", 1}, {"last_page", 3.0}}}};
         },
         1, 1},
        {"meta that is not an object is ignored",
         [](int page) {
             // A meta that is a text is ignored: pages 1 and 2 are full, and the 5 products on
             // page 3 end the reading, giving 505.
             return Json{{"data", productsJson(page < 3 ? 250 : 5, page * 1000)}, {"meta", "x"}};
         },
         3, 505},
    };
    for (const auto& c : cases) {
        // Clearing the recorded requests keeps each case's count to its own requests.
        server.clearRequests();
        server.on("GET", "products", [&c](const RecordedRequest& request) {
            return FakeResponse::json(c.reply(pageOf(request)));
        });
        // The tax rate passed in is set on each product, and the first product is checked for it.
        const auto products = awaitTask(api.fetchAllProducts(12.0));
        const auto requests = server.requestsTo("GET", "products");
        ASSERT_EQ(requests.size(), static_cast<std::size_t>(c.requests)) << c.name;
        // Pages after the first may be asked for together, so they reach the server in any
        // order; each is asked for once, and the products come back in page order.
        std::vector<std::string> queries;
        for (const auto& request : requests) queries.push_back(request.query);
        // Sorting makes the check independent of arrival order; text order matches page order here
        // because no case goes past page 9.
        std::sort(queries.begin(), queries.end());
        for (int i = 0; i < c.requests; ++i) {
            EXPECT_EQ(queries[i],
                      "page=" + std::to_string(i + 1) + "&per_page=250&sort=name&direction=asc")
                << c.name;
        }
        ASSERT_EQ(products.size(), c.products) << c.name;
        EXPECT_EQ(products.front().taxRate, 12.0) << c.name;
        // Because ids grow page by page, id order proves the pages were joined in page order.
        EXPECT_TRUE(std::is_sorted(products.begin(), products.end(),
                                   [](const Product& a, const Product& b) { return a.id < b.id; }))
            << c.name;
    }
}

TEST_F(CatalogueTest, ProgressIsToldAfterEveryPage) {
    using Report = std::pair<int, std::optional<int>>;
    const struct {
        const char* name;
        std::function<Json(int page)> reply;
        std::vector<Report> reports;
    } cases[] = {
        {"last_page known from the first page",
         [](int page) {
             return Json{{"data", productsJson(250, page * 1000)},
                         {"meta", {{"current_page", page}, {"last_page", 3}}}};
         },
         {{1, 3}, {2, 3}, {3, 3}}},
        {"no last_page: pages read, total unknown",
         [](int page) {
             // With no last_page the total stays unknown, so every report carries nullopt.
             return Json{{"data", productsJson(page == 1 ? 250 : 7, page * 1000)}};
         },
         {{1, std::nullopt}, {2, std::nullopt}}},
    };
    for (const auto& c : cases) {
        server.on("GET", "products", [&c](const RecordedRequest& request) {
            return FakeResponse::json(c.reply(pageOf(request)));
        });
        std::vector<Report> reports;
        // The callback is called once after each page arrives.
        awaitTask(api.fetchAllProducts(19.0, [&reports](int read, std::optional<int> known) {
            reports.emplace_back(read, known);
        }));
        EXPECT_EQ(reports, c.reports) << c.name;
    }
}

TEST_F(CatalogueTest, AFailingPageFailsTheWholeCatalogue) {
    server.on("GET", "products", [](const RecordedRequest& request) {
        // Page 1 is full, so page 2 is asked for; its 500 becomes the failure, with the server's
        // message and status, and no page 3 follows.
        if (pageOf(request) == 2) return FakeResponse::json({{"message", "Error interno"}}, 500);
        return FakeResponse::json({{"data", productsJson(250, 1)}});
    });
    const auto failure = apiFailure(api.fetchAllProducts(19.0));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Error interno");
    EXPECT_EQ(failure->statusCode(), 500);
    EXPECT_EQ(server.requestsTo("GET", "products").size(), 2u);
}

// A catalogue whose pages all say their number and the last page.
Json pagedReply(int page, int lastPage, int perPage = 250) {
    // Every page except the last holds perPage products and the last holds 7; the expected counts
    // show that a meta total of 0 does not stop the reading.
    return Json{{"data", productsJson(page == lastPage ? 7 : perPage, page * 1000)},
                {"meta", {{"current_page", page}, {"last_page", lastPage}, {"total", 0}}}};
}

TEST_F(CatalogueTest, PagesAfterTheFirstArriveFourAtATimeAndKeepTheirOrder) {
    std::mutex mutex;
    int inFlight = 0;
    int mostInFlight = 0;
    // The handler can run for several requests at once, so the in-flight counters are guarded by
    // the mutex, and mostInFlight records the peak.
    server.on("GET", "products", [&](const RecordedRequest& request) {
        const int page = pageOf(request);
        {
            std::lock_guard lock(mutex);
            mostInFlight = std::max(mostInFlight, ++inFlight);
        }
        // Page 2 answers last, so pages complete out of order.
        std::this_thread::sleep_for(std::chrono::milliseconds(page == 2 ? 400 : 60));
        {
            std::lock_guard lock(mutex);
            --inFlight;
        }
        return FakeResponse::json(pagedReply(page, 12));
    });
    const auto products = awaitTask(api.fetchAllProducts(19.0));

    // Twelve pages give 11 full pages of 250 plus the 7 products on page 12.
    ASSERT_EQ(products.size(), 11u * 250 + 7);
    for (std::size_t i = 1; i < products.size(); ++i) {
        ASSERT_LT(products[i - 1].id, products[i].id) << "order lost at " << i;
    }
    const auto requests = server.requestsTo("GET", "products");
    ASSERT_EQ(requests.size(), 12u);
    // Page 1 goes first because only its reply tells how many pages follow.
    EXPECT_EQ(pageOf(requests.front()), 1);
    // At least two pages were in flight at once, so later pages are fetched in parallel, but never
    // more than four.
    EXPECT_LE(mostInFlight, 4);
    EXPECT_GE(mostInFlight, 2);
}

TEST_F(CatalogueTest, LaterPagesMayStillEndOrExtendTheReading) {
    const struct {
        const char* name;
        std::function<Json(int page)> reply;
        std::size_t products;
        int lastProductPage;
    } cases[] = {
        {"page 3 says it is the last", [](int page) { return pagedReply(page, page >= 3 ? 3 : 6); },
         2 * 250 + 7, 3},
        {"page 3 moves the last page to 7",
         [](int page) { return pagedReply(page, page >= 3 ? 7 : 4); }, 6 * 250 + 7, 7},
        {"page 2 drops last_page and is short",
         [](int page) {
             // Page 2 gives a float last_page, which is not used, and only 3 products, so being
             // short makes it the last page: 250 + 3.
             return page == 1 ? pagedReply(page, 5)
                              : Json{{"data", productsJson(3, page * 1000)},
                                     {"meta", {{"last_page", 4.0}}}};
         },
         250 + 3, 2},
    };
    for (const auto& c : cases) {
        server.on("GET", "products", [&c](const RecordedRequest& request) {
            return FakeResponse::json(c.reply(pageOf(request)));
        });
        const auto products = awaitTask(api.fetchAllProducts(19.0));
        ASSERT_EQ(products.size(), c.products) << c.name;
        // Integer division of the last id by 1000 gives the page that product came from.
        EXPECT_EQ(products.back().id / 1000, c.lastProductPage) << c.name;
    }
}

TEST_F(CatalogueTest, AFailingPageAmongParallelOnesFailsTheWholeLoad) {
    server.on("GET", "products", [](const RecordedRequest& request) {
        const int page = pageOf(request);
        // Page 5 fails while other pages are in flight, and its message and 503 become the failure
        // of the whole load.
        if (page == 5) return FakeResponse::json({{"message", "Pagina no disponible"}}, 503);
        return FakeResponse::json(pagedReply(page, 9));
    });
    const auto failure = apiFailure(api.fetchAllProducts(19.0));
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "Pagina no disponible");
    EXPECT_EQ(failure->statusCode(), 503);
}

TEST_F(CatalogueTest, FullPagesWithoutLastPageAreReadPastOneHundred) {
    server.on("GET", "products", [](const RecordedRequest& request) {
        const int page = pageOf(request);
        // Without last_page, full pages keep the reading going past page 100: 104 full pages and a
        // short page 105, which is 105 requests.
        return FakeResponse::json({{"data", productsJson(page <= 104 ? 250 : 4, page * 1000)}});
    });
    const auto products = awaitTask(api.fetchAllProducts(19.0));
    EXPECT_EQ(products.size(), 104u * 250 + 4);
    EXPECT_EQ(server.requestsTo("GET", "products").size(), 105u);
}

TEST_F(CatalogueTest, TheLoadFinishesWhenItsClientIsDroppedMidWay) {
    server.on("GET", "products", [](const RecordedRequest& request) {
        return FakeResponse::json(pagedReply(pageOf(request), 6))
            .delayed(std::chrono::milliseconds(50));
    });
    // This client is separate from the fixture's so it can be destroyed while its load is still
    // running.
    auto client = std::make_unique<TarvoApi>(server.accountUrl(), QStringLiteral("tok"));
    std::vector<int> reports;
    auto task = client->fetchAllProducts(
        19.0, [&reports](int read, std::optional<int>) { reports.push_back(read); });
    // The client is dropped while every page is still delayed by 50 ms; the task must still finish
    // on its own.
    client.reset();
    const auto products = awaitTask(std::move(task));
    EXPECT_EQ(products.size(), 5u * 250 + 7);
    // All six pages arrive and are reported, even though the client that started the load is gone.
    EXPECT_EQ(reports, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

TEST_F(CatalogueTest, SearchAndTopSellingSendTheirQueries) {
    server.on("GET", "products", FakeResponse::data(productsJson(3, 1)));
    server.on("GET", "products/top-selling", FakeResponse::data(productsJson(2, 8)));

    // The search text is trimmed and its inner space sent as '+', category_id follows the search,
    // and this listing uses pages of 100.
    EXPECT_EQ(awaitTask(api.fetchProducts(4, QStringLiteral("  pan amasado "), 19.0)).size(), 3u);
    EXPECT_EQ(server.lastRequest().query,
              "page=1&per_page=100&sort=name&direction=asc&search=pan+amasado&category_id=4");
    // A blank search and no category leave both parameters out of the query.
    awaitTask(api.fetchProducts(std::nullopt, QStringLiteral("   "), 19.0));
    EXPECT_EQ(server.lastRequest().query, "page=1&per_page=100&sort=name&direction=asc");

    const auto top = awaitTask(api.fetchTopSelling(19.0));
    ASSERT_EQ(top.size(), 2u);
    EXPECT_EQ(top[0].id, 8);
    // Top-selling sends only limit=50.
    EXPECT_EQ(server.lastRequest().query, "limit=50");
}

TEST_F(CatalogueTest, BarcodeIsOnePercentEncodedPathSegment) {
    // The route is registered under the decoded barcode; the raw path shows the whole barcode sent
    // as one segment, with space, slash, ñ, '?' and '#' percent-encoded and the apostrophe left as
    // is.
    server.on("GET", "products/barcode/78 01/ñ?#'",
              FakeResponse::data({{"id", 5}, {"name", "Queso"}}));
    const Product product = awaitTask(api.findProductByBarcode(QStringLiteral("78 01/ñ?#'"), 19.0));
    EXPECT_EQ(product.id, 5);
    EXPECT_EQ(server.lastRequest().rawPath, "/api/v1/products/barcode/78%2001%2F%C3%B1%3F%23'");

    // A reply without a product object is not a product.
    server.on("GET", "products/barcode/123", FakeResponse::json({{"data", Json::array()}}));
    // A list in place of the product object raises a shape error, and so does a reply with no data
    // at all.
    EXPECT_THROW(awaitTask(api.findProductByBarcode(QStringLiteral("123"), 19.0)), JsonShapeError);
    server.on("GET", "products/barcode/123", FakeResponse::json({{"success", true}}));
    EXPECT_THROW(awaitTask(api.findProductByBarcode(QStringLiteral("123"), 19.0)), JsonShapeError);
}

TEST_F(CatalogueTest, ListRepliesKeepOnlyObjectsAndRejectOtherKinds) {
    server.on("GET", "categories",
              FakeResponse::data({{{"id", 1}, {"name", "Bebidas"}}, 5, "x", {{"id", 2}}}));
    const auto categories = awaitTask(api.fetchCategories());
    ASSERT_EQ(categories.size(), 2u);
    EXPECT_EQ(categories[0].name, "Bebidas");
    EXPECT_EQ(categories[1].name, "Categoria");

    // A null data is read as an empty list, but an object where a list belongs raises.
    server.on("GET", "warehouses", FakeResponse::json({{"data", nullptr}}));
    EXPECT_TRUE(awaitTask(api.fetchWarehouses()).empty());
    server.on("GET", "warehouses", FakeResponse::data({{"id", 1}}));
    EXPECT_THROW(awaitTask(api.fetchWarehouses()), JsonShapeError);
}

TEST_F(CatalogueTest, SettingsFallBackToDefaultsWhenDataIsNotAnObject) {
    // Whenever data is not an object, the defaults apply: a tax rate of 19 and three enabled
    // voucher types.
    for (const Json& data : {Json(nullptr), Json::array({1}), Json("x")}) {
        server.on("GET", "settings", FakeResponse::json({{"data", data}}));
        const SystemSettings settings = awaitTask(api.fetchSystemSettings());
        EXPECT_EQ(settings.taxRate, 19.0) << data.dump();
        EXPECT_EQ(settings.voucherEnabledTypes.size(), 3u) << data.dump();
    }
    server.on("GET", "settings",
              FakeResponse::data({{"tax_rate", 10}, {"quotations_enabled", "1"}}));
    const SystemSettings settings = awaitTask(api.fetchSystemSettings());
    EXPECT_EQ(settings.taxRate, 10.0);
    EXPECT_TRUE(settings.quotationsEnabled);

    // The object rule, unlike settings, refuses a list.
    server.on("GET", "settings/voucher", FakeResponse::data(Json::array()));
    EXPECT_THROW(awaitTask(api.fetchVoucherSettings()), JsonShapeError);
    // A reply that has no data still gives a summary, with its total sales at 0.
    server.on("GET", "sales/today-summary", FakeResponse::json({{"success", true}}));
    EXPECT_EQ(awaitTask(api.fetchTodaySummary()).totalSales, 0);
}

}  // namespace
}  // namespace tarvo
