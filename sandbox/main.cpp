// The `sandbox` program: runs the local account server until SIGINT or SIGTERM.

#include "sandbox/sandbox_server.h"

#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <optional>

namespace {

using tarvo::sandbox::SandboxOptions;
using tarvo::sandbox::SandboxServer;

// An empty variable counts as unset, so a variable set to an empty value still falls back to the
// default.
QString fromEnvironment(const char* name, const QString& fallback) {
    const QString value = qEnvironmentVariable(name);
    return value.isEmpty() ? fallback : value;
}

// Reads the option as an integer within min..max, both inclusive. Text that is not a whole number,
// or is out of range, prints a message naming the option's last name and yields nullopt, which the
// caller turns into exit code 2.
std::optional<int> intOption(const QCommandLineParser& parser, const QCommandLineOption& option,
                             int min, int max) {
    bool ok = false;
    const int value = parser.value(option).toInt(&ok);
    if (!ok || value < min || value > max) {
        std::fprintf(stderr, "sandbox: --%s must be a whole number from %d to %d\n",
                     qPrintable(option.names().constLast()), min, max);
        return std::nullopt;
    }
    return value;
}

}  // namespace

int main(int argc, char** argv) {
    // SIGINT and SIGTERM are blocked in every thread (the server threads inherit the mask) and
    // taken by the main thread with sigwait, which then stops the server cleanly.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Must run before QGuiApplication or the server create any thread. A thread started earlier
    // would keep SIGINT and SIGTERM unblocked and could take them, so the sigwait below would
    // never see them.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The product pictures are drawn with Qt; text needs a GUI application, not a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Product pictures check for this object before drawing names. Its event loop is never run;
    // the main thread only waits in sigwait at the end.
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sandbox"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "TarvoPOS sandbox account server: the REST interface of the account server, backed by "
        "one SQLite file and seeded with a demo cafe-restaurant, for demos and end-to-end "
        "tests. Fault switches can be set here and, while it runs, through the admin endpoint "
        "(loopback only)."));
    parser.addHelpOption();
    const QCommandLineOption host(QStringLiteral("host"),
                                  "Address to listen on (default 127.0.0.1).", "address",
                                  "127.0.0.1");
    const QCommandLineOption port(QStringLiteral("port"),
                                  "API port; 0 picks a free one (default 8787).", "port", "8787");
    // Has no default value, so it is parsed only when given; otherwise the port is derived from
    // the API port below.
    const QCommandLineOption adminPort(
        QStringLiteral("admin-port"),
        "Admin port on 127.0.0.1; 0 picks a free one (default: API port + 1).", "port");
    const QCommandLineOption noAdmin(QStringLiteral("no-admin"), "Do not open the admin endpoint.");
    const QCommandLineOption adminToken(
        QStringLiteral("admin-token"),
        "Require this token (header X-Admin-Token or Authorization: Bearer) on admin requests. "
        "Default: $SANDBOX_ADMIN_TOKEN, else none (loopback only).",
        "token");
    const QCommandLineOption database(QStringLiteral("db"),
                                      "SQLite file (default ./tarvo-sandbox.sqlite).", "file",
                                      QDir::current().filePath("tarvo-sandbox.sqlite"));
    const QCommandLineOption reset(QStringLiteral("reset"),
                                   "Replace every record with the demo seed.");
    const QCommandLineOption stampDelay(
        QStringLiteral("stamp-delay-ms"),
        "Delay before a boleta or factura gets its SII stamp (default 1000).", "ms", "1000");
    const QCommandLineOption demoEmail(QStringLiteral("demo-email"),
                                       "Demo login e-mail (default $SANDBOX_DEMO_EMAIL, else "
                                       "demo@tarvopos.cl).",
                                       "email");
    const QCommandLineOption demoPassword(
        QStringLiteral("demo-password"),
        "Demo login password (default $SANDBOX_DEMO_PASSWORD, else see README).", "password");
    const QCommandLineOption demoName(QStringLiteral("demo-name"), "Name of the demo cashier.",
                                      "name");
    const QCommandLineOption refuse(QStringLiteral("refuse-connections"),
                                    "Fault: start without listening on the API port.");
    const QCommandLineOption latency(QStringLiteral("latency-ms"), "Fault: delay every API reply.",
                                     "ms", "0");
    const QCommandLineOption serverError(QStringLiteral("server-error"),
                                         "Fault: answer 500 to every request.");
    const QCommandLineOption badGateway(QStringLiteral("bad-gateway"),
                                        "Fault: answer an HTML 502 page.");
    const QCommandLineOption malformed(QStringLiteral("malformed-json"),
                                       "Fault: answer 200 with broken JSON.");
    const QCommandLineOption successFalse(QStringLiteral("success-false"),
                                          "Fault: answer 200 with \"success\": false.");
    const QCommandLineOption stampsNever(QStringLiteral("stamps-never"),
                                         "Fault: boletas and facturas never get their stamp.");
    const QCommandLineOption verbose(QStringLiteral("verbose"), "Print one line per API request.");
    const QCommandLineOption extraProducts(
        QStringLiteral("extra-products"),
        "Add N generated products to the demo catalogue when the seed is written (implies a "
        "reseed when the file holds fewer products).",
        "N", "0");
    const QCommandLineOption tokenLifetime(
        QStringLiteral("token-lifetime-minutes"),
        "Session tokens answer 401 after this many minutes (default 1440, one day).", "minutes",
        "1440");
    const QCommandLineOption workers(QStringLiteral("workers"),
                                     "Worker threads of the API port (default 64).", "count", "64");
    const QCommandLineOption secondEmail(
        QStringLiteral("second-account-email"),
        "Also create a second account with its own user, tables, cash register and documents "
        "(default $SANDBOX_SECOND_EMAIL; needs a password too).",
        "email");
    const QCommandLineOption secondPassword(
        QStringLiteral("second-account-password"),
        "Password of the second account's user (default $SANDBOX_SECOND_PASSWORD).", "password");
    const QCommandLineOption secondName(QStringLiteral("second-account-name"),
                                        "Name of the second account (default Segunda cuenta).",
                                        "name", "Segunda cuenta");
    parser.addOptions({host,          port,         adminPort,   noAdmin,        adminToken,
                       database,      reset,        stampDelay,  demoEmail,      demoPassword,
                       demoName,      refuse,       latency,     serverError,    badGateway,
                       malformed,     successFalse, stampsNever, verbose,        extraProducts,
                       tokenLifetime, workers,      secondEmail, secondPassword, secondName});
    // Handles --help and rejects unknown options, ending the process in both cases before any
    // value is read.
    parser.process(app);

    SandboxOptions options;
    options.host = parser.value(host).toStdString();
    // Every numeric option is parsed before the combined check below, so each bad value gets its
    // own message in a single run.
    const auto portValue = intOption(parser, port, 0, 65535);
    const auto delayValue = intOption(parser, stampDelay, 0, 600000);
    const auto latencyValue = intOption(parser, latency, 0, 600000);
    const auto extraValue = intOption(parser, extraProducts, 0, 1'000'000);
    // The upper bound, 525600 minutes, is 365 days.
    const auto lifetimeValue = intOption(parser, tokenLifetime, 1, 525'600);
    const auto workersValue = intOption(parser, workers, 4, 1024);
    if (!portValue || !delayValue || !latencyValue || !extraValue || !lifetimeValue ||
        !workersValue) {
        return 2;
    }
    options.extraProducts = *extraValue;
    options.tokenLifetime = std::chrono::minutes(*lifetimeValue);
    options.workerThreads = *workersValue;
    options.port = *portValue;
    if (parser.isSet(noAdmin)) {
        // -1 means no admin endpoint. The banner prints the admin URL only when the server reports
        // a positive admin port.
        options.adminPort = -1;
    } else if (parser.isSet(adminPort)) {
        const auto value = intOption(parser, adminPort, 0, 65535);
        if (!value) return 2;
        options.adminPort = *value;
    } else {
        // The admin port follows the API port, e.g. 8787 gives 8788. For a free API port (0), or
        // for 65535, which has no successor, 0 lets a free admin port be picked.
        options.adminPort = options.port == 0 || options.port == 65535 ? 0 : options.port + 1;
    }
    // An explicit --admin-token wins even when it is empty. Otherwise SANDBOX_ADMIN_TOKEN is used,
    // and an empty result means no token is required.
    options.adminToken =
        (parser.isSet(adminToken) ? parser.value(adminToken)
                                  : fromEnvironment("SANDBOX_ADMIN_TOKEN", QString()))
            .toStdString();
    options.databasePath = parser.value(database).toStdString();
    options.resetToSeed = parser.isSet(reset);
    options.stampDelay = std::chrono::milliseconds(*delayValue);
    // Order: the flag, then a non-empty SANDBOX_DEMO_EMAIL, then the built-in default. The
    // password below follows the same order.
    options.demoEmail =
        (parser.isSet(demoEmail)
             ? parser.value(demoEmail)
             : fromEnvironment("SANDBOX_DEMO_EMAIL", tarvo::sandbox::kDefaultDemoEmail))
            .toStdString();
    options.demoPassword =
        (parser.isSet(demoPassword)
             ? parser.value(demoPassword)
             : fromEnvironment("SANDBOX_DEMO_PASSWORD", tarvo::sandbox::kDefaultDemoPassword))
            .toStdString();
    // Without the flag, the SandboxOptions default name is kept.
    if (parser.isSet(demoName)) options.demoName = parser.value(demoName).toStdString();
    options.faults.refuseConnections = parser.isSet(refuse);
    options.faults.latencyMs = *latencyValue;
    options.faults.serverError = parser.isSet(serverError);
    options.faults.badGateway = parser.isSet(badGateway);
    options.faults.malformedJson = parser.isSet(malformed);
    options.faults.successFalse = parser.isSet(successFalse);
    options.faults.stampsNeverArrive = parser.isSet(stampsNever);
    options.logRequests = parser.isSet(verbose);
    // Email and password are resolved independently, so one can come from the command line and the
    // other from the environment.
    const QString secondAccountEmail = parser.isSet(secondEmail)
                                           ? parser.value(secondEmail)
                                           : fromEnvironment("SANDBOX_SECOND_EMAIL", QString());
    const QString secondAccountPassword =
        parser.isSet(secondPassword) ? parser.value(secondPassword)
                                     : fromEnvironment("SANDBOX_SECOND_PASSWORD", QString());
    // Either value alone is a usage error (exit 2); if both are missing, no second account is
    // created.
    if (!secondAccountEmail.isEmpty() || !secondAccountPassword.isEmpty()) {
        if (secondAccountEmail.isEmpty() || secondAccountPassword.isEmpty()) {
            std::fprintf(stderr,
                         "sandbox: a second account needs both --second-account-email and "
                         "--second-account-password\n");
            return 2;
        }
        tarvo::sandbox::SandboxAccount account;
        // secondName has a default value, so the name is "Segunda cuenta" unless the flag gives
        // another one.
        account.name = parser.value(secondName).toStdString();
        account.email = secondAccountEmail.toStdString();
        account.password = secondAccountPassword.toStdString();
        options.extraAccounts.push_back(account);
    }

    SandboxServer server(options);
    // Any std::exception from start ends the program with exit code 1, which keeps it apart from
    // the usage errors' 2.
    try {
        server.start();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "sandbox: %s\n", error.what());
        return 1;
    }
    std::printf("TarvoPOS sandbox listening on %s\n", server.baseUrl().c_str());
    std::printf("  demo login: %s (password: see README or --demo-password)\n",
                options.demoEmail.c_str());
    for (const auto& account : options.extraAccounts) {
        std::printf("  second account: %s (%s)\n", account.email.c_str(), account.name.c_str());
    }
    if (server.adminPort() > 0) std::printf("  admin: %sfaults\n", server.adminUrl().c_str());
    std::printf("  database: %s\n", options.databasePath.c_str());
    // stdout may be a pipe and block-buffered. Without this flush the banner could stay unwritten
    // while the main thread sits in sigwait.
    std::fflush(stdout);

    int received = 0;
    // Blocks until SIGINT or SIGTERM arrives. Because both are blocked in every thread, neither
    // one ends the process by its default action.
    sigwait(&stopSignals, &received);
    // The set holds only these two signals, so anything other than SIGINT is SIGTERM.
    std::printf("Stopping (%s)...\n", received == SIGINT ? "SIGINT" : "SIGTERM");
    std::fflush(stdout);
    // Stops the server here, before main returns and the server and application objects are
    // destroyed.
    server.stop();
    return 0;
}
