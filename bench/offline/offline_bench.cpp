// Queuing one offline sale and counting the queue afterwards, with 10, 1,000 and 10,000
// documents already waiting, into a real preferences file on disk (WAL, synchronous=FULL): the
// time the cashier waits between "Cobrar" and the receipt. Beside it, in the same run and the
// same kind of file, the floor: one plain INSERT of the same document into a table of the same
// size. The queue should stay within 3x of the floor at every size, and neither should grow.
//
//     tarvo_offline_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true

#include "offline/offline_store.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"
#include "platform/sqlite_database.h"
#include "platform/sqlite_statement.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using namespace tarvo;

const QString kAccount = QStringLiteral("https://almacen-rojas.tarvopos.cl/");

// A comprobante of three lines as the counter builds it (about 700 bytes of JSON).
PendingOfflineItem sale(int number) {
    const std::string uuid = "3f6c1d2e-7a4b-4c8d-9e0f-" + std::to_string(100000000000 + number);
    Json items = Json::array();
    for (int line = 1; line <= 3; ++line) {
        items.push_back({{"product_id", 1000 + line},
                         {"quantity", line == 2 ? 0.75 : 1.0},
                         {"price", 1990.0 * line},
                         {"discount", 0.0},
                         {"name", "Producto de prueba " + std::to_string(line)}});
    }
    PendingOfflineItem item;
    item.type = QStringLiteral("sale");
    item.clientUuid = QString::fromStdString(uuid);
    item.payload = {{"client_uuid", uuid},           {"warehouse_id", 4},
                    {"payment_method", "efectivo"},  {"voucher_type", "comprobante"},
                    {"amount_paid", 10000.0},        {"change", 1045.0},
                    {"notes", "Venta sin conexion"}, {"items", items}};
    item.createdAt = Clock::system().now();
    return item;
}

// On the disk of the working folder, not a memory file system: the fsync is part of the cost.
QString benchFolderTemplate() {
    return QDir::current().filePath(QStringLiteral("offline-bench-XXXXXX"));
}

// The queue: the new document in, then the count the counter shows.
void BM_EnqueueAndCount(benchmark::State& state) {
    const int queued = int(state.range(0));
    QTemporaryDir dir(benchFolderTemplate());
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.sqlite3")));
    OfflineStore store(preferences, Clock::system());
    std::vector<PendingOfflineItem> waiting;
    for (int i = 0; i < queued; ++i) waiting.push_back(sale(i));
    store.writePending(kAccount, waiting);

    int next = queued;
    int count = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const PendingOfflineItem item = sale(next++);
        state.ResumeTiming();
        store.appendPending(kAccount, item);
        count = store.pendingCount(kAccount);
        benchmark::DoNotOptimize(count);
        state.PauseTiming();
        store.removePending(kAccount, {item.clientUuid});  // the same size for every round
        state.ResumeTiming();
    }
    if (count != queued + 1) state.SkipWithError("the queue was not counted right");
}
BENCHMARK(BM_EnqueueAndCount)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The floor: one INSERT of the same JSON text into a plain table, on a connection opened the
// same way (the preferences store's file: WAL, synchronous=FULL).
void BM_PlainInsert(benchmark::State& state) {
    const int queued = int(state.range(0));
    QTemporaryDir dir(benchFolderTemplate());
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.sqlite3")));
    const std::shared_ptr<sqlite::Database> db = preferences.tables();
    db->execute("CREATE TABLE plain (id INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    {
        sqlite::Transaction transaction(*db);
        sqlite::Statement insert(db->handle(), "INSERT INTO plain (body) VALUES (?1)");
        for (int i = 0; i < queued; ++i) {
            insert.reset();
            insert.bind(1, sale(i).toJson().dump());
            insert.run();
        }
        transaction.commit();
    }

    int next = queued;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string body = sale(next++).toJson().dump();
        state.ResumeTiming();
        sqlite::Statement insert(db->handle(), "INSERT INTO plain (body) VALUES (?1)");
        insert.bind(1, body);
        insert.run();
        state.PauseTiming();
        db->execute("DELETE FROM plain WHERE id = (SELECT max(id) FROM plain)");
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PlainInsert)
    ->Arg(10)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
