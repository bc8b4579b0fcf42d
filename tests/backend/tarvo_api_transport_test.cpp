#include "backend/api_exception.h"
#include "backend/api_test_support.h"
#include "backend/tarvo_api.h"
#include "support/fake_account_server.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <algorithm>

namespace tarvo {
namespace {

using testing::apiFailure;
using testing::awaitTask;
using testing::FakeAccountServer;
using testing::FakeResponse;
using namespace std::chrono_literals;

const QString kConnectionMessage =
    QStringLiteral("Sin conexion con el servidor. Trabajando en modo offline.");

TEST(AccountUrlTest, NormalisesTypedAddresses) {
    const struct {
        const char* typed;
        const char* account;
    } cases[] = {
        {"  tienda.tarvo.cl  ", "https://tienda.tarvo.cl/"},
        {"https://tienda.tarvo.cl", "https://tienda.tarvo.cl/"},
        {"https://tienda.tarvo.cl/api/v1", "https://tienda.tarvo.cl/"},
        {"https://tienda.tarvo.cl/api/v1/", "https://tienda.tarvo.cl/"},
        {"http://127.0.0.1:8080/pos", "http://127.0.0.1:8080/pos/"},
        {"tienda.tarvo.cl/pos/api/v1/", "https://tienda.tarvo.cl/pos/"},
        {"Https://Tienda.Tarvo.cl", "https://tienda.tarvo.cl/"},
        {"https://tienda.cl/api/v1?sucursal=2", "https://tienda.cl/?sucursal=2"},
        // Plain http to this machine (the sandbox) only.
        {"http://localhost:8787", "http://localhost:8787/"},
        {"HTTP://LocalHost:8787/api/v1", "http://localhost:8787/"},
        {"http://127.20.0.5/", "http://127.20.0.5/"},
        {"http://[::1]:8787", "http://[::1]:8787/"},
        {"https://192.168.1.40", "https://192.168.1.40/"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TarvoApi::normalizeAccountUrl(QString::fromUtf8(c.typed)),
                  QString::fromUtf8(c.account))
            << c.typed;
    }
    // The three spellings of the root share one API base.
    for (const char* typed : {"tienda.cl", "tienda.cl/api/v1", "tienda.cl/api/v1/"}) {
        EXPECT_EQ(TarvoApi(QString::fromUtf8(typed)).baseUri().toString(),
                  QStringLiteral("https://tienda.cl/api/v1/"));
    }
    EXPECT_EQ(TarvoApi(QStringLiteral("tienda.cl/pos")).baseUri().toString(),
              QStringLiteral("https://tienda.cl/pos/api/v1/"));
}

const char* const kPlainHttp =
    "La direccion debe usar https: http solo se permite para este equipo (127.0.0.1 o "
    "localhost).";

TEST(AccountUrlTest, RejectsUnusableAddressesInSpanish) {
    const struct {
        const char* typed;
        const char* message;
    } cases[] = {
        {"", "Ingresa la URL del servidor."},
        {"   ", "Ingresa la URL del servidor."},
        {"https://", "La URL del servidor no es valida."},
        {"http:///pos", "La URL del servidor no es valida."},
        {"https://mi tienda.cl", "La URL del servidor no es valida."},
        {"https://tienda.cl:99999/", "La URL del servidor no es valida."},
        {"http://tienda.cl", kPlainHttp},
        {"http://192.168.1.40:8787/", kPlainHttp},
        {"http://128.0.0.1/", kPlainHttp},
        {"http://localhost.tienda.cl/", kPlainHttp},
        {"http://[::2]/", kPlainHttp},
    };
    for (const auto& c : cases) {
        try {
            TarvoApi api(QString::fromUtf8(c.typed));
            ADD_FAILURE() << "accepted " << c.typed;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), QString::fromUtf8(c.message)) << c.typed;
        }
    }
}

