#pragma once

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace tarvo {

// A till's print jobs, run one at a time in the order they were queued. A job that fails never
// holds up the next, and queuing never waits: the cashier goes on selling while earlier
// documents print.
//
// Jobs report their own failures (a notice on the screen while it is shown, else a log line);
// whatever escapes a job is logged and dropped. Destroying the chain (the session ends) drops
// nothing: the queued jobs still run to their end, so every job owns what it needs (the server
// client with its token, the printer) and guards what it touches of a screen after its waits.
class PrintChain {
public:
    using Job = std::function<QCoro::Task<>()>;

    PrintChain();
    ~PrintChain();
    PrintChain(const PrintChain&) = delete;
    PrintChain& operator=(const PrintChain&) = delete;

    void enqueue(Job job);

    // Jobs queued or running.
    int pending() const;

private:
    struct Core;
    // Keeps the core alive while it drains the queue, so the chain's owner may go at any time.
    static QCoro::Task<> drain(std::shared_ptr<Core> core);

    std::shared_ptr<Core> _core;
};

}  // namespace tarvo
