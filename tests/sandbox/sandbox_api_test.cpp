// The sandbox as the POS sees it over HTTP: login, catalogue paging, sales and their
// idempotency, offline sync, the SII stamp, validation errors and persistence.

#include "sandbox_fixture.h"

#include <QThread>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>

namespace tarvo::testing {
namespace {

// Starts a fresh sandbox server before each test; the helpers used below (get, post, send, login,
// product, saleBody) come from SandboxFixture.
class SandboxApiTest : public SandboxFixture {
protected:
    void SetUp() override {
        SandboxFixture::SetUp();
        start();
    }
};

TEST_F(SandboxApiTest, PingIsOpenAndEveryOtherEndpointNeedsAValidToken) {
    // The false argument sends the request without the session token.
    EXPECT_TRUE(get("api/v1/ping", false).succeeded());

    const std::vector<std::pair<std::string, std::string>> endpoints{
        {"GET", "api/v1/settings"},
        {"GET", "api/v1/products"},
        {"GET", "api/v1/categories"},
        {"GET", "api/v1/sales/today-summary"},
        {"POST", "api/v1/sales"},
        {"POST", "api/v1/offline/sync"},
        {"GET", "api/v1/pos/context"},
        {"GET", "api/v1/dining-tables"},
        {"POST", "api/v1/dining-tables/1/open"},
        {"DELETE", "api/v1/dining-tables/1/items/1"},
        {"POST", "api/v1/cash-register/open"},
    };
    for (const auto& [method, path] : endpoints) {
        // Every listed endpoint is tried with no header, an unknown bearer token and a different
        // scheme, and each must answer 401.
        for (const std::string header : {"", "Bearer not-a-token", "Basic abc"}) {
            std::map<std::string, std::string> headers;
            if (!header.empty()) headers["Authorization"] = header;
            const Reply reply = send(method, path, Json::object(), headers);
            EXPECT_EQ(reply.status, 401) << method << " " << path << " with '" << header << "'";
            EXPECT_FALSE(reply.succeeded());
        }
    }
    // The same kind of call with the valid token answers 200, so the 401s above come from
    // authentication and not from a broken route.
    EXPECT_EQ(get("api/v1/settings").status, 200);
}

TEST_F(SandboxApiTest, LoginTakesTheConfiguredDemoCredentialsOnly) {
    // login returns an empty token when the credentials are refused.
    EXPECT_TRUE(login(options.demoEmail, "wrong").empty());
    const Reply wrong =
        post("api/v1/auth/login", Json{{"email", options.demoEmail}, {"password", "wrong"}}, false);
    EXPECT_EQ(wrong.status, 401);
    EXPECT_EQ(wrong.json["success"], false);
    const Reply missing = post("api/v1/auth/login", Json{{"email", options.demoEmail}}, false);
    // A missing field is a validation error (422) naming the field, not an authentication failure
    // (401).
    EXPECT_EQ(missing.status, 422);
    EXPECT_TRUE(missing.json["errors"].contains("password"));

    // Other credentials are a setting of the server, not a change of code.
    server->stop();
    options.demoEmail = "caja2@cafe.cl";
    options.demoPassword = "otra-clave";
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
    EXPECT_FALSE(login("caja2@cafe.cl", "otra-clave").empty());
    const Reply session = post("api/v1/auth/login",
                               Json{{"email", "caja2@cafe.cl"}, {"password", "otra-clave"}}, false);
    EXPECT_EQ(session.data()["user"]["email"], "caja2@cafe.cl");
}

TEST_F(SandboxApiTest, ProductPagesCarryMetaAndCoverTheCatalogueOnceInNameOrder) {
    const Reply first = get("api/v1/products?page=1&per_page=25&sort=name&direction=asc");
    ASSERT_TRUE(first.succeeded());
    const std::int64_t total = first.json["meta"]["total"];
    const std::int64_t lastPage = first.json["meta"]["last_page"];
    EXPECT_EQ(first.json["meta"]["current_page"], 1);
    EXPECT_GE(total, 75);
    // last_page is the ceiling of total / 25. For example, a total of 76 gives (76 + 24) / 25 = 4.
    EXPECT_EQ(lastPage, (total + 24) / 25);

    std::set<std::int64_t> ids;
    std::vector<std::string> names;
    for (std::int64_t page = 1; page <= lastPage; ++page) {
        const Reply reply = get("api/v1/products?page=" + std::to_string(page) +
                                "&per_page=25&sort=name&direction=asc");
        ASSERT_TRUE(reply.succeeded());
        EXPECT_EQ(reply.json["meta"]["current_page"], page);
        EXPECT_EQ(reply.json["meta"]["last_page"], lastPage);
        EXPECT_EQ(reply.data().size(),
                  page < lastPage ? 25u : static_cast<std::size_t>(total - 25 * (lastPage - 1)));
        for (const auto& product : reply.data()) {
            // insert reports false for an id already seen, so a product repeated across pages
            // fails here.
            EXPECT_TRUE(ids.insert(product["id"].get<std::int64_t>()).second);
            std::string name = product["name"];
            // Names are lowercased before the sort check, so the order is compared without regard
            // to case. The unsigned char cast keeps tolower defined for bytes above 127.
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            names.push_back(name);
        }
    }
    EXPECT_EQ(static_cast<std::int64_t>(ids.size()), total);
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));

