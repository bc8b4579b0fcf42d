#pragma once

#include "core/date_time.h"

#include <QDateTime>

namespace tarvo {

// The one source of "now". Everything that stamps or compares times asks a Clock, so tests move
// time instead of waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // Current time in UTC with microseconds.
    virtual Microseconds now() const;

    // The same instant as a local QDateTime (milliseconds).
    QDateTime nowLocal() const;

    // Microseconds since the epoch.
    qint64 microsecondsSinceEpoch() const;

    static const Clock& system();
};

}  // namespace tarvo
