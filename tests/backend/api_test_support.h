#pragma once

// Small helpers shared by the backend client tests.

#include "backend/api_exception.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <optional>

namespace tarvo::testing {

// Runs the task and returns the ApiException it raised; fails the test when it raised none.
template <typename T>
std::optional<ApiException> apiFailure(QCoro::Task<T> task) {
    try {
        awaitTask(std::move(task));
    } catch (const ApiException& error) {
        return error;
    }
    ADD_FAILURE() << "expected an ApiException";
    return std::nullopt;
}

}  // namespace tarvo::testing