    // Search ignores case and accents and looks at names, SKUs and barcodes; the category
    // filter keeps its own products only.
    const Reply search = get("api/v1/products?per_page=100&search=CAFE%20AMER");
    ASSERT_EQ(search.data().size(), 1u);
    EXPECT_EQ(search.data()[0]["name"], "Café americano");
    // "%25" is an encoded "%": it must match nothing, so the character is not treated as a
    // wildcard.
    const Reply wildcard = get("api/v1/products?per_page=100&search=%25");
    EXPECT_EQ(wildcard.data().size(), 0u);
    const Reply category = get("api/v1/products?per_page=100&category_id=8");
    ASSERT_FALSE(category.data().empty());
    int weighted = 0;
    for (const auto& product : category.data()) {
        EXPECT_EQ(product["category_id"], 8);
        if (product["is_weighted"] == true) {
            ++weighted;
            EXPECT_GE(product["weight_step_grams"].get<int>(), 10);
        }
    }
    EXPECT_GE(weighted, 3);
}

TEST_F(SandboxApiTest, ProductsCarryPicturesTheSandboxServes) {
    const Json coffee = product(3);
    const std::string url = coffee["image_url"];
    // The image URL must start with this server's own loopback address; the rest of it is then
    // fetched as a path.
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server->port()) + "/";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    const Reply picture = send("GET", url.substr(prefix.size()), std::nullopt);
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.contentType, "image/png");
    // Bytes 1 to 3 of a PNG file hold the letters "PNG" of its signature.
    EXPECT_EQ(picture.body.substr(1, 3), "PNG");
    EXPECT_EQ(send("GET", "media/products/9999.png", std::nullopt).status, 404);
}

TEST_F(SandboxApiTest, BarcodeLookupReadsEncodedCodesAndAnswers404ForUnknownOnes) {
    const Json coffee = product(3);
    const std::string barcode = coffee["barcode"];
    const Reply found = get("api/v1/products/barcode/" + barcode);
    ASSERT_TRUE(found.succeeded());
    EXPECT_EQ(found.data()["id"], 3);

    // The encoded space and slash are decoded into the code itself, and the 404 message echoes the
    // decoded form.
    const Reply missing = get("api/v1/products/barcode/NO%20EXISTE%2F1");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.json["success"], false);
    EXPECT_NE(missing.json["message"].get<std::string>().find("NO EXISTE/1"), std::string::npos);
}

