#include "offline/offline_store.h"

#include "platform/preferences_store.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"
#include "support/wait_for.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QSet>
#include <QTemporaryDir>

#include <thread>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::awaitTask;
using testing::ManualClock;

const QString kShopA = QStringLiteral("https://tienda-a.tarvopos.cl/");
const QString kShopB = QStringLiteral("https://tienda-b.tarvopos.cl/");

Microseconds startTime() {
    return Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 3 / 14)) + 10h + 15min;
}

Product product(std::int64_t id, const QString& name, std::optional<std::int64_t> category = {}) {
    Product p;
    p.id = id;
    p.name = name;
    p.price = 1000.0 * double(id);
    p.barcode = QStringLiteral("780%1").arg(id);
    p.categoryId = category;
    p.stockDisplay = 5;
    return p;
}

PendingOfflineItem pendingSale(const QString& uuid, Microseconds at) {
    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = uuid;
    item.payload = Json{{"client_uuid", toStd(uuid)}, {"total", 1500}};
    item.createdAt = at;
    return item;
}

void saveCatalogue(OfflineStore& store, const QString& account, std::vector<Product> products,
                   std::vector<Product> topSelling = {}) {
    Category drinks;
    drinks.id = 3;
    drinks.name = QStringLiteral("Bebidas");
    SystemSettings settings = SystemSettings::initial();
    settings.quotationsEnabled = true;
    Warehouse warehouse;
    warehouse.id = 7;
    warehouse.isMain = true;
    SalesSummary summary;
    summary.totalSales = 4;
    awaitTask(store.saveSnapshot(account, {drinks}, std::move(products), settings, summary,
                                 std::move(topSelling), VoucherSettings{}, {warehouse}));
}

// The real file (the worker writes through its own connection) and the in-memory store (the
// worker only serialises) must behave the same.
class OfflineStoreTest : public ::testing::TestWithParam<bool> {
protected:
    OfflineStoreTest() : clock(startTime()) {
        if (GetParam()) {
            file =
                std::make_unique<PreferencesStore>(dir.filePath(QStringLiteral("prefs.sqlite3")));
            preferences = file.get();
        } else {
            preferences = &memory;
        }
        store = std::make_unique<OfflineStore>(*preferences, clock);
    }

    QTemporaryDir dir;
    std::unique_ptr<PreferencesStore> file;
    testing::MemoryKeyValueStore memory;
    KeyValueStore* preferences = nullptr;
    ManualClock clock;
    std::unique_ptr<OfflineStore> store;
};

TEST_P(OfflineStoreTest, KeepsTwoAccountsApart) {
    saveCatalogue(*store, kShopA,
                  {product(1, QStringLiteral("Cafe")), product(2, QStringLiteral("Te"))},
                  {product(9, QStringLiteral("Pan"))});
    clock.advance(5h);
    saveCatalogue(*store, kShopB, {product(5, QStringLiteral("Jugo"))});
    awaitTask(store->enqueue(kShopA, pendingSale(QStringLiteral("a-1"), clock.now())));

    const auto a = awaitTask(store->loadSnapshot(kShopA));
    const auto b = awaitTask(store->loadSnapshot(kShopB));
    ASSERT_TRUE(a && b);
    ASSERT_EQ(a->products.size(), 2u);
    EXPECT_EQ(a->products[1], product(2, QStringLiteral("Te")));
    ASSERT_EQ(a->topSelling.size(), 1u);
    EXPECT_EQ(a->topSelling[0].name, QStringLiteral("Pan"));
    EXPECT_TRUE(a->settings.quotationsEnabled);
    EXPECT_EQ(a->summary.totalSales, 4);
    ASSERT_EQ(a->warehouses.size(), 1u);
    EXPECT_EQ(a->warehouses[0].id, 7);
    ASSERT_EQ(b->products.size(), 1u);
    EXPECT_EQ(b->products[0].name, QStringLiteral("Jugo"));

    EXPECT_EQ(awaitTask(store->loadPending(kShopA)).size(), 1u);
    EXPECT_TRUE(awaitTask(store->loadPending(kShopB)).empty());
    EXPECT_EQ(awaitTask(store->lastOnlineAt(kShopA)), startTime());
    EXPECT_EQ(awaitTask(store->lastOnlineAt(kShopB)), startTime() + 5h);
    // Another scheme or path is another account.
    EXPECT_FALSE(awaitTask(store->loadSnapshot(QStringLiteral("http://tienda-a.tarvopos.cl/"))));
    EXPECT_FALSE(awaitTask(store->offlineAllowed(kShopA + QStringLiteral("caja2/"))));
}

