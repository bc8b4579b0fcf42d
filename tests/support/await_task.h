#pragma once

// Runs a task to completion in a nested event loop, like QCoro::waitFor, but passes its
// exception on to the test. (QCoro 0.8's waitFor never returns when the task throws after its
// first suspension.)

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <utility>

namespace tarvo::testing {

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    std::exception_ptr error;
    std::optional<T> value;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            value.emplace(co_await task);
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper());
    if (error) std::rethrow_exception(error);
    return std::move(*value);
}

inline void awaitTask(QCoro::Task<> task) {
    std::exception_ptr error;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await task;
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper());
    if (error) std::rethrow_exception(error);
}

}  // namespace tarvo::testing
