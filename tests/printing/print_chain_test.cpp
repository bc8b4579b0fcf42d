#include "printing/print_chain.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tarvo {
namespace {

using namespace std::chrono_literals;

// Runs the event loop until the condition holds or the time is up.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 2000ms) {
    const QDeadlineTimer deadline(limit);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

// A job that waits a while, notes its start and end, and may fail.
PrintChain::Job job(std::shared_ptr<QStringList> log, QString name, std::chrono::milliseconds wait,
                    bool fails = false) {
    return [=]() -> QCoro::Task<> {
        log->append(name + QStringLiteral(" start"));
        QTimer timer;
        timer.start(wait);
        co_await timer;
        log->append(name + QStringLiteral(" end"));
        if (fails) throw std::runtime_error("printer offline");
    };
}

TEST(PrintChainTest, RunsJobsOneAtATimeInOrderPastAFailure) {
    auto log = std::make_shared<QStringList>();
    PrintChain chain;
    chain.enqueue(job(log, QStringLiteral("first"), 30ms, true));
    chain.enqueue(job(log, QStringLiteral("second"), 1ms));
    EXPECT_EQ(*log, QStringList{QStringLiteral("first start")});  // queuing never waits
    EXPECT_EQ(chain.pending(), 2);

    ASSERT_TRUE(runUntil([&] { return chain.pending() == 0; }));
    chain.enqueue(job(log, QStringLiteral("third"), 1ms));
    ASSERT_TRUE(runUntil([&] { return chain.pending() == 0; }));
    EXPECT_EQ(*log, (QStringList{"first start", "first end", "second start", "second end",
                                 "third start", "third end"}));
}

// A session that ends (the chain's owner goes) while a receipt waits behind another: both print.
TEST(PrintChainTest, JobsQueuedBeforeTheChainGoesStillRunInOrder) {
    auto log = std::make_shared<QStringList>();
    auto chain = std::make_unique<PrintChain>();
    chain->enqueue(job(log, QStringLiteral("running"), 20ms));
    chain->enqueue(job(log, QStringLiteral("queued"), 1ms, true));
    chain->enqueue(job(log, QStringLiteral("last"), 1ms));
    chain.reset();
    ASSERT_TRUE(runUntil([&] { return log->size() >= 6; }));
    EXPECT_EQ(*log, (QStringList{"running start", "running end", "queued start", "queued end",
                                 "last start", "last end"}));
}

}  // namespace
}  // namespace tarvo
