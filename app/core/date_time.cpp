/*
 * Reads and writes ISO-8601 date-times. parseIso matches the trimmed text against one pattern,
 * validates the date and the clock fields, and splits the fraction into whole milliseconds
 * (QTime's limit) plus extra microseconds. toDateTime picks local, UTC or fixed-offset time from
 * the zone part. The two public parsers share that path; the microsecond one adds the extra
 * microseconds back onto the instant. isoLocalText goes the other way, splitting microseconds into
 * milliseconds for QDateTime plus a three-digit tail.
 */
#include "core/date_time.h"

#include <QRegularExpression>

namespace tarvo {

namespace {

// The result of one successful match, before it becomes a QDateTime.
struct ParsedIso {
    QDate date;
    QTime time;           // whole milliseconds
    int extraMicros = 0;  // microseconds beyond the milliseconds
    bool hasZone = false;
    int offsetSeconds = 0;  // east of UTC
};

std::optional<ParsedIso> parseIso(const QString& raw) {
    // Accepts a signed four to six digit year, dashes and colons that may be left out, "T" or a
    // space before the time, "." or "," before the fraction, and blanks before the zone.
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?\\d{4,6})-?(\\d{2})-?(\\d{2})"
                       "(?:[T ](\\d{2})(?::?(\\d{2})(?::?(\\d{2})(?:[.,](\\d+))?)?)?)?"
                       "\\s*(?:([zZ])|([+-])(\\d{2})(?::?(\\d{2}))?)?$"));
    const auto match = pattern.match(raw.trimmed());
    if (!match.hasMatch()) return std::nullopt;

    ParsedIso parsed;
    parsed.date =
        QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    if (!parsed.date.isValid()) return std::nullopt;

    const int hour = match.captured(4).toInt();
    const int minute = match.captured(5).toInt();
    const int second = match.captured(6).toInt();
    // The fraction is padded or cut to six digits: ".5" gives "500000", which is 500 ms with 0
    // extra, and ".1234567" gives 123456. Without a fraction it is "000000".
    const QString fraction = (match.captured(7) + QStringLiteral("000000")).left(6);
    const int micros = fraction.toInt();
    // Missing hour, minute or second captures read as 0, so a date alone is midnight.
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
    parsed.time = QTime(hour, minute, second, micros / 1000);
    parsed.extraMicros = micros % 1000;

    if (!match.captured(8).isEmpty()) {
        parsed.hasZone = true;
    } else if (!match.captured(9).isEmpty()) {
        parsed.hasZone = true;
        const int sign = match.captured(9) == QLatin1String("-") ? -1 : 1;
        // "-03:30" gives -(3 * 3600 + 30 * 60) = -12600 seconds; "+02" without minutes gives 7200.
        parsed.offsetSeconds =
            sign * (match.captured(10).toInt() * 3600 + match.captured(11).toInt() * 60);
    }
    return parsed;
}

// A zoned value keeps the clock time it was written with (and its offset), so readers that show
// the time "as sent" need no conversion; toLocalTime() still gives the same instant.
QDateTime toDateTime(const ParsedIso& parsed) {
    if (!parsed.hasZone) return QDateTime(parsed.date, parsed.time, Qt::LocalTime);
    if (parsed.offsetSeconds == 0) return QDateTime(parsed.date, parsed.time, Qt::UTC);
    return QDateTime(parsed.date, parsed.time, Qt::OffsetFromUTC, parsed.offsetSeconds);
}

}  // namespace

std::optional<QDateTime> parseIsoDateTime(const QString& text) {
    const auto parsed = parseIso(text);
    if (!parsed) return std::nullopt;
    const QDateTime value = toDateTime(*parsed);
    if (!value.isValid()) return std::nullopt;
    return value;
}

std::optional<Microseconds> parseIsoMicroseconds(const QString& text) {
    const auto parsed = parseIso(text);
    if (!parsed) return std::nullopt;
    const QDateTime value = toDateTime(*parsed);
    if (!value.isValid()) return std::nullopt;
    // The millisecond instant is scaled up and the sub-millisecond part added: ".123456" gives
    // ...123 ms * 1000 + 456.
    const qint64 micros = value.toMSecsSinceEpoch() * 1000 + parsed->extraMicros;
    return Microseconds(std::chrono::microseconds(micros));
}

QString isoLocalText(Microseconds instant) {
    const qint64 micros = instant.time_since_epoch().count();
    // Floor division keeps instants before 1970 on the right millisecond.
    qint64 millis = micros / 1000;
    qint64 extra = micros % 1000;
    // For -1500 microseconds, truncation gives millis -1 and extra -500; the correction yields
    // millis -2 and extra 500.
    if (extra < 0) {
        extra += 1000;
        millis -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The tail is zero-padded to three digits, so an extra of 7 makes ".123007".
    if (extra != 0) text += QStringLiteral("%1").arg(extra, 3, 10, QLatin1Char('0'));
    return text;
}

}  // namespace tarvo
