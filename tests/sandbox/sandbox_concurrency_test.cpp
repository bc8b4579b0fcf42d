// Slow requests do not hold up the others: requests are held at a named stage inside the
// server and a small request started after them must complete while they are still held. The
// order is checked, never the time.

#include "sandbox_fixture.h"

#include "sandbox/database.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <QThread>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace tarvo::testing {
namespace {

using namespace std::chrono_literals;

// Holds every request that reaches its stage, once armed, until it is opened.
class Gate {
public:
    explicit Gate(std::string stage) : _stage(std::move(stage)) {}

    void reach(std::string_view stage) {
        if (stage != _stage || !_armed) return;
        std::unique_lock lock(_mutex);
        ++_arrived;
        _changed.notify_all();
        _changed.wait(lock, [this] { return _open; });
    }
    void arm() { _armed = true; }
    bool waitForArrivals(int count) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, 30s, [&] { return _arrived >= count; });
    }
    void open() {
        std::lock_guard lock(_mutex);
        _open = true;
        _changed.notify_all();
    }

private:
    std::string _stage;
    std::atomic<bool> _armed{false};
    std::mutex _mutex;
    std::condition_variable _changed;
    int _arrived = 0;
    bool _open = false;
};

class SandboxConcurrencyTest : public SandboxFixture {
protected:
    void holdAt(const std::string& stage) {
        gate = std::make_shared<Gate>(stage);
        options.checkpoint = [gate = gate](std::string_view reached) { gate->reach(reached); };
    }

    void TearDown() override {
        if (gate) gate->open();  // never leave a worker held, whatever failed
        for (auto& thread : threads) thread.join();
        SandboxFixture::TearDown();
    }

    // A client connection that has sent nothing yet.
    int connectRaw() {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (sock >= 0 &&
            ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(sock);
            return -1;
        }
        return sock;
    }

