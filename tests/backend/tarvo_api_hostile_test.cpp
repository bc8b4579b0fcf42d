// The client against a server that lies: replies far larger than any real one, JSON of the wrong
// kind or nested without end, tokens that would forge headers. Every case must end in a Spanish
// message (or the shape error callers treat as any failure) without the client holding what the
// server sends.

#include "backend/api_test_support.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvo {
namespace {

using testing::apiFailure;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;

constexpr std::size_t kMiB = 1024 * 1024;
const QString kTooLarge = QStringLiteral("Respuesta del servidor demasiado grande.");
const QString kUnexpected = QStringLiteral("Respuesta inesperada del servidor.");

// The most the resident size of this process (client and fake server together) may grow while a
// hostile reply arrives: far below the 200 MB sent, far below what holding 2 million products
// would take.
constexpr qint64 kMostGrowthKb = 48 * 1024;

// The process's resident size in kB from /proc/self/status ("VmRSS", or "VmHWM" for the peak).
qint64 statusKb(const char* field) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefix = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ')[0].toLongLong();
    }
    return -1;
}

// Makes the peak resident size start again from the current one (Linux: clear_refs 5), so the
// peak measured afterwards belongs to what follows and not to an earlier test.
bool restartPeak() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}

// A body of exactly `total` bytes: the opening, the filler over and over, then the closing; made
// piece by piece while it is sent. `sent` keeps how far the sending got. Sent as it is, unless
// `gzip`: the fake server then compresses it (it does so for JSON when the client accepts it, as
// Qt's does), so a few hundred kilobytes on the wire unfold into the whole body at the client.
FakeResponse flood(std::size_t total, std::string opening, std::string filler, std::string closing,
                   bool declareLength, bool gzip, std::shared_ptr<std::atomic<std::size_t>> sent) {
    const auto piece = [=](std::size_t offset) {
        sent->store(offset);
        std::string text;
        const std::size_t end = std::min(total, offset + 64 * 1024);
        text.reserve(end - offset);
        for (std::size_t at = offset; at < end; ++at) {
            if (at < opening.size()) {
                text.push_back(opening[at]);
            } else if (at >= total - closing.size()) {
                text.push_back(closing[at - (total - closing.size())]);
            } else {
                text.push_back(filler[(at - opening.size()) % filler.size()]);
            }
        }
        return text;
    };
    FakeResponse response = FakeResponse::streamed(
        200, piece, declareLength ? std::optional<std::size_t>(total) : std::nullopt);
    if (!gzip) response.contentType = "application/octet-stream";
    return response;
}

// Length of opening + count x filler + closing.
std::size_t lengthOf(const std::string& opening, const std::string& filler, std::size_t count,
                     const std::string& closing) {
    return opening.size() + filler.size() * count + closing.size();
}

class HostileServerTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok")};
};

TEST_F(HostileServerTest, OversizedRepliesAreCutOffWithoutBeingHeld) {
    const std::string product = R"({"id":1234},)";  // 12 bytes: 2 million of them are 24 MB
    const struct {
        const char* name;
        const char* path;
        std::size_t total;
        std::string opening, filler, closing;
        bool declared;
        bool gzip;
        bool wholeBodySent;  // within the size limit, or compressed: the size of what was sent
                             // says nothing, the entry count or the unfolded size must stop it
    } cases[] = {
        {"login reply of 200 MB, chunked", "auth/login", 200 * kMiB, R"({"data":{"token":")", "a",
         R"("}})", false, false, false},
        {"login reply declaring 200 MB", "auth/login", 200 * kMiB, R"({"data":{"token":")", "a",
         R"("}})", true, false, false},
        {"catalogue page of 200 MB", "products", 200 * kMiB, R"({"data":[)", product, R"({}]})",
         false, false, false},
        {"catalogue page of 200 MB, gzipped", "products", 200 * kMiB, R"({"data":[)", product,
         R"({}]})", false, true, true},
        {"catalogue page of 2 million products (24 MB)", "products",
         lengthOf(R"({"data":[)", product, 2000000, R"({}]})"), R"({"data":[)", product, R"({}]})",
         false, false, false},
        {"catalogue page of 2 million empty entries (6 MB)", "products",
         lengthOf(R"({"data":[)", "{},", 2000000, R"({}]})"), R"({"data":[)", "{},", R"({}]})",
         false, false, true},
    };
    ASSERT_TRUE(restartPeak()) << "this test needs Linux's /proc/self/clear_refs";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto sent = std::make_shared<std::atomic<std::size_t>>(0);
        const std::string path = c.path;
        server.on(path == "auth/login" ? "POST" : "GET", path,
                  flood(c.total, c.opening, c.filler, c.closing, c.declared, c.gzip, sent));

        ASSERT_TRUE(restartPeak());
        const qint64 before = statusKb("VmRSS");
        std::optional<ApiException> failure;
        if (path == "auth/login") {
            failure = apiFailure(api.login(QStringLiteral("ana@tienda.cl"), QStringLiteral("x")));
        } else {
            failure = apiFailure(api.fetchAllProducts(19));
        }
        const qint64 growth = statusKb("VmHWM") - before;

        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->message(), kTooLarge);
        EXPECT_EQ(failure->statusCode(), 200);
        EXPECT_FALSE(failure->isConnectionIssue());
        EXPECT_LT(growth, kMostGrowthKb) << "resident size grew by " << growth << " kB";
        if (!c.wholeBodySent) {
            // The client hung up soon after its limit: the server never got to send the rest.
            EXPECT_LT(sent->load(), 40 * kMiB) << "sent " << sent->load() << " bytes";
        }
    }
}