TEST_P(OfflineStoreTest, AllowsOfflineWorkForExactly48Hours) {
    EXPECT_FALSE(awaitTask(store->offlineAllowed(kShopA)));  // never loaded
    saveCatalogue(*store, kShopA, {product(1, QStringLiteral("Cafe"))});

    clock.set(startTime() + 48h);
    EXPECT_TRUE(awaitTask(store->offlineAllowed(kShopA)));
    clock.set(startTime() + 48h + 1us);
    EXPECT_FALSE(awaitTask(store->offlineAllowed(kShopA)));
    // A clock set back gives a negative age: still allowed.
    clock.set(startTime() - 2h);
    EXPECT_TRUE(awaitTask(store->offlineAllowed(kShopA)));
}

TEST_P(OfflineStoreTest, KeepsTheQueueInOrder) {
    for (const char* uuid : {"u-1", "u-2", "u-3"}) {
        clock.advance(1min);
        awaitTask(store->enqueue(kShopA, pendingSale(QString::fromLatin1(uuid), clock.now())));
    }
    const auto items = awaitTask(store->loadPending(kShopA));
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].clientUuid, QStringLiteral("u-1"));
    EXPECT_EQ(items[2].clientUuid, QStringLiteral("u-3"));
    EXPECT_EQ(items[2].createdAt, startTime() + 3min);
    EXPECT_EQ(items[1].payload.at("client_uuid"), "u-2");

    awaitTask(store->savePending(kShopA, {items[2]}));
    EXPECT_EQ(awaitTask(store->loadPending(kShopA)).size(), 1u);
}

TEST_P(OfflineStoreTest, UnreadableSnapshotRaises) {
    preferences->setValue(OfflineStore::key(kShopA, QStringLiteral("snapshot")),
                          QStringLiteral("{\"products\": [ {\"id\": 1"));
    EXPECT_THROW(awaitTask(store->loadSnapshot(kShopA)), OfflineStoreError);

    // Valid JSON of another kind reads as nothing stored; a part of the wrong kind raises.
    preferences->setValue(OfflineStore::key(kShopB, QStringLiteral("snapshot")),
                          QStringLiteral("[1, 2]"));
    EXPECT_FALSE(awaitTask(store->loadSnapshot(kShopB)));
    preferences->setValue(OfflineStore::key(kShopB, QStringLiteral("snapshot")),
                          QStringLiteral("{\"products\": {\"id\": 1}}"));
    EXPECT_THROW(awaitTask(store->loadSnapshot(kShopB)), JsonShapeError);
}

// The snapshot and the window belong to the account whatever the spelling of its address, and
// what an earlier version stored under the address exactly as given is still found.
TEST_P(OfflineStoreTest, SnapshotAndWindowFollowTheAccountNotItsSpelling) {
    saveCatalogue(*store, QStringLiteral("HTTPS://Tienda-A.tarvopos.cl:443"),
                  {product(1, QStringLiteral("Cafe"))});
    const auto snapshot = awaitTask(store->loadSnapshot(kShopA));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->products.size(), 1u);
    EXPECT_TRUE(awaitTask(store->offlineAllowed(kShopA)));

    const QString typed = QStringLiteral("https://tienda-b.tarvopos.cl:443/");
    preferences->setValue(OfflineStore::key(typed, QStringLiteral("snapshot")),
                          QStringLiteral("{\"products\": [{\"id\": 5, \"name\": \"Jugo\"}]}"));
    preferences->setValue(OfflineStore::key(typed, QStringLiteral("last_online_at")),
                          isoLocalText(clock.now()));
    const auto earlier = awaitTask(store->loadSnapshot(typed));
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->products.at(0).name, QStringLiteral("Jugo"));
    EXPECT_TRUE(awaitTask(store->offlineAllowed(typed)));

    // The next complete load files it under the normalised address and drops the earlier keys.
    clock.advance(1h);
    saveCatalogue(*store, typed, {product(6, QStringLiteral("Agua"))});
    EXPECT_FALSE(preferences->value(OfflineStore::key(typed, QStringLiteral("snapshot"))));
    EXPECT_FALSE(preferences->value(OfflineStore::key(typed, QStringLiteral("last_online_at"))));
    EXPECT_EQ(awaitTask(store->loadSnapshot(typed))->products.at(0).name, QStringLiteral("Agua"));
    EXPECT_EQ(awaitTask(store->lastOnlineAt(QStringLiteral("https://tienda-b.tarvopos.cl/"))),
              clock.now());
}

