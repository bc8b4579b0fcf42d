// Timed scenarios against the sandbox started in-process, as the POS and the demo use it:
//   - listing the whole catalogue page by page (250 per page, by name), 20,000 and 100,000
//     products;
//   - posting a retail sale (median and 95th percentile);
//   - a small request while a 1,000-line sale is recorded, and while 30 logins run.
// Prints one line per figure. Usage: tarvo_sandbox_bench [products...] (default 20000 100000).

#include "sandbox/sandbox_server.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// CPU time of the whole process (server and client threads): the figure that does not depend on
// what else the machine runs.
double cpuMs() {
    // std::clock counts CPU time across all threads of the process.
    return 1000.0 * static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Sorts a copy and takes the element at index p·(n−1), rounded down. For 300 values, p=0.95 picks
// index 284, and p=1.0 picks the maximum. The vector must not be empty.
double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

struct Session {
    tarvo::sandbox::SandboxServer& server;
    std::string token;

    httplib::Headers headers() const {
        return {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    }
};

// Returns the bearer token. It returns an empty string when the request fails, when the status is
// not 200, or when data has no token.
std::string login(int port, const std::string& email, const std::string& password) {
    httplib::Client client("127.0.0.1", port);
    client.set_tcp_nodelay(true);
    const Json body{{"email", email}, {"password", password}, {"device_name", "bench"}};
    const auto reply = client.Post("/api/v1/auth/login", body.dump(), "application/json");
    if (!reply || reply->status != 200) return {};
    return Json::parse(reply->body)["data"].value("token", "");
}

Json saleBody(const std::string& uuid, int lines) {
    Json items = Json::array();
    for (int i = 0; i < lines; ++i) {
        items.push_back(Json{{"product_id", 1 + (i * 7) % 80},
                             {"quantity", 1},
                             {"price", 10000.0},
                             {"discount", 0}});
    }
    return Json{{"client_uuid", uuid},
                {"warehouse_id", 1},
                {"payment_method", "efectivo"},
                {"voucher_type", "comprobante"},
                {"amount_paid", lines * 10000.0},
                {"items", items}};
}

void listCatalogue(int products) {
    QTemporaryDir dir;
    tarvo::sandbox::SandboxOptions options;
    options.databasePath = dir.filePath(QStringLiteral("bench.sqlite")).toStdString();
    options.adminPort = -1;
    // Asks for products − 80 extra products, never fewer than zero.
    options.extraProducts = std::max(0, products - 80);
    tarvo::sandbox::SandboxServer server(options);
    // The figure printed covers server start-up, including seeding the database.
    auto seeded = Clock::now();
    server.start();
    std::printf("seed with %d products: %.0f ms\n", products, msSince(seeded));
    const std::string token = login(server.port(), options.demoEmail, options.demoPassword);

    // Lists the whole catalogue twice on the same server, printing the first listing and the
    // repeat separately.
    for (int round = 0; round < 2; ++round) {
        httplib::Client client("127.0.0.1", server.port());
        // One keep-alive connection is reused across all pages of a round.
        client.set_keep_alive(true);
        const httplib::Headers headers{{"Authorization", "Bearer " + token},
                                       {"Accept-Encoding", "gzip"}};
        const auto start = Clock::now();
        const double cpuStart = cpuMs();
        int listed = 0;
        for (int page = 1;; ++page) {
            const auto reply = client.Get("/api/v1/products?page=" + std::to_string(page) +
                                              "&per_page=250&sort=name&direction=asc",
                                          headers);
            if (!reply || reply->status != 200) {
                std::printf("page %d failed\n", page);
                return;
            }
            const Json json = Json::parse(reply->body);
            listed += static_cast<int>(json["data"].size());
            // Stops on the page that reaches meta.last_page. A failed page prints a message and
            // returns before the round's figure.
            if (page >= json["meta"]["last_page"].get<int>()) break;
        }
        std::printf("list %d products (%s): %.0f ms, cpu %.0f ms\n", listed,
                    round == 0 ? "first listing" : "again", msSince(start), cpuMs() - cpuStart);
    }
}

void salesAndLoad() {
    QTemporaryDir dir;
    tarvo::sandbox::SandboxOptions options;
    options.databasePath = dir.filePath(QStringLiteral("bench.sqlite")).toStdString();
    options.adminPort = -1;
    options.stampDelay = std::chrono::milliseconds(0);
    tarvo::sandbox::SandboxServer server(options);
    server.start();
    const int port = server.port();
    const std::string token = login(port, options.demoEmail, options.demoPassword);
    const httplib::Headers headers{{"Authorization", "Bearer " + token}};

    httplib::Client client("127.0.0.1", port);
    client.set_keep_alive(true);
    // As curl and Qt's HTTP client do: without it a POST's body waits for the ACK of its headers.
    client.set_tcp_nodelay(true);
    std::vector<double> sales;
    const double salesCpu = cpuMs();
    // 300 posts with 1, 2 or 3 lines in turn, each with its own client_uuid of the form bench-<i>.
    for (int i = 0; i < 300; ++i) {
        const auto start = Clock::now();
        const auto reply = client.Post("/api/v1/sales", headers,
                                       saleBody("bench-" + std::to_string(i), 1 + i % 3).dump(),
                                       "application/json");
        sales.push_back(msSince(start));
        // A failed post is reported, but its time still counts in the figures.
        if (!reply || reply->status != 201) std::printf("sale %d failed\n", i);
    }
    std::printf("sale post (1-3 lines, %zu posts): median %.2f ms, p95 %.2f ms, cpu %.2f ms each\n",
                sales.size(), percentile(sales, 0.5), percentile(sales, 0.95),
                (cpuMs() - salesCpu) / static_cast<double>(sales.size()));

    // A baseline of 100 small requests with nothing else running.
    std::vector<double> idle;
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        client.Get("/api/v1/settings", headers);
        idle.push_back(msSince(start));
    }
    std::printf("small request (GET settings), idle: median %.2f ms\n", percentile(idle, 0.5));

    // A small request while something heavy runs: sampled until the heavy work ends.
    const auto underLoad = [&](const char* what, const std::function<void()>& heavy) {
        // The worker writes heavyMs before setting done. The main thread reads heavyMs only after
        // join.
        std::atomic<bool> done{false};
        const auto heavyStart = Clock::now();
        double heavyMs = 0;
        std::thread worker([&] {
            heavy();
            heavyMs = msSince(heavyStart);
            done = true;
        });
        std::vector<double> samples;
        httplib::Client probe("127.0.0.1", port);
        probe.set_keep_alive(true);
        while (!done) {
            const auto start = Clock::now();
            probe.Get("/api/v1/settings", headers);
            // A request that finishes after the heavy work ended is dropped, so only requests made
            // under load count.
            if (!done) samples.push_back(msSince(start));
        }
        worker.join();
        // Keeps percentile from indexing an empty vector when the heavy work ends before the first
        // sample.
        if (samples.empty()) samples.push_back(0);
        std::printf("small request while %s (%.0f ms): %zu samples, median %.2f ms, max %.2f ms\n",
                    what, heavyMs, samples.size(), percentile(samples, 0.5),
                    percentile(samples, 1.0));
    };
    underLoad("a 1000-line sale is posted", [&] {
        httplib::Client heavy("127.0.0.1", port);
        heavy.set_tcp_nodelay(true);
        // A 60-second read timeout leaves room for the 1,000-line sale.
        heavy.set_read_timeout(60, 0);
        heavy.Post("/api/v1/sales", headers, saleBody("bench-large", 1000).dump(),
                   "application/json");
    });
    underLoad("30 logins run", [&] {
        std::vector<std::thread> logins;
        for (int i = 0; i < 30; ++i) {
            logins.emplace_back(
                [&, i] { login(port, options.demoEmail, i % 2 ? options.demoPassword : "wrong"); });
        }
        for (auto& thread : logins) thread.join();
    });
}

}  // namespace

int main(int argc, char** argv) {
    // Product pictures are drawn with Qt; nothing is shown.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    std::vector<int> sizes;
    // Each argument is a product count. An argument that is not a number becomes 0.
    for (int i = 1; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {20000, 100000};
    // Line buffering makes each figure appear as soon as it is printed, even through a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    for (const int size : sizes) listCatalogue(size);
    salesAndLoad();
    return 0;
}
