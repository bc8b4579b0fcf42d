#pragma once

#include "platform/clock.h"
#include "platform/key_value_store.h"

namespace tarvo {

// The process-wide platform services the root hands down to the working screens: the per-user
// preferences store (session, offline snapshot and queue, chosen printer) and the clock.
struct AppServices {
    KeyValueStore& preferences;
    const Clock& clock;
};

}  // namespace tarvo
