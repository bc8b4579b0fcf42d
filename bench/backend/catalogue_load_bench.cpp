// The whole catalogue over loopback: from the first request to the vector holding every product,
// as the retail screen's full load and the tables screen do it. The account server runs in a
// child process (cpp-httplib serving generated pages), so the CPU figure is the client's alone.
//
//     tarvo_catalogue_load_bench --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
//
// Arguments of each case: products, added latency per request in milliseconds.
#include "backend/tarvo_api.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using tarvo::Json;

constexpr int kPerPage = 250;

Json product(int id) {
    Json item = Json::object();
    item["id"] = id;
    item["name"] = "Producto de prueba numero " + std::to_string(id) + " con descripcion larga";
    item["barcode"] = "78012345" + std::to_string(10000 + id);
    item["sku"] = "SKU-" + std::to_string(id);
    item["price"] = std::to_string(990 + (id % 500) * 10);
    item["tax_rate"] = 19;
    item["is_weighted"] = id % 10 == 0;
    item["weight_step_grams"] = 50;
    item["image_url"] = "https://cdn.example.cl/products/" + std::to_string(id) + "/imagen.png";
    item["category_id"] = id % 8;
    item["category"] = {{"id", id % 8},
                        {"name", "Categoria " + std::to_string(id % 8)},
                        {"color", "#D71920"},
                        {"slug", "categoria-" + std::to_string(id % 8)}};
    item["stock_display"] = 12.5;
    item["unit"] = "unidad";
    item["created_at"] = "2024-05-01T13:45:07.000000Z";
    item["updated_at"] = "2024-05-02T10:00:00.000000Z";
    item["status"] = "active";
    return item;
}

// The pages of a catalogue of `total` products, as a paginating server sends them.
std::vector<std::string> cataloguePages(int total) {
    const int lastPage = (total + kPerPage - 1) / kPerPage;
    std::vector<std::string> pages;
    for (int page = 1; page <= lastPage; ++page) {
        Json data = Json::array();
        for (int id = (page - 1) * kPerPage + 1; id <= std::min(total, page * kPerPage); ++id) {
            data.push_back(product(id));
        }
        Json reply = Json::object();
        reply["data"] = std::move(data);
        reply["meta"] = {{"current_page", page},
                         {"last_page", lastPage},
                         {"per_page", kPerPage},
                         {"total", total}};
        pages.push_back(reply.dump());
    }
    return pages;
}

// Serves "/<products>/<latency>/api/v1/products?page=N" from pre-built pages, so every case of
// the benchmark talks to the same server with its own account URL.
[[noreturn]] void serve(int portPipe) {
    std::map<int, std::vector<std::string>> catalogues;
    for (const int total : {20000, 100000}) catalogues[total] = cataloguePages(total);
    httplib::Server server;
    server.set_tcp_nodelay(true);
    server.Get(R"(/(\d+)/(\d+)/api/v1/products)",
               [&](const httplib::Request& request, httplib::Response& response) {
                   const auto& pages = catalogues.at(std::stoi(request.matches[1]));
                   const int latency = std::stoi(request.matches[2]);
                   const int page = std::stoi(request.get_param_value("page"));
                   if (latency > 0) std::this_thread::sleep_for(std::chrono::milliseconds(latency));
                   if (page < 1 || page > static_cast<int>(pages.size())) {
                       response.status = 404;
                       return;
                   }
                   // With a charset the HTTP library leaves the body uncompressed: its brotli at
                   // the default quality costs the server about 200 ms per page, which would be
                   // measured as the client's wait.
                   response.set_content(pages[static_cast<std::size_t>(page - 1)],
                                        "application/json; charset=utf-8");
               });
    const int port = server.bind_to_any_port("127.0.0.1");
    if (::write(portPipe, &port, sizeof port) != sizeof port) ::_exit(1);
    server.listen_after_bind();
    ::_exit(0);
}

int serverPort = 0;

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

QCoro::Task<> loadInto(tarvo::TarvoApi api, std::size_t* count, bool* done, QEventLoop* loop) {
    try {
        const auto products = co_await api.fetchAllProducts(19.0);
        *count = products.size();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "catalogue load failed: %s\n", error.what());
    }
    *done = true;
    loop->quit();
}

void loadWholeCatalogue(benchmark::State& state) {
    const auto total = static_cast<std::size_t>(state.range(0));
    const QString url = QStringLiteral("http://127.0.0.1:%1/%2/%3/")
                            .arg(serverPort)
                            .arg(state.range(0))
                            .arg(state.range(1));
    double cpu = 0;
    for (auto _ : state) {
        const double before = cpuSeconds();
        // A new client each time, as each screen builds its own: no warm connections.
        const tarvo::TarvoApi api(url, QStringLiteral("token"));
        std::size_t count = 0;
        QEventLoop loop;
        bool done = false;
        auto task = loadInto(api, &count, &done, &loop);
        if (!done) loop.exec();
        cpu += cpuSeconds() - before;
        if (count != total) state.SkipWithError("incomplete catalogue");
    }
    state.counters["client_cpu_ms"] =
        benchmark::Counter(cpu * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(loadWholeCatalogue)
    ->Args({20000, 0})
    ->Args({20000, 50})
    ->Args({100000, 0})
    ->ArgNames({"products", "latency_ms"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    int portPipe[2];
    if (::pipe(portPipe) != 0) return 1;
    const pid_t server = ::fork();
    if (server == 0) serve(portPipe[1]);
    if (::read(portPipe[0], &serverPort, sizeof serverPort) != sizeof serverPort) return 1;

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(server, SIGTERM);
    ::waitpid(server, nullptr, 0);
    return 0;
}
