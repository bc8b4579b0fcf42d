/*
 * Gives each sandbox test its own server on free loopback ports, backed by a SQLite file in a
 * per-test temporary directory, plus a small HTTP client built on cpp-httplib. SetUp only fills
 * options, so a test may change options before it calls start(), which builds the server and
 * stores the demo user's bearer token. get, post, patch and del attach that token. as() attaches a
 * token the caller supplies, and admin() targets the admin port. Every helper goes through send,
 * which turns the library result into a Reply whose json is discarded when no JSON body came back.
 * TearDown stops whichever server is current.
 */
#include "sandbox_fixture.h"

#include <httplib.h>

namespace tarvo::testing {

void SandboxFixture::SetUp() {
    // The temporary directory must exist, since the database path is built inside it.
    ASSERT_TRUE(dir.isValid());
    options.databasePath = dir.filePath(QStringLiteral("sandbox.sqlite")).toStdString();
    // Port 0 on both listeners lets the system choose free ports; the helpers read them back with
    // port() and adminPort().
    options.port = 0;
    options.adminPort = 0;
    // A zero stamp delay stamps vouchers at once unless a test sets another delay.
    options.stampDelay = std::chrono::milliseconds(0);
}

void SandboxFixture::TearDown() {
    // server is null when a test never called start, and stop is skipped in that case.
    if (server) server->stop();
}

void SandboxFixture::start() {
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
    token = login(options.demoEmail, options.demoPassword);
    // An empty token means the login did not succeed, which stops the test here.
    ASSERT_FALSE(token.empty());
}

void SandboxFixture::restart() {
    server->stop();
    // The new server is built from the current options, so a test changes options first and then
    // calls restart.
    server = std::make_unique<sandbox::SandboxServer>(options);
    server->start();
}

std::string SandboxFixture::login(const std::string& email, const std::string& password) {
    const Reply reply = post(
        "api/v1/auth/login",
        Json{{"email", email}, {"password", password}, {"device_name", "TarvoPOS test"}}, false);
    // A failed login, or a reply that is not JSON, yields an empty string, which start() asserts
    // against.
    if (!reply.succeeded()) return {};
    return reply.data().value("token", "");
}

Reply SandboxFixture::send(const std::string& method, const std::string& path,
                           const std::optional<Json>& body,
                           const std::map<std::string, std::string>& headers, int port) {
    // A port of 0 means the current server's API port; admin() passes adminPort() instead.
    httplib::Client client("127.0.0.1", port ? port : server->port());
    // A short connection timeout makes a refusing server fail fast. The 20 s read timeout leaves
    // room for latency faults and very large sync bodies.
    client.set_connection_timeout(2, 0);
    client.set_read_timeout(20, 0);
    httplib::Headers all{{"Accept", "application/json"}};
    // Caller headers are added after Accept; httplib::Headers is a multimap, so emplace adds
    // entries and does not replace them.
    for (const auto& [key, value] : headers) all.emplace(key, value);
    const std::string target = "/" + path;
    // Without a body, an empty string is sent.
    const std::string text = body ? body->dump() : std::string();
    httplib::Result result = [&] {
        if (method == "POST") return client.Post(target, all, text, "application/json");
        if (method == "PATCH") return client.Patch(target, all, text, "application/json");
        if (method == "DELETE") return client.Delete(target, all);
        // Any method other than POST, PATCH or DELETE is sent as a GET.
        return client.Get(target, all);
    }();

    Reply reply;
    // A discarded value is the "not JSON" marker that isJson tests, set before the early return so
    // that failed connections carry it too.
    reply.json = Json(Json::value_t::discarded);
    // No result means the connection failed or timed out; connected then stays false and status
    // stays 0.
    if (!result) return reply;
    reply.connected = true;
    reply.status = result->status;
    reply.contentType = result->get_header_value("Content-Type");
    reply.body = result->body;
    // With exceptions off, a body that does not parse gives a discarded value instead of throwing.
    reply.json = Json::parse(reply.body, nullptr, false);
    return reply;
}

Reply SandboxFixture::get(const std::string& path, bool authenticated) {
    std::map<std::string, std::string> headers;
    if (authenticated) headers["Authorization"] = "Bearer " + token;
    return send("GET", path, std::nullopt, headers);
}

void SandboxFixture::openCashRegister() {
    const Reply opened =
        post("api/v1/cash-register/open",
             Json{{"warehouse_id", 1}, {"opening_amount", 0.0}, {"client_uuid", "caja-del-dia"}});
    ASSERT_EQ(opened.status, 201) << opened.body;
}

Reply SandboxFixture::post(const std::string& path, const Json& body, bool authenticated) {
    std::map<std::string, std::string> headers;
    if (authenticated) headers["Authorization"] = "Bearer " + token;
    return send("POST", path, body, headers);
}

Reply SandboxFixture::patch(const std::string& path, const Json& body) {
    return send("PATCH", path, body, {{"Authorization", "Bearer " + token}});
}

Reply SandboxFixture::del(const std::string& path) {
    return send("DELETE", path, std::nullopt, {{"Authorization", "Bearer " + token}});
}

Reply SandboxFixture::as(const std::string& bearer, const std::string& method,
                         const std::string& path, const std::optional<Json>& body) {
    return send(method, path, body, {{"Authorization", "Bearer " + bearer}});
}

Reply SandboxFixture::admin(const std::string& method, const std::string& path, const Json& body,
                            const std::map<std::string, std::string>& headers) {
    // GET is sent without a body; the other methods carry the given one. Every path is placed
    // under admin/ on the admin port.
    return send(method, "admin/" + path, method == "GET" ? std::nullopt : std::optional(body),
                headers, server->adminPort());
}

Json SandboxFixture::saleBody(const std::string& clientUuid, const std::string& voucherType,
                              std::int64_t productId, double quantity, double price,
                              double amountPaid) const {
    Json item = Json::object();
    item["product_id"] = productId;
    item["quantity"] = quantity;
    item["price"] = price;
    item["discount"] = 0;
    Json body = Json::object();
    body["client_uuid"] = clientUuid;
    body["warehouse_id"] = 1;
    body["payment_method"] = "efectivo";
    body["voucher_type"] = voucherType;
    // An amountPaid of 0 pays exactly price times quantity; for example, 2 at 2300 with no amount
    // sends 4600.
    body["amount_paid"] = amountPaid > 0 ? amountPaid : price * quantity;
    body["items"] = Json::array({item});
    return body;
}

Json SandboxFixture::product(std::int64_t id) {
    // Only the one listing fetched with per_page=500 is searched. An id not found there adds a
    // non-fatal failure and returns an empty object.
    const Reply page = get("api/v1/products?per_page=500");
    for (const auto& product : page.data()) {
        if (product["id"] == id) return product;
    }
    ADD_FAILURE() << "no product " << id;
    return Json::object();
}

}  // namespace tarvo::testing
