/*
 * Runs queued print jobs one after another from a core shared by the chain and the running drain.
 * enqueue appends a job and starts drain only when none is running. drain keeps taking the front
 * job until the queue is empty. Because drain holds its own reference to the core, queued jobs
 * still run after the chain is destroyed.
 */
#include "printing/print_chain.h"

#include "printing/printing_log.h"

#include <deque>
#include <exception>

namespace tarvo {

struct PrintChain::Core {
    std::deque<Job> jobs;
    bool running = false;
};

QCoro::Task<> PrintChain::drain(std::shared_ptr<Core> core) {
    while (!core->jobs.empty()) {
        // The job is moved out and popped before it is awaited, so jobs enqueued while it runs
        // land behind it.
        Job job = std::move(core->jobs.front());
        core->jobs.pop_front();
        try {
            co_await job();
        } catch (const std::exception& error) {
            qCWarning(printingLog) << "print job failed:" << error.what();
        } catch (...) {
            qCWarning(printingLog) << "print job failed";
        }
    }
    core->running = false;
}

PrintChain::PrintChain() : _core(std::make_shared<Core>()) {}

PrintChain::~PrintChain() {
    if (!_core->jobs.empty())
        qCInfo(printingLog) << _core->jobs.size() << "print jobs still queued run to their end";
}

void PrintChain::enqueue(Job job) {
    _core->jobs.push_back(std::move(job));
    if (_core->running) return;
    _core->running = true;
    drain(_core);
}

int PrintChain::pending() const {
    // The running job has already left the queue, so it adds one: two queued while one prints
    // gives 3.
    return static_cast<int>(_core->jobs.size()) + (_core->running ? 1 : 0);
}

}  // namespace tarvo
