#pragma once

// ISO-8601 date-times as the server and the offline store write them.

#include <QDateTime>
#include <QString>

#include <chrono>
#include <optional>

namespace tarvo {

// An instant in UTC with microseconds: what the clock gives and the offline store writes.
using Microseconds = std::chrono::sys_time<std::chrono::microseconds>;

// Reads "2024-05-01", "2024-05-01T13:45", "2024-05-01 13:45:07.123456", with an optional "Z" or
// "+02:00" designator. A value with a designator keeps its clock time and its offset (Qt::UTC for
// "Z" or +00:00, Qt::OffsetFromUTC otherwise); one without is a local clock time (Qt::LocalTime).
// None for unreadable text.
std::optional<QDateTime> parseIsoDateTime(const QString& text);

// The same, keeping microseconds.
std::optional<Microseconds> parseIsoMicroseconds(const QString& text);

// Local date-time without zone designator, with milliseconds and, when not zero, microseconds:
// "2024-05-01T13:45:07.123" or "2024-05-01T13:45:07.123456".
QString isoLocalText(Microseconds instant);

}  // namespace tarvo
