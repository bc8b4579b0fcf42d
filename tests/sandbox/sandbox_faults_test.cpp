// The fault switches, set through the library and through the admin endpoint, and the
// `sandbox` program itself.

#include "sandbox_fixture.h"

#include <QProcess>
#include <QThread>

#include <signal.h>

#include <chrono>
#include <functional>

namespace tarvo::testing {
namespace {

using sandbox::Faults;

// Fixture for the fault tests: each test begins with a running server and the demo user's bearer
// token already in token.
class SandboxFaultTest : public SandboxFixture {
protected:
    void SetUp() override {
        // The base SetUp runs first because it fills options with the temporary database and port
        // 0, which start() then uses.
        SandboxFixture::SetUp();
        start();
    }
};

// Each case turns on a single switch and checks three requests under it: an authenticated GET, an
// authenticated POST, and an unauthenticated login. It then clears every switch and checks that
// the server answers normally again on the same port.
TEST_F(SandboxFaultTest, EachSwitchChangesWhatTheClientGetsUntilItIsCleared) {
    // A case pairs a setter for one switch with the expectations that must hold for any reply made
    // while that switch is on.
    struct Case {
        const char* name;
        std::function<void(Faults&)> set;
        std::function<void(const Reply&)> check;
    };
    const std::vector<Case> cases{
        {"refuse connections", [](Faults& f) { f.refuseConnections = true; },
         [](const Reply& r) { EXPECT_FALSE(r.connected); }},
        {"server error", [](Faults& f) { f.serverError = true; },
         [](const Reply& r) {
             EXPECT_EQ(r.status, 500);
             EXPECT_TRUE(r.isJson());
             EXPECT_EQ(r.json["success"], false);
         }},
        {"bad gateway", [](Faults& f) { f.badGateway = true; },
         [](const Reply& r) {
             EXPECT_EQ(r.status, 502);
             // rfind at position 0 tests that the content type starts with text/html, so a charset
             // suffix still passes.
             EXPECT_EQ(r.contentType.rfind("text/html", 0), 0u) << r.contentType;
             EXPECT_FALSE(r.isJson());
         }},
        {"malformed json", [](Faults& f) { f.malformedJson = true; },
         [](const Reply& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.contentType, "application/json");
             // The header claims JSON but the body does not parse, so send left json discarded and
             // isJson is false.
             EXPECT_FALSE(r.isJson());
         }},
        {"success false", [](Faults& f) { f.successFalse = true; },
         [](const Reply& r) {
             EXPECT_EQ(r.status, 200);
             EXPECT_EQ(r.json["success"], false);
             EXPECT_FALSE(r.json["message"].get<std::string>().empty());
         }},
    };
    // The port is read once before the loop, to show that toggling faults, refusing connections
    // included, never rebinds the API listener.
    const int port = server->port();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Faults for every case, so a switch from the previous case cannot leak into this
        // one.
        Faults faults;
        c.set(faults);
        server->setFaults(faults);
        c.check(get("api/v1/settings"));
        c.check(post("api/v1/sales",
                     saleBody(std::string("under-") + c.name, "comprobante", 3, 1, 2300)));
        // Sent without the bearer token, so the fault is also seen on a route that needs no
        // session.
        c.check(post("api/v1/auth/login", Json{{"email", options.demoEmail}}, false));

        // A default Faults has every switch off.
        server->setFaults(Faults{});
        EXPECT_EQ(server->port(), port);
        EXPECT_TRUE(get("api/v1/settings").succeeded());
    }
    // The account's sale total is 0 only if none of the faulty sale POSTs, one per case, was
    // stored.
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0) << "no faulty request recorded a sale";
}

TEST_F(SandboxFaultTest, LatencyHoldsEveryReply) {
    Faults faults;
    faults.latencyMs = 400;
    server->setFaults(faults);
    // steady_clock is monotonic, so a change of the wall clock cannot make the delay look longer
    // than it was.
    const auto before = std::chrono::steady_clock::now();
    const Reply reply = get("api/v1/ping", false);
    // Only a lower bound is checked. The reply still succeeds, so latency delays a reply without
    // changing it.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    EXPECT_TRUE(reply.succeeded());
}

TEST_F(SandboxFaultTest, StampsNeverArriveWhileTheSwitchIsOn) {
    Faults faults;
    faults.stampsNeverArrive = true;
    server->setFaults(faults);
    // The sale itself is stored (201); only the stamp on its voucher is withheld.
    const Reply sale = post("api/v1/sales", saleBody("unstamped", "boleta", 3, 1, 2300));
    ASSERT_EQ(sale.status, 201);
    const std::string voucher =
        "api/v1/sales/" + std::to_string(sale.data()["id"].get<int>()) + "/voucher";
    // The fixture sets stampDelay to 0, so 200 ms would be enough for a stamp to appear if the
    // switch were ignored.
    QThread::msleep(200);
    EXPECT_TRUE(get(voucher).data()["dte"]["timbre"].is_null());
    EXPECT_EQ(get(voucher).data()["dte"]["status"], "pendiente");

    // Once the switch is cleared, the pending stamp is delivered by the very next voucher read.
    server->setFaults(Faults{});
    EXPECT_TRUE(get(voucher).data()["dte"]["timbre"].is_string());
}

