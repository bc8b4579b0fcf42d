#pragma once

// What the counter's header says about offline work: how many documents wait and how long the
// 48-hour window after the last complete load stays open.

#include <QString>

#include <chrono>
#include <optional>

namespace tarvo {

// Below this much time left the header shows the window in the warning colour.
inline constexpr std::chrono::hours kOfflineWindowWarning{4};

// "cierra en 41 h", "cierra en 25 min", "cierra en menos de 1 min", "cerrado" (whole hours and
// minutes, rounded down); empty when the time left is unknown.
QString offlineWindowText(std::optional<std::chrono::microseconds> left);
// True below four hours left, and once the window has closed.
bool offlineWindowWarns(std::optional<std::chrono::microseconds> left);
// "1 pendiente", "3 pendientes".
QString pendingDocumentsText(int count);
// "hace 2 h", "hace 25 min", "hace menos de 1 min" (rounded down); empty when unknown.
QString pendingAgeText(std::optional<std::chrono::microseconds> age);
// "3 pendientes (hace 2 h)": the count and the oldest document's age when known.
QString pendingQueueText(int count, std::optional<std::chrono::microseconds> oldestAge);
// "Offline: 3 pendientes (hace 2 h), cierra en 41 h" (without the parts that are unknown).
QString offlineSummaryText(int pendingCount, std::optional<std::chrono::microseconds> left,
                           std::optional<std::chrono::microseconds> oldestAge = std::nullopt);

}  // namespace tarvo
