// The queue as rows: queues stored by earlier versions moved in whole, documents that follow the
// account rather than the spelling of its address, the refused list, and storage failures that
// say what they are.

#include "offline/offline_store.h"

#include "platform/preferences_store.h"
#include "platform/sqlite_database.h"
#include "support/manual_clock.h"
#include "support/memory_key_value_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <sqlite3.h>

namespace tarvo {
namespace {

using namespace std::chrono_literals;
using testing::ManualClock;

const QString kShop = QStringLiteral("https://almacen-rojas.tarvopos.cl/");

Microseconds startTime() {
    return Microseconds(std::chrono::sys_days(std::chrono::year(2026) / 6 / 2)) + 11h;
}

PendingOfflineItem document(const QString& type, const QString& uuid, Microseconds at,
                            double price = 1990) {
    PendingOfflineItem item;
    item.type = type;
    item.clientUuid = uuid;
    item.payload = Json{
        {"client_uuid", toStd(uuid)},
        {"items",
         Json::array({{{"product_id", 7}, {"quantity", 2}, {"price", price}, {"discount", 0}}})}};
    item.createdAt = at;
    return item;
}

PendingOfflineItem sale(const QString& uuid, Microseconds at) {
    return document(QStringLiteral("sale"), uuid, at);
}

std::vector<QString> uuidsOf(const std::vector<PendingOfflineItem>& items) {
    std::vector<QString> uuids;
    for (const auto& item : items) uuids.push_back(item.clientUuid);
    return uuids;
}

void runSql(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// A real preferences file; each test opens stores over it as the app would.
class OfflineQueueFileTest : public ::testing::Test {
protected:
    QString file() const { return dir.filePath(QStringLiteral("preferences.sqlite3")); }

    QTemporaryDir dir;
    ManualClock clock{startTime()};
};

TEST(NormalizedAccountUrlTest, KeepsSchemeHostPortAndPath) {
    const std::vector<std::pair<QString, QString>> cases = {
        {QStringLiteral("https://tienda.cl/"), QStringLiteral("https://tienda.cl/")},
        {QStringLiteral("HTTPS://Tienda.CL"), QStringLiteral("https://tienda.cl/")},
        {QStringLiteral(" https://tienda.cl:443/ "), QStringLiteral("https://tienda.cl/")},
        {QStringLiteral("http://tienda.cl:80/caja"), QStringLiteral("http://tienda.cl/caja/")},
        {QStringLiteral("http://tienda.cl:443/"), QStringLiteral("http://tienda.cl:443/")},
        {QStringLiteral("http://127.0.0.1:18790"), QStringLiteral("http://127.0.0.1:18790/")},
        {QStringLiteral("https://ana:secreto@tienda.cl/?x=1#y"),
         QStringLiteral("https://tienda.cl/")},
        {QStringLiteral("no es una url"), QStringLiteral("no es una url")},
    };
    for (const auto& [typed, normalized] : cases)
        EXPECT_EQ(normalizedAccountUrl(typed), normalized) << typed.toStdString();
}

// What today's version leaves in a preferences file: one JSON list per account URL as typed.
TEST_F(OfflineQueueFileTest, MigratesTheStoredListsOnceLosingNoDocument) {
    const QString typedA = QStringLiteral("https://Almacen-Rojas.tarvopos.cl:443/");
    const QString typedB = QStringLiteral("http://127.0.0.1:18790/");
    {
        PreferencesStore today(file());
        Json listA = Json::array();
        listA.push_back(sale(QStringLiteral("a-1"), startTime() - 3h).toJson());
        listA.push_back(7);  // not a document: never read by any version
        listA.push_back(
            document(QStringLiteral("quotation"), QStringLiteral("a-2"), startTime() - 2h)
                .toJson());
        Json withoutOuterUuid = sale(QStringLiteral("a-3"), startTime() - 1h).toJson();
        withoutOuterUuid.erase("client_uuid");  // the body still carries it
        listA.push_back(withoutOuterUuid);
        listA.push_back(sale(QStringLiteral("a-1"), startTime()).toJson());  // the same document
        today.setValue(OfflineStore::key(typedA, QStringLiteral("pending")),
                       QString::fromStdString(listA.dump()));
        today.setValue(
            OfflineStore::key(typedB, QStringLiteral("pending")),
            QString::fromStdString(
                Json::array({sale(QStringLiteral("b-1"), startTime()).toJson()}).dump()));
        today.setValue(OfflineStore::key(kShop, QStringLiteral("last_online_at")),
                       isoLocalText(startTime()));
    }

    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        PreferencesStore preferences(file());
        OfflineStore store(preferences, clock);
        const auto queue = store.readPending(kShop);
        EXPECT_EQ(uuidsOf(queue),
                  (std::vector<QString>{QStringLiteral("a-1"), QStringLiteral("a-2"),
                                        QStringLiteral("a-3")}));
        ASSERT_EQ(queue.size(), 3u);
        EXPECT_EQ(queue[0].createdAt, startTime() - 3h);
        EXPECT_TRUE(queue[1].isQuotation());
        EXPECT_EQ(queue[2].payload.at("items").at(0).at("price"), 1990);
        EXPECT_EQ(store.pendingCount(kShop), 3);
        EXPECT_EQ(uuidsOf(store.readPending(typedB)), std::vector<QString>{QStringLiteral("b-1")});
        // The lists are gone, every other key stays.
        EXPECT_TRUE(preferences.keysStartingWith(OfflineStore::key(typedA, QString())).empty());
        EXPECT_FALSE(preferences.value(OfflineStore::key(typedB, QStringLiteral("pending"))));
        EXPECT_TRUE(store.isOfflineAllowed(kShop));
    }
}

TEST_F(OfflineQueueFileTest, MigratesEveryStoredFormOfTheList) {
    struct Case {
        const char* stored;
        int pending;
        int refused;
    };
    const std::vector<Case> cases = {
        {"", 0, 0},
        {" [ \n ] \n", 0, 0},
        {"{\"a\": 1}", 0, 0},  // valid JSON of another kind: always read as an empty queue
        {"[1, {\"type\":\"sale\",\"client_uuid\":\"old\",\"payload\":{}}, \"x\"]", 1, 0},
        // Not JSON: kept whole in the refused list instead of blocking the queue for good.
        {"[{\"type\":\"sale\",\"client_uuid\":\"cut", 0, 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const QString account = QStringLiteral("https://caja-%1.tarvopos.cl/").arg(index++);
        {
            PreferencesStore today(file());
            today.setValue(OfflineStore::key(account, QStringLiteral("pending")),
                           QString::fromUtf8(c.stored));
        }
        PreferencesStore preferences(file());
        OfflineStore store(preferences, clock);
        const QueueCounts counts = store.queue().counts(account);
        EXPECT_EQ(counts.pending, c.pending);
        EXPECT_EQ(counts.refused, c.refused);
        EXPECT_FALSE(preferences.value(OfflineStore::key(account, QStringLiteral("pending"))));
        if (c.refused > 0) {
            const auto refused = store.queue().refused(account);
            ASSERT_EQ(refused.size(), 1u);
            EXPECT_EQ(refused[0].reason,
                      QStringLiteral("La cola guardada por una version anterior no se pudo leer; "
                                     "se conserva sin enviar."));
        }
        // A new document goes after whatever was moved in.
        EXPECT_EQ(store.appendPending(account, sale(QStringLiteral("new"), clock.now())),
                  c.pending + 1);
    }
}

// The move of a stored list and the removal of its key are one transaction: a failure half way
// leaves the list where it was, and the next start moves it whole.
TEST_F(OfflineQueueFileTest, MigrationThatFailsHalfWayLeavesTheListWhole) {
    {
        PreferencesStore preferences(file());
        OfflineStore(preferences, clock).pendingCount(kShop);  // the tables exist from here
        runSql(preferences.tables()->handle(),
               "CREATE TRIGGER refuse_second BEFORE INSERT ON offline_documents"
               " WHEN new.client_uuid = 'u-2' BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END");
        Json list = Json::array();
        for (const char* uuid : {"u-1", "u-2", "u-3"})
            list.push_back(sale(QString::fromLatin1(uuid), startTime()).toJson());
        preferences.setValue(OfflineStore::key(kShop, QStringLiteral("pending")),
                             QString::fromStdString(list.dump()));
    }
    {
        PreferencesStore preferences(file());
        OfflineStore store(preferences, clock);
        EXPECT_THROW(store.readPending(kShop), LocalStorageError);
        EXPECT_TRUE(preferences.value(OfflineStore::key(kShop, QStringLiteral("pending"))));
        runSql(preferences.tables()->handle(), "DROP TRIGGER refuse_second");
    }
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    EXPECT_EQ(store.readPending(kShop).size(), 3u);
    EXPECT_FALSE(preferences.value(OfflineStore::key(kShop, QStringLiteral("pending"))));
}

// The in-memory preferences of the screen tests keep their queue in a database of their own,
// which a fresh store object replaces.
TEST(OfflineQueueMemoryTest, QueueLivesAndDiesWithTheMemoryStore) {
    testing::MemoryKeyValueStore preferences;
    ManualClock clock(startTime());
    preferences.setValue(
        OfflineStore::key(kShop, QStringLiteral("pending")),
        QString::fromStdString(
            Json::array({sale(QStringLiteral("m-1"), startTime()).toJson()}).dump()));
    OfflineStore first(preferences, clock);
    EXPECT_EQ(first.appendPending(kShop, sale(QStringLiteral("m-2"), startTime())), 2);
    OfflineStore second(preferences, clock);
    EXPECT_EQ(uuidsOf(second.readPending(kShop)),
              (std::vector<QString>{QStringLiteral("m-1"), QStringLiteral("m-2")}));

    preferences = testing::MemoryKeyValueStore();
    EXPECT_TRUE(first.readPending(kShop).empty());
    EXPECT_EQ(second.pendingCount(kShop), 0);
}

TEST_F(OfflineQueueFileTest, TwoSpellingsOfOneAddressShareTheQueue) {
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    const std::vector<QString> spellings = {
        QStringLiteral("https://almacen-rojas.tarvopos.cl/"),
        QStringLiteral("HTTPS://Almacen-Rojas.Tarvopos.CL"),
        QStringLiteral("https://almacen-rojas.tarvopos.cl:443/"),
    };
    int index = 0;
    for (const QString& spelling : spellings)
        store.appendPending(spelling, sale(QStringLiteral("s-%1").arg(index++), clock.now()));
    for (const QString& spelling : spellings) {
        EXPECT_EQ(store.pendingCount(spelling), 3) << spelling.toStdString();
        EXPECT_EQ(store.readPending(spelling).size(), 3u);
    }
    // The same client UUID under another spelling is the same document.
    EXPECT_EQ(store.appendPending(spellings[1], sale(QStringLiteral("s-0"), clock.now())), 3);
    EXPECT_EQ(store.removePending(spellings[2], {QStringLiteral("s-1")}).left, 2);
    // Another scheme or path is another account.
    EXPECT_EQ(store.pendingCount(QStringLiteral("http://almacen-rojas.tarvopos.cl/")), 0);
    EXPECT_EQ(store.pendingCount(QStringLiteral("https://almacen-rojas.tarvopos.cl/caja2/")), 0);
}

TEST_F(OfflineQueueFileTest, OtherAddressesOfTheAccountAreListedAndMoved) {
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    OfflineQueue& queue = store.queue();
    const QString byIp = QStringLiteral("http://127.0.0.1:18790/");
    const QString byName = QStringLiteral("http://localhost:18790/");
    const QString email = QStringLiteral("camila@almacen.cl");

    store.appendPending(byIp, sale(QStringLiteral("ip-1"), clock.now()), email);
    clock.advance(1min);
    store.appendPending(byName, sale(QStringLiteral("name-1"), clock.now()), email);
    clock.advance(1min);
    store.appendPending(byIp, sale(QStringLiteral("ip-2"), clock.now()), email);
    store.appendPending(byIp, sale(QStringLiteral("name-1"), clock.now()));  // held by both
    queue.refuse(byIp, {{QStringLiteral("ip-2"), QStringLiteral("Precio invalido.")}});

    const auto elsewhere = queue.queuedElsewhere(byName);
    ASSERT_EQ(elsewhere.size(), 1u);
    EXPECT_EQ(elsewhere[0].accountUrl, byIp);
    EXPECT_EQ(elsewhere[0].counts.pending, 2);
    EXPECT_EQ(elsewhere[0].counts.refused, 1);
    EXPECT_EQ(elsewhere[0].userEmails, QStringList{email});

    EXPECT_EQ(queue.moveToAccount(byIp, byName), 2);
    EXPECT_TRUE(queue.queuedElsewhere(byName).empty());
    EXPECT_EQ(store.pendingCount(byIp), 0);
    EXPECT_EQ(uuidsOf(store.readPending(byName)),
              (std::vector<QString>{QStringLiteral("ip-1"), QStringLiteral("name-1")}));
    ASSERT_EQ(queue.refused(byName).size(), 1u);
    EXPECT_EQ(queue.refused(byName)[0].reason, QStringLiteral("Precio invalido."));
}

TEST_F(OfflineQueueFileTest, RefusedDocumentsAreKeptRetriedOrSetAside) {
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    OfflineQueue& queue = store.queue();
    for (const char* uuid : {"r-1", "r-2", "r-3"}) {
        clock.advance(1min);
        store.appendPending(kShop, sale(QString::fromLatin1(uuid), clock.now()));
    }
    clock.advance(5min);
    const Microseconds refusedAt = clock.now();
    EXPECT_EQ(queue.refuse(kShop, {{QStringLiteral("r-1"), QStringLiteral("Sin stock.")},
                                   {QStringLiteral("r-3"), QStringLiteral("Precio 0.")},
                                   {QStringLiteral("unknown"), QStringLiteral("x")}}),
              2);
    EXPECT_EQ(uuidsOf(store.readPending(kShop)), std::vector<QString>{QStringLiteral("r-2")});
    EXPECT_EQ(uuidsOf(queue.readForSending(kShop).items),
              std::vector<QString>{QStringLiteral("r-2")});

    auto refused = queue.refused(kShop);
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].item.clientUuid, QStringLiteral("r-1"));
    EXPECT_EQ(refused[0].item.createdAt, startTime() + 1min);
    EXPECT_EQ(refused[0].reason, QStringLiteral("Sin stock."));
    EXPECT_EQ(refused[0].refusedAt, refusedAt);
    EXPECT_EQ(refused[0].total, 3980);
    EXPECT_FALSE(refused[0].isSetAside());

