/*
 * Checks the ISO date-time helpers. Text with a zone offset keeps the clock time it names and
 * converts to the matching UTC instant. Text without a zone is read as local time, and malformed
 * text yields no value. Formatting always writes milliseconds, and writes microseconds as well
 * when the sub-millisecond part is non-zero.
 */
#include "core/date_time.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

TEST(ParseIsoDateTimeTest, ZonedValuesKeepTheirClockTimeOthersAreLocal) {
    const auto utc = parseIsoDateTime("2024-05-01T13:45:00Z");
    ASSERT_TRUE(utc);
    EXPECT_EQ(utc->timeSpec(), Qt::UTC);
    EXPECT_EQ(utc->time(), QTime(13, 45));

    const struct {
        const char* text;
        // The zone offset east of UTC in seconds, so −04:00 is −14400.
        int offsetSeconds;
    } zoned[] = {{"2024-05-01T13:45:00-04:00", -4 * 3600},
                 {"2024-05-01T13:45:00+0530", 5 * 3600 + 30 * 60},
                 {"2024-05-01 13:45:00 +02", 2 * 3600}};
    // Three offset spellings are covered: with a colon, without one, and hours only after a space
    // instead of "T".
    for (const auto& c : zoned) {
        const auto value = parseIsoDateTime(c.text);
        ASSERT_TRUE(value) << c.text;
        EXPECT_EQ(value->date(), QDate(2024, 5, 1)) << c.text;
        EXPECT_EQ(value->time(), QTime(13, 45)) << c.text;
        // The same instant as the text says.
        EXPECT_EQ(value->toUTC(),
                  QDateTime(QDate(2024, 5, 1), QTime(13, 45), Qt::UTC).addSecs(-c.offsetSeconds))
            << c.text;
    }
    // Both texts name the same instant, so their microsecond values match.
    EXPECT_EQ(*parseIsoMicroseconds("2024-05-01T13:45:00-04:00"),
              *parseIsoMicroseconds("2024-05-01T17:45:00Z"));

    const auto local = parseIsoDateTime("2024-05-01 13:45:07.5");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->timeSpec(), Qt::LocalTime);
    // The fraction .5 becomes 500 ms.
    EXPECT_EQ(local->time(), QTime(13, 45, 7, 500));

    EXPECT_EQ(parseIsoDateTime("2024-05-01")->date(), QDate(2024, 5, 1));
    // An empty string, a word, month 13, hour 25 and a day-first date with slashes all yield no
    // value.
    for (const char* bad : {"", "ayer", "2024-13-01", "2024-05-01T25:00", "01/05/2024"})
        EXPECT_FALSE(parseIsoDateTime(bad).has_value()) << bad;
}

TEST(IsoLocalTextTest, WritesMillisecondsAndMicrosecondsWhenNotZero) {
    // Each text should format back exactly as written. The 1969 value lies before the epoch, and
    // its 999001 µs still round-trips.
    for (const char* text :
         {"2024-05-01T13:45:07.123456", "2024-05-01T13:45:07.120", "1969-12-31T23:59:59.999001"}) {
        const auto instant = parseIsoMicroseconds(text);
        ASSERT_TRUE(instant) << text;
        EXPECT_EQ(isoLocalText(*instant), text);
    }
    // Missing seconds are written as ":00", with milliseconds always present.
    EXPECT_EQ(isoLocalText(*parseIsoMicroseconds("2024-05-01T13:45")), "2024-05-01T13:45:00.000");
}

}  // namespace
}  // namespace tarvo