TEST_F(SandboxFaultTest, AdminEndpointSetsTheSwitchesWithItsToken) {
    // The admin token is passed through options, so the running server is stopped and a new one is
    // built on the same database file. The stored user token keeps working on it.
    server->stop();
    options.adminToken = "llave-admin";
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
    const std::map<std::string, std::string> auth{{"X-Admin-Token", "llave-admin"}};

    // A missing token and a wrong token both get 401. The settings read that follows shows that
    // neither request changed anything.
    EXPECT_EQ(admin("POST", "faults", Json{{"server_error", true}}).status, 401);
    EXPECT_EQ(
        admin("POST", "faults", Json{{"server_error", true}}, {{"X-Admin-Token", "x"}}).status,
        401);
    EXPECT_TRUE(get("api/v1/settings").succeeded());

    // With the right token, the reply echoes the switches now in force.
    const Reply set = admin("POST", "faults", Json{{"server_error", true}}, auth);
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(set.json["server_error"], true);
    EXPECT_EQ(get("api/v1/settings").status, 500);

    // The admin endpoint stays reachable while the API port refuses connections.
    admin("POST", "faults", Json{{"server_error", false}, {"refuse_connections", true}},
          {{"Authorization", "Bearer llave-admin"}});
    // The token was just sent as an Authorization bearer header instead of X-Admin-Token, so both
    // header forms are accepted. The API port now refuses while the admin port still answers.
    EXPECT_FALSE(get("api/v1/settings").connected);
    EXPECT_EQ(admin("GET", "faults", Json(), auth).json["refuse_connections"], true);
    // One body may change several switches at once and may include the stamp delay.
    admin("POST", "faults", Json{{"refuse_connections", false}, {"stamp_delay_ms", 0}}, auth);
    EXPECT_TRUE(get("api/v1/settings").succeeded());
    // An unknown switch name is refused with 422 rather than ignored.
    EXPECT_EQ(admin("POST", "faults", Json{{"everything_broken", true}}, auth).status, 422);

    // A setting changed through admin shows up in the API settings, and with quotations disabled a
    // new quotation is refused with 422.
    ASSERT_EQ(admin("POST", "settings", Json{{"quotations_enabled", false}}, auth).status, 200);
    EXPECT_EQ(get("api/v1/settings").data()["quotations_enabled"], false);
    Json quotation{
        {"client_uuid", "q"},
        {"warehouse_id", 1},
        {"items", Json::array({Json{{"product_id", 3}, {"quantity", 1}, {"price", 2300.0}}})}};
    EXPECT_EQ(post("api/v1/quotations", quotation).status, 422);

    // A sale stored before the reset is what lets the empty total after the reset prove that data
    // was wiped.
    ASSERT_EQ(post("api/v1/sales", saleBody("before-reset", "comprobante", 3, 1, 2300)).status,
              201);
    // Resetting to the seed drops sessions (the old token now gets 401), removes sales and
    // restores default settings.
    ASSERT_EQ(admin("POST", "reset", Json::object(), auth).status, 200);
    EXPECT_EQ(get("api/v1/sales").status, 401);
    // Logging in again replaces the fixture's token for the remaining requests.
    token = login(options.demoEmail, options.demoPassword);
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 0);
    EXPECT_EQ(get("api/v1/settings").data()["quotations_enabled"], true);
}

TEST_F(SandboxFaultTest, StartingWithConnectionsRefusedKeepsAPortForLater) {
    server->stop();
    options.faults.refuseConnections = true;
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
    // Even when it starts with connections refused, the server binds a real port. Clearing the
    // switch then serves on that port without a restart.
    ASSERT_GT(server->port(), 0);
    EXPECT_FALSE(get("api/v1/ping", false).connected);
    server->setFaults(Faults{});
    EXPECT_TRUE(get("api/v1/ping", false).succeeded());
}

// ---- the program -----------------------------------------------------------------------------

TEST(SandboxProgramTest, HelpListsTheSwitches) {
    QProcess help;
    // SANDBOX_PROGRAM names the built program. The wait is capped at 20 s.
    help.start(QStringLiteral(SANDBOX_PROGRAM), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(20000));
    EXPECT_EQ(help.exitCode(), 0);
    const QString text = QString::fromUtf8(help.readAllStandardOutput());
    for (const char* flag :
         {"--port", "--db", "--reset", "--admin-token", "--stamp-delay-ms", "--demo-email",
          "--demo-password", "--refuse-connections", "--latency-ms", "--server-error",
          "--bad-gateway", "--malformed-json", "--success-false", "--stamps-never",
          "--second-account-email", "--second-account-password"}) {
        // Only the presence of each flag's text is checked, not its description.
        EXPECT_TRUE(text.contains(QLatin1String(flag))) << flag;
    }
}

TEST(SandboxProgramTest, StopsCleanlyOnSigintAndSigterm) {
    QTemporaryDir dir;
    // Each signal gets its own process, and both processes use the same database file in the
    // temporary directory.
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        QProcess program;
        // Port 0 lets the program pick any free port, and --no-admin keeps the admin listener off.
        program.start(QStringLiteral(SANDBOX_PROGRAM),
                      {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--no-admin"),
                       QStringLiteral("--db"), dir.filePath(QStringLiteral("demo.sqlite"))});
        ASSERT_TRUE(program.waitForStarted(10000));
        QString output;
        // Output is gathered until the ready line appears, or until 20 s pass with no output,
        // which then fails the assertion below.
        while (!output.contains(QLatin1String("listening on")) && program.waitForReadyRead(20000)) {
            output += QString::fromUtf8(program.readAllStandardOutput());
        }
        ASSERT_TRUE(output.contains(QLatin1String("listening on http://127.0.0.1:")))
            << output.toStdString();
        ::kill(static_cast<pid_t>(program.processId()), signal);
        // The signal is sent only after the ready line. NormalExit with code 0 means the program
        // handled the signal and exited by itself rather than being ended by it.
        ASSERT_TRUE(program.waitForFinished(20000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
    }
    // The database file is still on disk after both runs.
    EXPECT_TRUE(QFileInfo::exists(dir.filePath(QStringLiteral("demo.sqlite"))));
}

}  // namespace
}  // namespace tarvo::testing
