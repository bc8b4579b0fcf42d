#pragma once

// awaitTask: runs a coroutine to completion in a nested event loop, for tests.
//
// QCoro 0.8's own QCoro::waitFor never returns when the awaited task raises (its event loop is
// never quit) and needs a default-constructible result. This one hands back the result or
// rethrows the task's exception, so EXPECT_THROW and failure checks work on coroutines.

#include <qcoro/qcorotask.h>
#include <QEventLoop>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace tarvo::testing {

namespace detail {

template <typename T>
struct WaitState {
    QEventLoop loop;
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
};

template <typename T>
QCoro::Task<> runToEnd(QCoro::Task<T> task, WaitState<T>* state) {
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->result = true;
        } else {
            state->result.emplace(co_await std::move(task));
        }
    } catch (...) {
        state->error = std::current_exception();
    }
    state->done = true;
    state->loop.quit();
}

}  // namespace detail

template <typename T>
T awaitTask(QCoro::Task<T> task) {
    detail::WaitState<T> state;
    auto runner = detail::runToEnd(std::move(task), &state);
    if (!state.done) state.loop.exec();
    if (state.error) std::rethrow_exception(state.error);
    if constexpr (!std::is_void_v<T>) return std::move(*state.result);
}

}  // namespace tarvo::testing