TEST_F(HostileServerTest, WrongKindsAndEndlessNestingFailWithTheirMessages) {
    const auto nested = [](std::size_t depth, const std::string& inner) {
        return std::string(depth, '[') + inner + std::string(depth, ']');
    };
    std::string manyValues = R"({"data":[)";
    for (int i = 0; i < 300000; ++i) manyValues += "1,";
    manyValues += "1]}";
    std::string manyMeta = R"({"data":[],"meta":{"x":[)";
    for (int i = 0; i < 300000; ++i) manyMeta += "0,";
    manyMeta += "0]}}";

    using Call = std::function<QCoro::Task<>(const TarvoApi&)>;
    const Call ping = [](const TarvoApi& a) { return a.ping(); };
    const Call categories = [](const TarvoApi& a) -> QCoro::Task<> {
        co_await a.fetchCategories();
    };
    const Call catalogue = [](const TarvoApi& a) -> QCoro::Task<> {
        co_await a.fetchAllProducts(19);
    };
    const Call sale = [](const TarvoApi& a) -> QCoro::Task<> {
        co_await a.createSale(QStringLiteral("u-1"), std::nullopt, {}, PaymentMethod::cash, true, 0,
                              VoucherType::receipt, 1);
    };
    const struct {
        const char* name;
        const char* method;
        const char* path;
        std::string body;
        Call call;
        std::optional<QString> message;  // none: the shape error callers treat as any failure
    } cases[] = {
        {"a list instead of an object", "GET", "ping", "[1,2]", ping, kUnexpected},
        {"a bare text", "GET", "ping", R"("ok")", ping, kUnexpected},
        {"half a reply", "GET", "ping", R"({"data":[)", ping,
         QStringLiteral("El servidor no respondio con JSON valido.")},
        {"500,000 nested lists", "GET", "ping", "{\"a\":" + nested(500000, "") + "}", ping,
         kUnexpected},
        {"nested objects past 64 levels", "GET", "ping",
         [] {
             std::string text;
             for (int i = 0; i < 65; ++i) text += R"({"a":)";
             return text + "1" + std::string(65, '}');
         }(),
         ping, kUnexpected},
        {"300,000 values in a small reply", "GET", "categories", manyValues, categories, kTooLarge},
        {"a text where a list belongs", "GET", "categories", R"({"data":"x"})", categories,
         std::nullopt},
        {"a product nested without end", "GET", "products",
         R"({"data":[{"id":1,"extra":)" + nested(100000, "") + "}]}", catalogue, kUnexpected},
        {"an object where the page's list belongs", "GET", "products", R"({"data":{"id":1}})",
         catalogue, std::nullopt},
        {"a page whose meta holds 300,000 values", "GET", "products", manyMeta, catalogue,
         kTooLarge},
        {"a sale whose items are a text", "POST", "sales", R"({"data":{"id":1,"items":"x"}})", sale,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.on(c.method, c.path, FakeResponse::raw(200, c.body, "application/json"));
        if (c.message) {
            const auto failure = apiFailure(c.call(api));
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->message(), *c.message);
            EXPECT_EQ(failure->statusCode(), 200);
        } else {
            EXPECT_THROW(awaitTask(c.call(api)), JsonShapeError);
        }
    }
}