TEST(EndpointTest, EncodesQueryAsAnHtmlFormAndSkipsEmptyValues) {
    const TarvoApi api(QStringLiteral("https://tienda.cl/pos"));
    Json query = Json::object();
    query["page"] = 2;
    query["search"] = "café con+leche/&=~*";
    query["blank"] = "";
    query["category_id"] = nullptr;
    query["rate"] = 19.5;
    query["active"] = true;
    EXPECT_EQ(
        api.endpoint(QStringLiteral("products"), query).toEncoded(),
        "https://tienda.cl/pos/api/v1/products?page=2&search=caf%C3%A9+con%2Bleche%2F%26%3D~%2A"
        "&rate=19.5&active=true");
    EXPECT_EQ(api.endpoint(QStringLiteral("sales/7/voucher")).toEncoded(),
              "https://tienda.cl/pos/api/v1/sales/7/voucher");
    Json onlyEmpty = Json::object();
    onlyEmpty["search"] = "";
    EXPECT_EQ(api.endpoint(QStringLiteral("products"), onlyEmpty).toEncoded(),
              "https://tienda.cl/pos/api/v1/products");
}

TEST(HeadersTest, TokenOnlyOnAuthenticatedRequests) {
    const TarvoApi withToken(QStringLiteral("tienda.cl"), QStringLiteral("secreto-123"));
    const HeaderList plain{{"Accept", "application/json"}, {"Content-Type", "application/json"}};
    EXPECT_EQ(withToken.headers(false), plain);
    HeaderList authenticated = plain;
    authenticated.append(std::pair<QByteArray, QByteArray>("Authorization", "Bearer secreto-123"));
    EXPECT_EQ(withToken.headers(true), authenticated);
    EXPECT_EQ(TarvoApi(QStringLiteral("tienda.cl")).headers(true), plain);
    EXPECT_EQ(TarvoApi(QStringLiteral("tienda.cl"), QString()).headers(true), plain);
}

class TransportTest : public ::testing::Test {
protected:
    FakeAccountServer server;
    TarvoApi api{server.accountUrl(), QStringLiteral("tok-987")};
};

TEST_F(TransportTest, RequestsCarryTheirMethodPathQueryHeadersAndBody) {
    server.on("GET", "products", FakeResponse::json({{"data", Json::array()}}));
    server.on("POST", "auth/login", FakeResponse::json({{"data", Json::object()}}));
    server.on("PATCH", "dining-tables/3/items/9", FakeResponse::json(Json::object()));
    server.on("DELETE", "dining-tables/3/items/9", FakeResponse::json(Json::object()));
    server.on("POST", "dining-tables/3/open", FakeResponse::json(Json::object()));

    Json query = Json::object();
    query["search"] = "pan amasado";
    query["page"] = 1;
    awaitTask(api.get(QStringLiteral("products"), true, query));
    const auto get = server.lastRequest();
    EXPECT_EQ(get.method, "GET");
    EXPECT_EQ(get.path, "/api/v1/products");
    EXPECT_EQ(get.query, "search=pan+amasado&page=1");
    EXPECT_EQ(get.header("Accept"), "application/json");
    EXPECT_EQ(get.header("Content-Type"), "application/json");
    EXPECT_EQ(get.header("Authorization"), "Bearer tok-987");
    EXPECT_EQ(get.body, "");

    awaitTask(api.post(QStringLiteral("auth/login"), false, Json{{"email", "a@b.cl"}}));
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));
    EXPECT_EQ(server.lastRequest().body, R"({"email":"a@b.cl"})");

    awaitTask(api.post(QStringLiteral("dining-tables/3/open"), true));
    EXPECT_EQ(server.lastRequest().body, "{}");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer tok-987");

    awaitTask(api.patch(QStringLiteral("dining-tables/3/items/9"), Json{{"quantity", 2.0}}));
    EXPECT_EQ(server.lastRequest().method, "PATCH");
    EXPECT_EQ(server.lastRequest().body, R"({"quantity":2.0})");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer tok-987");

    const ApiReply deleted =
        awaitTask(api.deleteRequest(QStringLiteral("dining-tables/3/items/9")));
    EXPECT_EQ(deleted.statusCode, 200);
    EXPECT_EQ(server.lastRequest().method, "DELETE");
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer tok-987");
}

TEST_F(TransportTest, PingIsUnauthenticatedAndChecksTheReply) {
    server.on("GET", "ping", FakeResponse::json({{"success", true}}));
    awaitTask(api.ping());
    EXPECT_FALSE(server.lastRequest().hasHeader("Authorization"));

    server.on("GET", "ping", FakeResponse::raw(200, "<html>router login</html>"));
    const auto failure = apiFailure(api.ping());
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message(), "El servidor no respondio con JSON valido.");
}