TEST_F(SandboxApiTest, RepeatedSaleReturnsTheFirstOneAndRecordsNothingNew) {
    const double stockBefore = product(3)["stock_display"];
    // Two units at 2300 come to 4600, paid with 5000, so the change is 400. The second post reuses
    // the same client UUID.
    const Json body = saleBody("uuid-sale-1", "comprobante", 3, 2, 2300, 5000);
    const Reply first = post("api/v1/sales", body);
    ASSERT_EQ(first.status, 201) << first.body;
    const Reply again = post("api/v1/sales", body);
    ASSERT_TRUE(again.succeeded());
    EXPECT_EQ(again.data()["id"], first.data()["id"]);
    EXPECT_EQ(again.data()["voucher_number"], first.data()["voucher_number"]);

    EXPECT_EQ(get("api/v1/sales?page=1&per_page=25").json["meta"]["total"], 1);
    // Stock drops by 2 only once, although the body was posted twice.
    EXPECT_DOUBLE_EQ(product(3)["stock_display"].get<double>(), stockBefore - 2);
    const Reply summary = get("api/v1/sales/today-summary");
    EXPECT_EQ(summary.data()["total_sales"], 1);
    EXPECT_EQ(summary.data()["total_amount"], 4600);
    EXPECT_EQ(summary.data()["total_cash"], 4600);

    // The first sale's change and voucher come back with it.
    EXPECT_EQ(first.data()["change_amount"], 400);
    EXPECT_EQ(first.data()["voucher"]["document"]["number"], first.data()["voucher_number"]);
}

TEST_F(SandboxApiTest, OfflineSyncReportsEachDocumentAsCreatedOrIdempotent) {
    ASSERT_EQ(post("api/v1/sales", saleBody("seen-before", "comprobante", 3, 1, 2300)).status, 201);
    Json quotation = Json::object();
    quotation["client_uuid"] = "quote-1";
    quotation["warehouse_id"] = 1;
    quotation["customer_name"] = "Eventos Sur";
    quotation["items"] =
        Json::array({Json{{"product_id", 31}, {"quantity", 4}, {"price", 7900.0}}});
    Json invalid = saleBody("broken", "comprobante", 3, 1, 2300);
    // An empty items list makes this sale fail validation inside the sync.
    invalid["items"] = Json::array();

    const Json body{
        {"sales", Json::array({saleBody("seen-before", "comprobante", 3, 1, 2300),
                               saleBody("new-offline", "comprobante", 5, 1, 2900), invalid})},
        {"quotations", Json::array({quotation})}};
    const Reply reply = post("api/v1/offline/sync", body);
    ASSERT_TRUE(reply.succeeded()) << reply.body;
    const Json& sales = reply.data()["sales"];
    // Results come back one per sale, in the order sent: a repeat, a new sale, and a rejected one.
    ASSERT_EQ(sales.size(), 3u);
    EXPECT_EQ(sales[0]["client_uuid"], "seen-before");
    EXPECT_EQ(sales[0]["idempotent"], true);
    EXPECT_EQ(sales[0]["created"], false);
    EXPECT_EQ(sales[1]["client_uuid"], "new-offline");
    EXPECT_EQ(sales[1]["created"], true);
    EXPECT_EQ(sales[2]["client_uuid"], "broken");
    EXPECT_EQ(sales[2]["created"], false);
    EXPECT_EQ(sales[2]["idempotent"], false);
    EXPECT_TRUE(sales[2]["errors"].contains("items"));
    EXPECT_EQ(reply.data()["quotations"][0]["created"], true);

    // Sent again (the reply was lost): nothing new, both reported as already recorded.
    const Reply again = post("api/v1/offline/sync", body);
    EXPECT_EQ(again.data()["sales"][1]["idempotent"], true);
    EXPECT_EQ(again.data()["quotations"][0]["idempotent"], true);
    // Only "seen-before" and "new-offline" exist: the repeated sync added nothing and the broken
    // sale was never recorded.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 2);
    const Reply quotations = get("api/v1/quotations?page=1&per_page=25");
    ASSERT_EQ(quotations.data().size(), 1u);
    EXPECT_EQ(quotations.data()[0]["customer_name"], "Eventos Sur");
    // Four units at 7900 come to 31600.
    EXPECT_EQ(quotations.data()[0]["total"], 31600);
}

