/*
 * Tests the records kept for offline work. A PendingOfflineItem must survive a write and read with
 * its timestamp intact to the microsecond, fall back to defaults or the clock, and reject a
 * payload that is not an object. OfflineSyncResult must gather the client UUIDs the server
 * confirmed, whether the reply is one object, a list or nested lists.
 */
#include "backend/offline_records.h"

#include "core/date_time.h"
#include "support/manual_clock.h"

#include <gtest/gtest.h>

namespace tarvo {
namespace {

Json parsed(const char* text) {
    return Json::parse(text);
}

TEST(PendingOfflineItemTest, RoundTripsWithMicroseconds) {
    // Returns an optional, which is empty when the text cannot be read.
    const auto createdAt = parseIsoMicroseconds("2024-05-01T13:45:07.123456");
    ASSERT_TRUE(createdAt.has_value());
    const PendingOfflineItem item{
        "sale", "1a2b3c4d-0000-4000-8000-000000000000",
        parsed(R"({"client_uuid":"1a2b3c4d-0000-4000-8000-000000000000","items":[]})"), *createdAt};
    const Json written = item.toJson();
    // created_at is written with all six fraction digits, so the microseconds are not lost.
    EXPECT_EQ(written.dump(),
              R"({"type":"sale","client_uuid":"1a2b3c4d-0000-4000-8000-000000000000",)"
              R"("payload":{"client_uuid":"1a2b3c4d-0000-4000-8000-000000000000","items":[]},)"
              R"("created_at":"2024-05-01T13:45:07.123456"})");
    const PendingOfflineItem read = PendingOfflineItem::fromJson(written);
    EXPECT_TRUE(read.isSale());
    EXPECT_FALSE(read.isQuotation());
    EXPECT_EQ(read.createdAt, item.createdAt);
    EXPECT_EQ(read.payload, item.payload);
}

TEST(PendingOfflineItemTest, DefaultsAndShapeErrors) {
    const testing::ManualClock clock(
        Microseconds(std::chrono::microseconds(1'714'571'107'000'001)));
    // "pronto" is not a date, so createdAt falls back to clock.now(). Missing type and client_uuid
    // become empty texts, and a missing payload becomes an empty object.
    const PendingOfflineItem item =
        PendingOfflineItem::fromJson(parsed(R"({"created_at":"pronto"})"), clock);
    EXPECT_EQ(item.type, "");
    EXPECT_EQ(item.clientUuid, "");
    EXPECT_EQ(item.payload, Json::object());
    EXPECT_EQ(item.createdAt, clock.now());
    // A payload that is a list is a shape error.
    EXPECT_THROW(PendingOfflineItem::fromJson(parsed(R"({"payload":[]})")), JsonShapeError);
}

TEST(OfflineSyncResultTest, CollectsConfirmedUuidsThroughLists) {
    // A UUID counts when it is non-empty and the entry has created true or 1, idempotent "1",
    // status "synced" in any case, or success as a real boolean true. "d" (success as text), "f"
    // (created false) and entries with no UUID are skipped. Objects found under a nested object,
    // such as "h" and "i", are not collected.
    const OfflineSyncResult result = OfflineSyncResult::fromJson(parsed(R"({
        "sales":[{"client_uuid":"a","created":true},{"client_uuid":"b","idempotent":"1"},
                 {"client_uuid":"c","status":"SYNCED"},{"client_uuid":"d","success":"true"},
                 {"client_uuid":"e","success":true},{"client_uuid":"","created":true},
                 {"created":true},{"client_uuid":"f","created":false}],
        "quotations":[[{"client_uuid":"g","created":1}]],
        "nested":{"client_uuid":"h","created":true},
        "summary":{"items":[{"client_uuid":"i","created":true}]},
        "client_uuid":"top","status":"synced"})"));
    EXPECT_EQ(result.syncedClientUuids, (QSet<QString>{"a", "b", "c", "e", "g", "top"}));

    // Duplicate confirmations collapse into one entry, and a top-level list is walked like the
    // inner ones.
    EXPECT_EQ(
        OfflineSyncResult::fromJson(
            parsed(R"([{"client_uuid":"a","created":true},{"client_uuid":"a","idempotent":true}])"))
            .syncedClientUuids.size(),
        1);
    // A reply that is only a text yields no UUIDs, and reading it does not throw.
    EXPECT_TRUE(OfflineSyncResult::fromJson(parsed(R"("ok")")).syncedClientUuids.isEmpty());
}

}  // namespace
}  // namespace tarvo