    // Whether the server has ended the connection (end of stream or reset); whatever it sent
    // before is read and dropped.
    static bool endedByServer(int sock) {
        char buffer[512];
        for (;;) {
            const ssize_t got = ::recv(sock, buffer, sizeof buffer, MSG_DONTWAIT);
            if (got > 0) continue;
            return got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
    }

    std::shared_ptr<Gate> gate;
    std::vector<std::thread> threads;
};

TEST_F(SandboxConcurrencyTest, ASmallRequestOvertakesALargeSaleBeingRecorded) {
    holdAt("sale.recording");
    start();
    gate->arm();

    Json large = saleBody("large-sale", "comprobante", 3, 1, 2300);
    large["items"] = Json::array();
    for (int i = 0; i < 1000; ++i) {
        large["items"].push_back(
            Json{{"product_id", 1 + i % 80}, {"quantity", 1}, {"price", 10000.0}, {"discount", 0}});
    }
    large["amount_paid"] = 1000 * 10000.0;
    std::atomic<bool> largeDone{false};
    Reply largeReply;
    threads.emplace_back([&] {
        largeReply = post("api/v1/sales", large);
        largeDone = true;
    });
    ASSERT_TRUE(gate->waitForArrivals(1));

    // The sale holds the write transaction; reads go on, and see the shop as it was.
    const Reply summary = get("api/v1/sales/today-summary");
    const Reply page = get("api/v1/products?per_page=250");
    EXPECT_FALSE(largeDone.load()) << "the small requests finished first";
    EXPECT_EQ(summary.status, 200);
    EXPECT_EQ(summary.data()["total_sales"], 0);
    EXPECT_EQ(page.data().size(), 80u);

    gate->open();
    threads.back().join();
    threads.pop_back();
    EXPECT_EQ(largeReply.status, 201) << largeReply.body.substr(0, 200);
    EXPECT_EQ(get("api/v1/sales/today-summary").data()["total_sales"], 1);
}

TEST_F(SandboxConcurrencyTest, RequestsGoOnWhileThirtyLoginsHashTheirPasswords) {
    holdAt("login.hashing");
    start();
    gate->arm();

    constexpr int kLogins = 30;
    std::atomic<int> loggedIn{0};
    std::atomic<int> finished{0};
    for (int i = 0; i < kLogins; ++i) {
        // Half of them with a wrong password: a failed login costs the same hashing.
        const std::string password = i % 2 == 0 ? options.demoPassword : "wrong";
        threads.emplace_back([&, password] {
            if (!login(options.demoEmail, password).empty()) ++loggedIn;
            ++finished;
        });
    }
    ASSERT_TRUE(gate->waitForArrivals(kLogins));

    const Reply settings = get("api/v1/settings");
    const Reply sale = post("api/v1/sales", saleBody("during-logins", "comprobante", 3, 1, 2300));
    const Reply ping = get("api/v1/ping", false);
    EXPECT_EQ(finished.load(), 0) << "the other requests finished first";
    EXPECT_EQ(settings.status, 200);
    EXPECT_EQ(sale.status, 201) << "a write does not wait for a password hash";
    EXPECT_EQ(ping.status, 200);

    gate->open();
    for (auto& thread : threads) thread.join();
    threads.clear();
    EXPECT_EQ(loggedIn.load(), kLogins / 2);
}

TEST_F(SandboxConcurrencyTest, HalfOpenConnectionsTimeOutWithoutStarvingTheWorkers) {
    options.ioTimeout = 4s;
    start();

    // Forty clients that start a request and never finish it.
    std::vector<int> stalled;
    for (int i = 0; i < 40; ++i) {
        const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(sock, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(server->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const std::string partial = "GET /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        ASSERT_EQ(::send(sock, partial.data(), partial.size(), 0),
                  static_cast<ssize_t>(partial.size()));
        stalled.push_back(sock);
    }

    const Reply settings = get("api/v1/settings");
    EXPECT_EQ(settings.status, 200);
    int stillOpen = 0;
    for (const int sock : stalled) {
        char byte = 0;
        if (::recv(sock, &byte, 1, MSG_DONTWAIT) < 0 && errno == EAGAIN) ++stillOpen;
    }
    EXPECT_EQ(stillOpen, 40) << "the request was served while every stalled client held on";

    // The server then gives up on each of them.
    for (const int sock : stalled) {
        timeval wait{20, 0};
        ::setsockopt(sock, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
        char buffer[512];
        ssize_t got = 0;
        while ((got = ::recv(sock, buffer, sizeof buffer, 0)) > 0) {
        }
        EXPECT_EQ(got, 0) << "closed by the server";
        ::close(sock);
    }
}

TEST_F(SandboxConcurrencyTest, ClientsTricklingOneByteEveryThreeSecondsDoNotStarveTheOthers) {
    options.requestDeadline = 8s;
    options.slowRequestAfter = 1s;
    start();

    // A hundred clients, more than the 64 workers, each sending its request one byte every
    // three seconds: every byte in time for the per-read time-out, the request never complete.
    const std::string request =
        "GET /api/v1/settings HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(200, 'a') +
        "\r\n\r\n";
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        const int sock = connectRaw();
        ASSERT_GE(sock, 0);
        slow.push_back(sock);
    }
    // Stopped and joined however the test ends, before the sockets and the request go.
    std::jthread attack([&](std::stop_token stop) {
        for (std::size_t at = 0; !stop.stop_requested() && at < request.size(); ++at) {
            for (const int sock : slow) ::send(sock, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            for (int tick = 0; tick < 30 && !stop.stop_requested(); ++tick) QThread::msleep(100);
        }
    });
    QThread::msleep(300);  // the first byte is in: the workers are taken

    for (int i = 0; i < 3; ++i) {
        const Reply settings = get("api/v1/settings");
        EXPECT_EQ(settings.status, 200) << "an ordinary request is answered during the attack";
    }
    EXPECT_EQ(post("api/v1/sales", saleBody("during-attack", "comprobante", 3, 1, 2300)).status,
              201);
    int holding = 0;
    for (const int sock : slow) holding += endedByServer(sock) ? 0 : 1;
    EXPECT_GT(holding, 0) << "the attack was still on";

    // The slow requests still held end at their deadline, though their bytes keep coming.
    int ended = 0;
    for (int wait = 0; wait < 600 && ended < 100; ++wait) {
        QThread::msleep(100);
        ended = 0;
        for (const int sock : slow) ended += endedByServer(sock) ? 1 : 0;
    }
    EXPECT_EQ(ended, 100);
    attack.request_stop();
    attack.join();
    for (const int sock : slow) ::close(sock);
}

TEST_F(SandboxConcurrencyTest, TheWriteAheadLogIsCutBackAfterABurstOfSales) {
    options.walSizeLimit = 256 * 1024;
    options.walCheckpointInterval = 100ms;
    start();
    const std::filesystem::path log = options.databasePath + "-wal";

    // A long read (a large listing, a report) keeps its snapshot of the database while eight
    // tills sell, so the log cannot start over meanwhile and grows.
    sandbox::Database reader(options.databasePath);
    reader.execScript("BEGIN");
    ASSERT_EQ(reader.scalarInteger("SELECT COUNT(*) FROM sales"), 0);
    std::atomic<int> recorded{0};
    std::vector<std::thread> tills;
    for (int till = 0; till < 8; ++till) {
        tills.emplace_back([&, till] {
            for (int i = 0; i < 25; ++i) {
                Json body = saleBody("burst-" + std::to_string(till) + "-" + std::to_string(i),
                                     "comprobante", 3, 1, 2300);
                body["items"] = Json::array();
                for (int line = 0; line < 20; ++line) {
                    body["items"].push_back(Json{{"product_id", 1 + (till * 20 + line) % 80},
                                                 {"quantity", 1},
                                                 {"price", 1000.0},
                                                 {"discount", 0}});
                }
                body["amount_paid"] = 20000.0;
                if (post("api/v1/sales", body).status == 201) ++recorded;
            }
        });
    }
    for (auto& till : tills) till.join();
    EXPECT_EQ(recorded.load(), 200);
    const std::uintmax_t grown = std::filesystem::file_size(log);
    reader.execScript("COMMIT");
    ASSERT_GT(grown, 256u * 1024) << "the burst made the log grow";

    std::uintmax_t size = std::filesystem::file_size(log);
    for (int wait = 0; wait < 300 && size > 256 * 1024; ++wait) {
        QThread::msleep(100);
        size = std::filesystem::file_size(log);
    }
    EXPECT_LE(size, 256u * 1024) << "the log was cut back once the burst was over";
    EXPECT_EQ(get("api/v1/sales").json["meta"]["total"], 200) << "nothing lost on the way";
}

}  // namespace
}  // namespace tarvo::testing
