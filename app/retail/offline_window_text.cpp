#include "retail/offline_window_text.h"

namespace tarvo {

using namespace std::chrono;

QString offlineWindowText(std::optional<microseconds> left) {
    if (!left) return QString();
    // Exactly 48 hours after the load offline work is still allowed; only past it is it closed.
    if (*left < microseconds::zero()) return QStringLiteral("cerrado");
    // Whole hours and minutes, rounded down: the header never promises more time than is left.
    if (*left >= hours(1))
        return QStringLiteral("cierra en %1 h").arg(duration_cast<hours>(*left).count());
    if (*left < minutes(1)) return QStringLiteral("cierra en menos de 1 min");
    return QStringLiteral("cierra en %1 min").arg(duration_cast<minutes>(*left).count());
}

bool offlineWindowWarns(std::optional<microseconds> left) {
    return left && *left < kOfflineWindowWarning;
}

QString pendingDocumentsText(int count) {
    return count == 1 ? QStringLiteral("1 pendiente") : QStringLiteral("%1 pendientes").arg(count);
}

QString pendingAgeText(std::optional<microseconds> age) {
    if (!age) return QString();
    // A clock set back gives a negative age: the document is as new as can be.
    if (*age < minutes(1)) return QStringLiteral("hace menos de 1 min");
    if (*age < hours(1))
        return QStringLiteral("hace %1 min").arg(duration_cast<minutes>(*age).count());
    return QStringLiteral("hace %1 h").arg(duration_cast<hours>(*age).count());
}

QString pendingQueueText(int count, std::optional<microseconds> oldestAge) {
    const QString age = pendingAgeText(oldestAge);
    return age.isEmpty()
               ? pendingDocumentsText(count)
               : pendingDocumentsText(count) + QStringLiteral(" (") + age + QStringLiteral(")");
}

QString offlineSummaryText(int pendingCount, std::optional<microseconds> left,
                           std::optional<microseconds> oldestAge) {
    QString text = QStringLiteral("Offline: ") + pendingQueueText(pendingCount, oldestAge);
    const QString window = offlineWindowText(left);
    if (!window.isEmpty()) text += QStringLiteral(", ") + window;
    return text;
}

}  // namespace tarvo