// Each reply as the client sees it after decode and ensureSuccess.
TEST_F(TransportTest, FailedRepliesBecomeSpanishMessagesWithTheirStatus) {
    const struct {
        const char* name;
        FakeResponse reply;
        const char* message;
    } cases[] = {
        {"index in key keeps the key as label",
         FakeResponse::json(
             {{"message", "The given data was invalid."},
              {"errors", {{"items.0.quantity", {"The items.0.quantity must be at least 0.001."}}}}},
             422),
         "El campo items.0.quantity no cumple el minimo requerido."},
        {"payments key is normalised",
         FakeResponse::json(
             {{"errors", {{"payments.1.amount", {"The payments.1.amount field is required."}}}}},
             422),
         "El campo monto de pago es obligatorio."},
        {"text value and selected-invalid rule",
         FakeResponse::json(
             {{"errors", {{"warehouse_id", "The selected warehouse id is invalid."}}}}, 422),
         "El campo almacen no es valido."},
        {"first entry that matches a rule wins",
         FakeResponse::json({{"errors",
                              {{"notes", {"Too long."}},
                               {"unit_price", {"must be numeric"}},
                               {"quantity", {"required"}}}}},
                            422),
         "El campo precio debe ser numerico."},
        {"unknown key without index",
         FakeResponse::json({{"errors", {{"tip_percent_value", {"must not be greater than 30."}}}}},
                            422),
         "El campo tip percent value supera el maximo permitido."},
        {"message only with required",
         FakeResponse::json({{"message", "The name field is required."}}, 422),
         "El campo requerido es obligatorio."},
        {"unknown message passes through untrimmed",
         FakeResponse::json({{"message", " La mesa ya fue cerrada por otro usuario. "},
                             {"errors", {{"table", {"x"}}}}},
                            409),
         " La mesa ya fue cerrada por otro usuario. "},
        {"500 without message", FakeResponse::json(Json::object(), 500),
         "No se pudo completar la solicitud."},
        {"blank message", FakeResponse::json({{"message", "   "}}, 400),
         "No se pudo completar la solicitud."},
        {"message that is not text", FakeResponse::json({{"message", 42}}, 400),
         "No se pudo completar la solicitud."},
        {"200 refused by success false",
         FakeResponse::json({{"success", false}, {"message", "La caja esta cerrada."}}),
         "La caja esta cerrada."},
        {"HTML error page of a proxy",
         FakeResponse::raw(502, "<html><body>502 Bad Gateway</body></html>"),
         "El servidor no respondio con JSON valido."},
        {"empty 204", FakeResponse::raw(204, "", "application/json"),
         "El servidor no respondio con JSON valido."},
        {"malformed UTF-8", FakeResponse::raw(200, "{\"data\":\"\xC3\x28\"}", "application/json"),
         "El servidor no respondio con JSON valido."},
        {"a list instead of an object", FakeResponse::raw(200, "[1,2]", "application/json"),
         "Respuesta inesperada del servidor."},
    };
    for (const auto& c : cases) {
        server.on("GET", "ping", c.reply);
        const auto failure = apiFailure(api.ping());
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->message(), QString::fromUtf8(c.message)) << c.name;
        EXPECT_EQ(failure->statusCode(), c.reply.status) << c.name;
        EXPECT_FALSE(failure->isConnectionIssue()) << c.name;
    }
}

TEST_F(TransportTest, SuccessOtherThanTheBooleanFalseIsASuccess) {
    for (const Json& success : {Json("false"), Json(0), Json(nullptr), Json(true)}) {
        server.on("GET", "ping", FakeResponse::json({{"success", success}, {"message", "x"}}));
        EXPECT_NO_THROW(awaitTask(api.ping())) << success.dump();
    }
}

