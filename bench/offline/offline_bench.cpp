// Queuing one offline sale when 1,000 documents already wait, into a real preferences file on
// disk (WAL, synchronous=FULL): the time the cashier waits between "Cobrar" and the receipt.

#include "offline/offline_store.h"
#include "platform/clock.h"
#include "platform/preferences_store.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QTemporaryDir>

namespace {

using namespace tarvo;

const QString kAccount = QStringLiteral("https://almacen-rojas.tarvopos.cl/");
constexpr int kAlreadyQueued = 1000;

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

void BM_EnqueueWithThousandQueued(benchmark::State& state) {
    QTemporaryDir dir(QDir::current().filePath(QStringLiteral("offline-bench-XXXXXX")));
    PreferencesStore preferences(dir.filePath(QStringLiteral("preferences.sqlite3")));
    OfflineStore store(preferences, Clock::system());
    std::vector<PendingOfflineItem> queued;
    for (int i = 0; i < kAlreadyQueued; ++i) queued.push_back(sale(i));
    int next = kAlreadyQueued;
    for (auto _ : state) {
        state.PauseTiming();
        store.writePending(kAccount, queued);
        const PendingOfflineItem item = sale(next++);
        state.ResumeTiming();
        store.appendPending(kAccount, item);
    }
    state.counters["queue_KB"] =
        double(preferences.value(OfflineStore::key(kAccount, QStringLiteral("pending")))->size()) /
        1024.0;
}
BENCHMARK(BM_EnqueueWithThousandQueued)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