TEST_F(SandboxApiTest, BoletaGetsItsStampOnlyAfterTheDelayAndReceiptsNever) {
    server->setStampDelay(std::chrono::milliseconds(1500));
    const auto created = std::chrono::steady_clock::now();
    const Reply sale = post("api/v1/sales", saleBody("boleta-1", "boleta", 3, 1, 2300));
    ASSERT_EQ(sale.status, 201) << sale.body;
    const Json& dte = sale.data()["voucher"]["dte"];
    const std::string folio = dte["folio"];
    EXPECT_FALSE(folio.empty());
    EXPECT_EQ(sale.data()["dte_type"], 39);
    EXPECT_TRUE(dte["timbre"].is_null());

    const std::string voucherPath =
        "api/v1/sales/" + std::to_string(sale.data()["id"].get<int>()) + "/voucher";
    EXPECT_TRUE(get(voucherPath).data()["dte"]["timbre"].is_null());
    std::string timbre;
    // Polls every 100 ms for up to 8 s until the voucher's timbre becomes a string.
    while (std::chrono::steady_clock::now() - created < std::chrono::seconds(8)) {
        const Json voucher = get(voucherPath).data();
        if (voucher["dte"]["timbre"].is_string()) {
            timbre = voucher["dte"]["timbre"];
            break;
        }
        QThread::msleep(100);
    }
    // The 1400 ms floor leaves 100 ms of slack under the 1500 ms delay set above.
    EXPECT_GE(std::chrono::steady_clock::now() - created, std::chrono::milliseconds(1400));
    ASSERT_EQ(timbre.rfind("<TED version=\"1.0\">", 0), 0u) << timbre;
    EXPECT_NE(timbre.find("<F>" + folio + "</F>"), std::string::npos);
    EXPECT_NE(timbre.find("<MNT>2300</MNT>"), std::string::npos);

    const Reply receipt = post("api/v1/sales", saleBody("receipt-1", "comprobante", 3, 1, 2300));
    // A plain receipt carries neither a DTE block nor a folio.
    EXPECT_FALSE(receipt.data()["voucher"].contains("dte"));
    EXPECT_TRUE(receipt.data()["dte_folio"].is_null());
    EXPECT_EQ(receipt.data()["voucher"]["document"]["title"], "COMPROBANTE DE PAGO");
}

TEST_F(SandboxApiTest, FacturaNeedsItsReceiverAndCarriesItInTheVoucher) {
    const Reply refused = post("api/v1/sales", saleBody("factura-1", "factura", 3, 1, 2300));
    EXPECT_EQ(refused.status, 422);
    EXPECT_EQ(refused.json["errors"]["customer_rut"][0], "The customer rut field is required.");

    // Two units at 12900 give the 25800 total checked below.
    Json body = saleBody("factura-2", "factura", 53, 2, 12900);
    body["customer_rut"] = "76123456-0";
    body["customer_name"] = "Comercial Los Andes SpA";
    body["customer_giro"] = "Comercio";
    body["customer_address"] = "Av. Matta 100";
    body["customer_commune"] = "Santiago";
    const Reply sale = post("api/v1/sales", body);
    ASSERT_EQ(sale.status, 201) << sale.body;
    const Json& voucher = sale.data()["voucher"];
    EXPECT_EQ(voucher["document"]["type"], "factura");
    EXPECT_EQ(voucher["customer"]["rut"], "76123456-0");
    EXPECT_EQ(voucher["customer"]["name"], "Comercial Los Andes SpA");
    // 25800 with IVA: 21681 net and 4119 IVA.
    EXPECT_EQ(voucher["totals"]["total"], 25800);
    // 25800 / 1.19 ≈ 21680.67, which rounds to 21681 net; the tax is the remainder, 25800 − 21681
    // = 4119.
    EXPECT_EQ(voucher["totals"]["net"], 21681);
    EXPECT_EQ(voucher["totals"]["tax"], 4119);
    // A factura is DTE type 33, while a boleta is 39.
    EXPECT_EQ(sale.data()["dte_type"], 33);
}