// A redirect is a reply like any other: it is never followed, so the token never travels to
// another host and a POST is never re-sent as a GET whose reply would pass for the created sale.
TEST_F(TransportTest, RedirectsAreNeverFollowedAndFailWithTheirMessage) {
    FakeAccountServer elsewhere;
    elsewhere.on("GET", "ping", FakeResponse::json({{"success", true}}));
    elsewhere.on("GET", "sales", FakeResponse::data({{"id", 77}}));
    const std::string target = elsewhere.accountUrl().toStdString() + "api/v1/";
    const struct {
        const char* name;
        int status;
        const char* message;
        const char* expected;
    } cases[] = {
        {"302 with a message", 302, "Recurso movido.", "Recurso movido."},
        {"301 without a message", 301, nullptr, "No se pudo completar la solicitud."},
        {"307 keeps its method but is not followed either", 307, "Temporal.", "Temporal."},
    };
    for (const auto& c : cases) {
        const Json body = c.message != nullptr ? Json{{"message", c.message}} : Json::object();
        server.on("GET", "ping",
                  FakeResponse::json(body, c.status).withHeader("Location", target + "ping"));
        server.on("POST", "sales",
                  FakeResponse::json(body, c.status).withHeader("Location", target + "sales"));

        const auto ping = apiFailure(api.ping());
        ASSERT_TRUE(ping) << c.name;
        EXPECT_EQ(ping->message(), QString::fromUtf8(c.expected)) << c.name;
        EXPECT_EQ(ping->statusCode(), c.status) << c.name;
        EXPECT_FALSE(ping->isConnectionIssue()) << c.name;

        const auto sale =
            apiFailure(api.createSale(QStringLiteral("uuid-1"), std::nullopt, {},
                                      PaymentMethod::cash, true, 1000.0, VoucherType::receipt, 1));
        ASSERT_TRUE(sale) << c.name;
        EXPECT_EQ(sale->statusCode(), c.status) << c.name;
    }
    EXPECT_TRUE(elsewhere.requests().empty());
    EXPECT_EQ(server.requestsTo("POST", "sales").size(), 3u);
}

TEST(ConnectionFailureTest, NoReplyGivesTheOneConnectionMessageWithoutStatus) {
    FakeAccountServer silent;
    silent.on("GET", "ping", FakeResponse::json(Json::object()).delayed(30s));
    const struct {
        const char* name;
        QString url;
        std::chrono::milliseconds limit;
    } cases[] = {
        {"refused", QStringLiteral("http://127.0.0.1:%1/").arg(testing::unusedLoopbackPort()), 5s},
        {"never answers", silent.accountUrl(), 300ms},
        {"unknown host", QStringLiteral("https://tarvo-no-existe.invalid/"), 3s},
    };
    for (const auto& c : cases) {
        const TarvoApi api(c.url, std::nullopt, TarvoApiOptions{c.limit});
        QElapsedTimer clock;
        clock.start();
        const auto failure = apiFailure(api.ping());
        ASSERT_TRUE(failure) << c.name;
        EXPECT_EQ(failure->message(), kConnectionMessage) << c.name;
        EXPECT_EQ(failure->statusCode(), std::nullopt) << c.name;
        EXPECT_TRUE(failure->isConnectionIssue()) << c.name;
    }
    EXPECT_EQ(silent.requests().size(), 1u);
}

TEST(ApiExceptionTest, SinConexionInTheMessageIsAConnectionIssueWhateverTheStatus) {
    EXPECT_TRUE(
        ApiException(QStringLiteral("Servidor SIN CONEXION con SII"), 503).isConnectionIssue());
    EXPECT_FALSE(ApiException(QStringLiteral("Stock insuficiente"), 422).isConnectionIssue());
    EXPECT_TRUE(ApiException(QStringLiteral("Stock insuficiente")).isConnectionIssue());
}

TEST_F(TransportTest, LoginSendsCredentialsAndReadsTheSession) {
    server.on(
        "POST", "auth/login",
        FakeResponse::json({{"success", true},
                            {"data",
                             {{"token", "nuevo-token"},
                              {"user", {{"name", "Ana Caja"}, {"email", "ana@tienda.cl"}}}}}}));
    const TarvoApi anonymous(server.accountUrl() + QStringLiteral("api/v1"));
    const StoredSession session =
        awaitTask(anonymous.login(QStringLiteral("ana@tienda.cl"), QStringLiteral("clave \"1\"")));
    EXPECT_EQ(session.accountUrl, server.accountUrl());
    EXPECT_EQ(session.token, "nuevo-token");
    EXPECT_EQ(session.userName, "Ana Caja");
    EXPECT_EQ(session.userEmail, "ana@tienda.cl");

    const auto request = server.lastRequest();
    EXPECT_EQ(
        request.body,
        R"({"email":"ana@tienda.cl","password":"clave \"1\"","device_name":"TarvoPOS Zevuruzezuv Android"})");
    EXPECT_FALSE(request.hasHeader("Authorization"));

    server.on("POST", "auth/login", FakeResponse::json({{"success", true}}));
    const StoredSession bare =
        awaitTask(anonymous.login(QStringLiteral("caja@tienda.cl"), QStringLiteral("x")));
    EXPECT_EQ(bare.token, "");
    EXPECT_EQ(bare.userName, "TarvoPOS Zevuruzezuv");
    EXPECT_EQ(bare.userEmail, "caja@tienda.cl");

    server.on("POST", "auth/login",
              FakeResponse::json({{"message", "Credenciales invalidas."}}, 401));
    const auto refused =
        apiFailure(anonymous.login(QStringLiteral("x@y.cl"), QStringLiteral("mala")));
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->message(), "Credenciales invalidas.");
    EXPECT_EQ(refused->statusCode(), 401);
}