TEST_F(HostileServerTest, TokensThatCouldForgeHeadersAreNeverSent) {
    const std::string forged = "abc\r\nX-Evil: 1";
    const std::string tokens[] = {
        forged, "abc def", "abc\tdef", "t\xc3\xb6k", std::string("a\0b", 3), "abc\x7f"};
    for (const std::string& token : tokens) {
        SCOPED_TRACE(token);
        server.on("POST", "auth/login",
                  FakeResponse::data({{"token", token}, {"user", {{"name", "Ana"}}}}));
        const auto refused =
            apiFailure(api.login(QStringLiteral("ana@tienda.cl"), QStringLiteral("x")));
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->message(),
                  "El servidor entrego una sesion no valida: el token tiene espacios o caracteres "
                  "no permitidos.");
        EXPECT_FALSE(refused->isConnectionIssue());

        // The same text as a stored token: the request goes out without it, so the server
        // refuses it and the session ends, and no line of it becomes a header.
        server.clearRequests();
        server.on("GET", "categories", FakeResponse::json({{"message", "Unauthenticated."}}, 401));
        const TarvoApi stored(server.accountUrl(), QString::fromStdString(token));
        const auto rejected = apiFailure(stored.fetchCategories());
        ASSERT_TRUE(rejected.has_value());
        EXPECT_EQ(rejected->statusCode(), 401);
        const auto request = server.lastRequest();
        EXPECT_FALSE(request.hasHeader("Authorization"));
        EXPECT_FALSE(request.hasHeader("X-Evil"));
    }

    const QString usable = QStringLiteral("12|AbC~!x.Y_z-0");
    server.on("POST", "auth/login", FakeResponse::data({{"token", usable.toStdString()}}));
    EXPECT_EQ(awaitTask(api.login(QStringLiteral("ana@tienda.cl"), QStringLiteral("x"))).token,
              usable);
    server.on("GET", "categories", FakeResponse::data(Json::array()));
    awaitTask(TarvoApi(server.accountUrl(), usable).fetchCategories());
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer " + usable.toStdString());
}

TEST_F(HostileServerTest, AuthenticatedSuccessesAreToldAndOnlyThoseWhileTheOwnerLives) {
    int told = 0;
    auto owner = std::make_unique<QObject>();
    TarvoApiOptions options;
    options.onAuthenticatedReply = [&told] { ++told; };
    options.onAuthenticatedReplyOwner = owner.get();
    const TarvoApi client(server.accountUrl(), QStringLiteral("tok"), options);

    server.on("GET", "ping", FakeResponse::json({{"ok", true}}));
    server.on("GET", "categories", FakeResponse::data(Json::array()));
    server.on("GET", "warehouses", FakeResponse::json({{"success", false}, {"message", "No."}}));
    server.on("GET", "settings", FakeResponse::json({{"message", "Unauthenticated."}}, 401));
    Json page = {{"data", Json::array({{{"id", 1}, {"name", "Pan"}}})},
                 {"meta", {{"current_page", 1}, {"last_page", 2}}}};
    server.on("GET", "products", FakeResponse::json(page));

    const struct {
        const char* name;
        std::function<QCoro::Task<>()> call;
        bool fails;
        int told;
    } cases[] = {
        {"an unauthenticated success", [&]() -> QCoro::Task<> { co_await client.ping(); }, false,
         0},
        {"an authenticated success", [&]() -> QCoro::Task<> { co_await client.fetchCategories(); },
         false, 1},
        {"success false", [&]() -> QCoro::Task<> { co_await client.fetchWarehouses(); }, true, 0},
        {"a 401", [&]() -> QCoro::Task<> { co_await client.fetchSystemSettings(); }, true, 0},
        {"two catalogue pages", [&]() -> QCoro::Task<> { co_await client.fetchAllProducts(19); },
         false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        told = 0;
        if (c.fails) {
            EXPECT_THROW(awaitTask(c.call()), ApiException);
        } else {
            awaitTask(c.call());
        }
        EXPECT_EQ(told, c.told);
    }

    // The owner goes while a request is on its way: the reply is still read, the callback is not
    // called.
    told = 0;
    server.on("GET", "categories",
              FakeResponse::data(Json::array()).delayed(std::chrono::milliseconds(200)));
    auto request = client.fetchCategories();
    owner.reset();
    awaitTask(std::move(request));
    EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace tarvo