    EXPECT_FALSE(queue.setAside(kShop, refused[1].id, QStringLiteral("   ")));
    EXPECT_TRUE(queue.setAside(kShop, refused[1].id, QStringLiteral("Anulada con el cliente")));
    EXPECT_FALSE(queue.setAside(QStringLiteral("https://otra.tarvopos.cl/"), refused[0].id,
                                QStringLiteral("otra cuenta")));
    const QueueCounts counts = queue.counts(kShop);
    EXPECT_EQ(counts.pending, 1);
    EXPECT_EQ(counts.refused, 1);
    EXPECT_EQ(counts.setAside, 1);
    refused = queue.refused(kShop);
    ASSERT_EQ(refused.size(), 2u);  // set aside, still listed
    EXPECT_EQ(refused[1].setAsideReason, QStringLiteral("Anulada con el cliente"));
    EXPECT_EQ(refused[1].setAsideAt, refusedAt);

    // Back into the queue at its place; an id that is no refused document changes nothing.
    EXPECT_TRUE(queue.retry(kShop, refused[0].id));
    EXPECT_FALSE(queue.retry(kShop, refused[0].id));
    EXPECT_EQ(uuidsOf(store.readPending(kShop)),
              (std::vector<QString>{QStringLiteral("r-1"), QStringLiteral("r-2")}));
    EXPECT_EQ(queue.counts(kShop).refused, 0);
    EXPECT_EQ(queue.counts(kShop).setAside, 1);

