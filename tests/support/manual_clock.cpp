/*
 * Starts the clock at the given time; only set and advance change it.
 */
#include "support/manual_clock.h"

namespace tarvo::testing {

ManualClock::ManualClock(Microseconds start) : _now(start) {}

}  // namespace tarvo::testing