QCoro::Task<> checkedGet(TarvoApi api, QString path) {
    const ApiReply reply = co_await api.get(path, true);
    TarvoApi::ensureSuccess(reply, TarvoApi::decode(reply));
}

// The bearer token is a secret: it must not leak into diagnostics or messages shown on screen.
struct LogLine {
    QString category;
    QString text;
};
std::vector<LogLine> capturedLog;
void captureLog(QtMsgType, const QMessageLogContext& context, const QString& message) {
    capturedLog.push_back({QString::fromUtf8(context.category), message});
}

// Captures every log line while alive.
class LogCapture {
public:
    LogCapture() : _previous(qInstallMessageHandler(captureLog)) { capturedLog.clear(); }
    ~LogCapture() { qInstallMessageHandler(_previous); }

private:
    QtMessageHandler _previous;
};

TEST_F(TransportTest, TransportFailuresAreLoggedWithoutSecrets) {
    FakeAccountServer silent;
    silent.on("GET", "products", FakeResponse::json(Json::object()).delayed(30s));
    const int closedPort = testing::unusedLoopbackPort();
    const struct {
        const char* name;
        QString url;
        std::chrono::milliseconds limit;
        const char* why;
    } cases[] = {
        {"refused", QStringLiteral("http://ana:clave-secreta@127.0.0.1:%1/").arg(closedPort), 5s,
         "Connection refused"},
        {"never answers",
         silent.accountUrl().replace(QStringLiteral("http://"),
                                     QStringLiteral("http://ana:clave-secreta@")),
         300ms, "no complete reply within 300 ms"},
    };
    for (const auto& c : cases) {
        const TarvoApi client(c.url, QStringLiteral("tok-987"), TarvoApiOptions{c.limit});
        Json query = Json::object();
        query["search"] = "cliente-buscado";
        query["page"] = 1;
        std::optional<ApiException> failure;
        std::vector<LogLine> lines;
        {
            const LogCapture capture;
            failure = apiFailure(client.get(QStringLiteral("products"), true, query));
            lines = capturedLog;
        }
        ASSERT_TRUE(failure) << c.name;
        const auto written = std::find_if(lines.begin(), lines.end(), [](const LogLine& line) {
            return line.category == u"tarvo.backend";
        });
        ASSERT_NE(written, lines.end()) << c.name;
        EXPECT_TRUE(written->text.contains(u"GET /api/v1/products")) << written->text.toStdString();
        EXPECT_TRUE(written->text.contains(QString::fromUtf8(c.why)))
            << written->text.toStdString();
        for (const LogLine& line : lines) {
            for (const char* secret : {"tok-987", "Bearer", "Authorization", "cliente-buscado",
                                       "page=", "clave-secreta"}) {
                EXPECT_FALSE(line.text.contains(QString::fromUtf8(secret)))
                    << c.name << ": " << line.text.toStdString();
            }
        }
        EXPECT_FALSE(failure->message().contains(u"tok-987")) << c.name;
        EXPECT_FALSE(QString::fromUtf8(failure->what()).contains(u"tok-987")) << c.name;
    }
}

TEST_F(TransportTest, RejectedTokenIsNeitherLoggedNorShown) {
    server.on("GET", "ping", FakeResponse::json({{"message", "Token invalido."}}, 401));
    std::optional<ApiException> rejected;
    std::vector<LogLine> lines;
    {
        const LogCapture capture;
        rejected = apiFailure(checkedGet(api, QStringLiteral("ping")));
        lines = capturedLog;
    }
    ASSERT_TRUE(rejected);
    EXPECT_EQ(server.lastRequest().header("Authorization"), "Bearer tok-987");
    EXPECT_EQ(rejected->message(), "Token invalido.");
    for (const LogLine& line : lines) EXPECT_FALSE(line.text.contains(u"tok-987"));
}

}  // namespace
}  // namespace tarvo