// Any successful authenticated reply renews the window; writes come at most once a minute.
TEST_P(OfflineStoreTest, RenewingTheWindowWritesAtMostOnceAMinute) {
    const QString stored = OfflineStore::key(kShopA, QStringLiteral("last_online_at"));
    EXPECT_TRUE(store->renewLastOnline(kShopA));
    EXPECT_EQ(awaitTask(store->lastOnlineAt(kShopA)), startTime());

    clock.advance(59s);
    EXPECT_FALSE(store->renewLastOnline(QStringLiteral("https://TIENDA-A.tarvopos.cl")));
    EXPECT_EQ(preferences->value(stored), isoLocalText(startTime()));
    clock.advance(1s);
    EXPECT_TRUE(store->renewLastOnline(kShopA));
    EXPECT_EQ(awaitTask(store->lastOnlineAt(kShopA)), startTime() + 1min);

    // Two days of ordinary replies keep offline work allowed without a complete load.
    for (int hour = 1; hour <= 50; ++hour) {
        clock.advance(1h);
        store->renewLastOnline(kShopA);
    }
    clock.advance(48h);
    EXPECT_TRUE(awaitTask(store->offlineAllowed(kShopA)));
    clock.advance(1us);
    EXPECT_FALSE(awaitTask(store->offlineAllowed(kShopA)));

    // A clock set back writes at once.
    clock.set(startTime());
    EXPECT_TRUE(store->renewLastOnline(kShopA));
    EXPECT_EQ(awaitTask(store->lastOnlineAt(kShopA)), startTime());
}

INSTANTIATE_TEST_SUITE_P(Stores, OfflineStoreTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "SqliteFile" : "Memory"; });

TEST(OfflineStoreKeyTest, EncodesTheAccountUrlUrlSafe) {
    EXPECT_EQ(OfflineStore::key(QStringLiteral("http://a.cl/"), QStringLiteral("pending")),
              QStringLiteral("tarvopos_restaurante_offline_aHR0cDovL2EuY2wv_pending"));
    // "~~~" encodes to "fn5+" in the standard alphabet.
    EXPECT_EQ(OfflineStore::key(QStringLiteral("http://x/~~~"), QStringLiteral("snapshot")),
              QStringLiteral("tarvopos_restaurante_offline_aHR0cDovL3gvfn5-_snapshot"));
}

TEST(OfflineStoreLifetimeTest, StoreDroppedWhileTheSnapshotIsWrittenFinishesTheWrite) {
    QTemporaryDir dir;
    PreferencesStore preferences(dir.filePath(QStringLiteral("prefs.sqlite3")));
    ManualClock clock(startTime());
    std::vector<Product> many;
    for (int i = 1; i <= 20000; ++i)
        many.push_back(product(i, QStringLiteral("Producto %1").arg(i)));
    auto store = std::make_unique<OfflineStore>(preferences, clock);
    auto task = store->saveSnapshot(kShopA, {}, many, SystemSettings::initial(), {}, {}, {}, {});
    store.reset();
    awaitTask(std::move(task));
    OfflineStore again(preferences, clock);
    const auto snapshot = awaitTask(again.loadSnapshot(kShopA));
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(snapshot->products.size(), 20000u);
    EXPECT_TRUE(awaitTask(again.offlineAllowed(kShopA)));
}

TEST_P(OfflineStoreTest, RemovalKeepsDocumentsQueuedSinceTheQueueWasRead) {
    for (const char* uuid : {"u-1", "u-2", "u-3"})
        store->appendPending(kShopA, pendingSale(QString::fromLatin1(uuid), clock.now()));
    // What a sync sent; then a sale is queued while the server answers.
    const auto sent = store->readPending(kShopA);
    EXPECT_EQ(store->appendPending(kShopA, pendingSale(QStringLiteral("u-4"), clock.now())), 4);

    const auto removal = store->removePending(
        kShopA, {QStringLiteral("u-1"), QStringLiteral("u-3"), QStringLiteral("unknown")});
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(removal.removed, 2);
    EXPECT_EQ(removal.left, 2);
    const auto left = store->readPending(kShopA);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].clientUuid, QStringLiteral("u-2"));
    EXPECT_EQ(left[1].clientUuid, QStringLiteral("u-4"));
    // Another account's queue is untouched.
    EXPECT_TRUE(store->readPending(kShopB).empty());
}

// Two connections to one file (two windows of the app, say) queue at the same time: each change
// reads and writes the queue in one transaction, so neither loses the other's documents.
TEST(OfflineStoreFileTest, ConcurrentWritersLoseNothing) {
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prefs.sqlite3"));
    constexpr int kPerWriter = 40;
    auto writer = [&](const QString& prefix) {
        PreferencesStore preferences(file);
        OfflineStore store(preferences, Clock::system());
        for (int i = 0; i < kPerWriter; ++i)
            store.appendPending(kShopA, pendingSale(prefix + QString::number(i), startTime()));
    };
    {
        // Created once before the threads, so neither races to create the table.
        PreferencesStore(file).setValue(QStringLiteral("created"), QStringLiteral("1"));
    }
    std::thread first(writer, QStringLiteral("a-"));
    std::thread second(writer, QStringLiteral("b-"));
    first.join();
    second.join();

    PreferencesStore preferences(file);
    OfflineStore store(preferences, Clock::system());
    const auto queue = store.readPending(kShopA);
    EXPECT_EQ(queue.size(), 2u * kPerWriter);
    QSet<QString> uuids;
    for (const auto& item : queue) uuids.insert(item.clientUuid);
    EXPECT_EQ(uuids.size(), 2 * kPerWriter);
}

}  // namespace
}  // namespace tarvo
