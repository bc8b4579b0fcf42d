#include "platform/process_runner.h"

#include "support/wait_for.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <chrono>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

TEST(QProcessRunnerTest, ReturnsExitCodeAndBothStreams) {
    QProcessRunner runner;
    const ProcessResult result = testing::awaitTask(runner.run(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"), QStringLiteral("printf 'uno dos'; printf 'fallo' >&2; exit 3")},
        10s));
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.standardOutput, QStringLiteral("uno dos"));
    EXPECT_EQ(result.standardError, QStringLiteral("fallo"));

    // Arguments travel as they are: no shell reads them on the way.
    const ProcessResult echoed =
        testing::awaitTask(runner.run(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("printf '%s' \"$0\""),
                                       QStringLiteral("a \"b\" $(c)")},
                                      10s));
    EXPECT_EQ(echoed.exitCode, 0);
    EXPECT_EQ(echoed.standardOutput, QStringLiteral("a \"b\" $(c)"));
}

// The bytes come back as the program wrote them, beside their text in the console's code page
// (UTF-8 here), so a byte that is not UTF-8 is never lost on the way.
TEST(QProcessRunnerTest, KeepsTheRawBytesOfBothStreams) {
    QProcessRunner runner;
    const ProcessResult result = testing::awaitTask(
        runner.run(QStringLiteral("/bin/sh"),
                   {QStringLiteral("-c"),
                    QStringLiteral("printf 'Cocina \\245u\\244oa'; printf '\\303\\261' >&2")},
                   10s));
    EXPECT_EQ(result.standardOutputBytes, QByteArray("Cocina \xa5u\xa4oa"));
    EXPECT_EQ(result.standardErrorBytes, QByteArray("\xc3\xb1"));
    EXPECT_EQ(consoleCodePage(), 65001u);
    EXPECT_EQ(result.standardError, QStringLiteral("ñ"));
    EXPECT_EQ(decodeConsoleText(result.standardOutputBytes, 850), QStringLiteral("Cocina Ñuñoa"));
}

TEST(QProcessRunnerTest, StartFailureAndTimeOutRaise) {
    QProcessRunner runner;
    EXPECT_THROW(
        testing::awaitTask(runner.run(QStringLiteral("/nonexistent/tarvo-program"), {}, 5s)),
        ProcessError);

    const auto started = std::chrono::steady_clock::now();
    try {
        testing::awaitTask(runner.run(QStringLiteral("/bin/sh"),
                                      {QStringLiteral("-c"), QStringLiteral("sleep 30")}, 300ms));
        FAIL() << "expected a time-out";
    } catch (const ProcessTimeoutError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("no termino en 0.3 segundos")));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);  // killed, not waited for
}

}  // namespace
}  // namespace tarvo
