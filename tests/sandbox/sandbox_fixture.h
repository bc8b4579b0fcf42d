#pragma once

// A sandbox server on a free loopback port with its own SQLite file, and a plain HTTP client
// that talks to it the way the POS does (JSON bodies, bearer token).

#include "sandbox/sandbox_server.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QTemporaryDir>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tarvo::testing {

using Json = nlohmann::ordered_json;

struct Reply {
    bool connected = false;
    int status = 0;
    std::string contentType;
    std::string body;
    Json json;  // discarded when the body is not JSON

    bool isJson() const { return !json.is_discarded(); }
    bool succeeded() const { return isJson() && json.value("success", false) == true; }
    const Json& data() const { return json.at("data"); }
};

class SandboxFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the server with `options` and logs in as the demo user.
    void start();
    // Stops and starts again on the same file; the stored token stays in use.
    void restart();

    Reply get(const std::string& path, bool authenticated = true);
    Reply post(const std::string& path, const Json& body, bool authenticated = true);
    Reply patch(const std::string& path, const Json& body);
    Reply del(const std::string& path);
    Reply send(const std::string& method, const std::string& path, const std::optional<Json>& body,
               const std::map<std::string, std::string>& headers = {}, int port = 0);
    Reply admin(const std::string& method, const std::string& path, const Json& body,
                const std::map<std::string, std::string>& headers = {});
    // A request with another session's token (another user or account).
    Reply as(const std::string& bearer, const std::string& method, const std::string& path,
             const std::optional<Json>& body = std::nullopt);

    std::string login(const std::string& email, const std::string& password);
    // Opens the demo user's register for the day, as a till finds it open in the morning (a
    // payment in cash is then not asked about).
    void openCashRegister();

    // A retail sale body as the POS builds it.
    Json saleBody(const std::string& clientUuid, const std::string& voucherType,
                  std::int64_t productId, double quantity, double price,
                  double amountPaid = 0) const;
    // The product as the catalogue lists it.
    Json product(std::int64_t id);

    QTemporaryDir dir;
    sandbox::SandboxOptions options;
    std::unique_ptr<sandbox::SandboxServer> server;
    std::string token;
};

}  // namespace tarvo::testing