    // A confirmed document leaves whatever its state.
    EXPECT_EQ(store.removePending(kShop, {QStringLiteral("r-3")}).removed, 1);
    EXPECT_EQ(queue.counts(kShop).setAside, 0);
}

TEST_F(OfflineQueueFileTest, DocumentsThatCannotBeSentLeaveTheSendingWithAReason) {
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    store.appendPending(kShop, sale(QStringLiteral("ok-1"), clock.now()));
    store.appendPending(kShop,
                        document(QStringLiteral("devolucion"), QStringLiteral("d-1"), clock.now()));
    store.appendPending(kShop, sale(QString(), clock.now()));
    runSql(preferences.tables()->handle(),
           "INSERT INTO offline_documents (account, client_uuid, type, payload, created_at)"
           " VALUES ('https://almacen-rojas.tarvopos.cl/', 'bad-1', 'sale', '{\"cut', 0)");

    EXPECT_EQ(store.pendingCount(kShop), 4);
    EXPECT_EQ(store.readPending(kShop).size(), 3u);  // the damaged body is logged and left out
    const auto sendable = store.queue().readForSending(kShop);
    EXPECT_EQ(uuidsOf(sendable.items), std::vector<QString>{QStringLiteral("ok-1")});
    EXPECT_EQ(sendable.refused, 3);
    std::vector<QString> reasons;
    for (const auto& refused : store.queue().refused(kShop)) reasons.push_back(refused.reason);
    EXPECT_EQ(
        reasons,
        (std::vector<QString>{
            QStringLiteral("Tipo de documento desconocido: no se puede enviar al servidor."),
            QStringLiteral("El documento no tiene identificador: no se puede enviar al servidor."),
            QStringLiteral("El documento guardado esta danado: no se puede enviar al servidor."),
        }));
}

TEST_F(OfflineQueueFileTest, AFullDiskIsReportedAsSuch) {
    PreferencesStore preferences(file());
    OfflineStore store(preferences, clock);
    store.appendPending(kShop, sale(QStringLiteral("before"), clock.now()));
    // The file may not grow by another page, as on a full disk.
    sqlite3* db = preferences.tables()->handle();
    runSql(db, "PRAGMA max_page_count = 1");
    PendingOfflineItem large = sale(QStringLiteral("large"), clock.now());
    large.payload["notes"] = std::string(64 * 1024, 'x');
    try {
        store.appendPending(kShop, large);
        FAIL() << "queued on a full disk";
    } catch (const LocalStorageError& error) {
        EXPECT_EQ(error.cause(), LocalStorageError::Cause::diskFull);
        EXPECT_EQ(error.message(),
                  QStringLiteral("No hay espacio en el disco para guardar los datos de TarvoPOS."));
    }
    EXPECT_EQ(uuidsOf(store.readPending(kShop)), std::vector<QString>{QStringLiteral("before")});
}

TEST(LocalStorageErrorTest, ToldApartBySqliteCode) {
    using Cause = LocalStorageError::Cause;
    const std::vector<std::pair<int, Cause>> cases = {
        {SQLITE_FULL, Cause::diskFull},      {SQLITE_BUSY, Cause::busy},
        {SQLITE_BUSY_SNAPSHOT, Cause::busy}, {SQLITE_LOCKED, Cause::busy},
        {SQLITE_IOERR_WRITE, Cause::other},  {SQLITE_CORRUPT, Cause::other},
    };
    for (const auto& [code, cause] : cases) {
        const LocalStorageError error = LocalStorageError::fromSqlite(
            code, QStringLiteral("No se pudo guardar"), QStringLiteral("detalle"));
        EXPECT_EQ(error.cause(), cause) << code;
        EXPECT_FALSE(error.message().contains(u"conexion")) << code;
    }
    EXPECT_EQ(
        LocalStorageError::fromSqlite(SQLITE_BUSY, QString(), QString()).message(),
        QStringLiteral(
            "Otro programa tiene ocupado el archivo de datos de TarvoPOS. Intenta nuevamente."));
    EXPECT_EQ(LocalStorageError::fromSqlite(SQLITE_CORRUPT, QStringLiteral("No se pudo guardar"),
                                            QStringLiteral("malformed"))
                  .message(),
              QStringLiteral("No se pudo guardar (malformed)"));
}

}  // namespace
}  // namespace tarvo
