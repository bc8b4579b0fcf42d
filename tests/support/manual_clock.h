#pragma once

#include "platform/clock.h"

namespace tarvo::testing {

// A clock that stands still until the test moves it.
class ManualClock : public Clock {
public:
    explicit ManualClock(Microseconds start);
    Microseconds now() const override { return _now; }
    void set(Microseconds value) { _now = value; }
    void advance(std::chrono::microseconds delta) { _now += delta; }

private:
    Microseconds _now;
};

}  // namespace tarvo::testing
