/*
 * Reads the system clock cut to microseconds. nowLocal() and microsecondsSinceEpoch() both go
 * through the virtual now(), so an override moves all three.
 */
#include "platform/clock.h"

namespace tarvo {

Microseconds Clock::now() const {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

QDateTime Clock::nowLocal() const {
    const qint64 micros = microsecondsSinceEpoch();
    // Integer division drops the sub-millisecond digits: 1,700,000,000,123,456 µs becomes
    // 1,700,000,000,123 ms.
    return QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::LocalTime);
}

qint64 Clock::microsecondsSinceEpoch() const {
    return now().time_since_epoch().count();
}

const Clock& Clock::system() {
    static const Clock clock;
    return clock;
}

}  // namespace tarvo