TEST_F(SandboxApiTest, RejectedBodiesUseTheValidationShapeTheClientReads) {
    struct Case {
        const char* name;
        std::function<void(Json&)> change;
        const char* key;
        const char* words;
    };
    // Each case breaks one field of an otherwise valid comprobante body. Errors are keyed by
    // dotted paths such as "items.0.quantity".
    const std::vector<Case> cases{
        {"zero quantity", [](Json& b) { b["items"][0]["quantity"] = 0; }, "items.0.quantity",
         "must be at least"},
        {"text quantity", [](Json& b) { b["items"][0]["quantity"] = "two"; }, "items.0.quantity",
         "must be a number"},
        {"unknown product", [](Json& b) { b["items"][0]["product_id"] = 99999; },
         "items.0.product_id", "The selected items.0.product_id is invalid."},
        {"unknown method", [](Json& b) { b["payment_method"] = "cheque"; }, "payment_method",
         "The selected payment method is invalid."},
        {"no items", [](Json& b) { b.erase("items"); }, "items", "field is required"},
        {"no uuid", [](Json& b) { b.erase("client_uuid"); }, "client_uuid", "field is required"},
        {"short cash", [](Json& b) { b["amount_paid"] = 1000.0; }, "amount_paid",
         "must be at least"},
    };
    for (const auto& c : cases) {
        Json body = saleBody("invalid", "comprobante", 3, 1, 2300);
        c.change(body);
        const Reply reply = post("api/v1/sales", body);
        EXPECT_EQ(reply.status, 422) << c.name;
        EXPECT_EQ(reply.json["success"], false) << c.name;
        EXPECT_EQ(reply.json["message"], "Los datos enviados no son validos.") << c.name;
        ASSERT_TRUE(reply.json["errors"].contains(c.key)) << c.name << ": " << reply.body;
        const std::string message = reply.json["errors"][c.key][0];
        EXPECT_NE(message.find(c.words), std::string::npos) << c.name << ": " << message;
    }
    // None of the seven rejected bodies left a sale behind.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);
}

TEST_F(SandboxApiTest, DataSurvivesARestartAndResetBringsBackTheSeed) {
    ASSERT_EQ(post("api/v1/sales", saleBody("kept", "boleta", 3, 1, 2300)).status, 201);
    ASSERT_EQ(post("api/v1/dining-tables/4/open", Json::object()).status, 201);
    ASSERT_EQ(
        post("api/v1/dining-tables/4/items/product", Json{{"product_id", 41}, {"quantity", 2.0}})
            .status,
        201);

    // restart keeps the stored data and the existing token.
    restart();
    const Reply sales = get("api/v1/sales");
    ASSERT_TRUE(sales.succeeded()) << "the token survives a restart";
    ASSERT_EQ(sales.data().size(), 1u);
    EXPECT_EQ(sales.data()[0]["client_uuid"], "kept");
    const Reply table = get("api/v1/dining-tables/4");
    EXPECT_EQ(table.data()["is_occupied"], true);
    EXPECT_EQ(table.data()["active_order"]["items"][0]["quantity"], 2.0);
    // The folio series goes on after a restart.
    const Reply next = post("api/v1/sales", saleBody("after-restart", "boleta", 3, 1, 2300));
    // The next boleta's folio is the kept sale's folio plus one.
    EXPECT_EQ(std::stoi(next.data()["dte_folio"].get<std::string>()),
              std::stoi(sales.data()[0]["dte_folio"].get<std::string>()) + 1);

    server->stop();
    options.resetToSeed = true;
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
    // After the reset, the old token is no longer accepted, so the fixture logs in again.
    EXPECT_EQ(get("api/v1/sales").status, 401);
    token = login(options.demoEmail, options.demoPassword);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);
    EXPECT_EQ(get("api/v1/dining-tables/4").data()["is_occupied"], false);
    // The seed holds 12 dining tables, with table 4 free again.
    EXPECT_EQ(get("api/v1/dining-tables").data().size(), 12u);
}

}  // namespace
}  // namespace tarvo::testing
