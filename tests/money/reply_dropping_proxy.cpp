#include "reply_dropping_proxy.h"

#include <chrono>
#include <optional>
#include <stdexcept>

namespace tarvo::testing {

ReplyDroppingProxy::ReplyDroppingProxy(int upstreamPort) : _upstreamPort(upstreamPort) {
    const auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        handle(request, response);
    };
    _server.Get(".*", handler);
    _server.Post(".*", handler);
    _server.Patch(".*", handler);
    _server.Delete(".*", handler);
    _port = _server.bind_to_any_port("127.0.0.1");
    if (_port <= 0) throw std::runtime_error("the proxy cannot listen");
    _thread = std::thread([this] { _server.listen_after_bind(); });
    for (int i = 0; i < 200 && !_server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ReplyDroppingProxy::~ReplyDroppingProxy() {
    _server.stop();
    if (_thread.joinable()) _thread.join();
}

std::string ReplyDroppingProxy::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/";
}

void ReplyDroppingProxy::lose(const std::string& method, const std::string& pathPattern, Loss loss,
                              int count) {
    std::lock_guard<std::mutex> lock(_mutex);
    _rules.push_back(Rule{method, std::regex(pathPattern), loss, count});
}

void ReplyDroppingProxy::afterForwarding(const std::string& method, const std::string& pathPattern,
                                         std::function<void()> then) {
    std::lock_guard<std::mutex> lock(_mutex);
    _hooks.push_back(Hook{method, std::regex(pathPattern), std::move(then)});
}

int ReplyDroppingProxy::lost() const {
    std::lock_guard<std::mutex> lock(_mutex);
    return _lost;
}

int ReplyDroppingProxy::waiting() const {
    std::lock_guard<std::mutex> lock(_mutex);
    int count = 0;
    for (const Rule& rule : _rules) count += rule.remaining;
    return count;
}

void ReplyDroppingProxy::handle(const httplib::Request& request, httplib::Response& response) {
    std::optional<Loss> loss;
    std::vector<std::function<void()>> then;
    {
        std::lock_guard<std::mutex> lock(_mutex);
        for (Rule& rule : _rules) {
            if (rule.remaining > 0 && rule.method == request.method &&
                std::regex_match(request.path, rule.path)) {
                --rule.remaining;
                loss = rule.loss;
                ++_lost;
                break;
            }
        }
        for (const Hook& hook : _hooks) {
            if (hook.method == request.method && std::regex_match(request.path, hook.path))
                then.push_back(hook.then);
        }
    }
    if (loss == Loss::refused) {
        response.status = 503;
        response.set_content(R"({"success": false, "message": "Servicio no disponible."})",
                             "application/json");
        return;
    }

    httplib::Client upstream("127.0.0.1", _upstreamPort);
    upstream.set_read_timeout(std::chrono::seconds(30));
    httplib::Request forwarded;
    forwarded.method = request.method;
    forwarded.path = request.target.empty() ? request.path : request.target;
    for (const char* name : {"Authorization", "Content-Type", "Accept"}) {
        if (request.has_header(name)) forwarded.set_header(name, request.get_header_value(name));
    }
    forwarded.body = request.body;
    httplib::Response answer;
    httplib::Error error = httplib::Error::Success;
    const bool sent = upstream.send(forwarded, answer, error);
    for (const auto& hook : then) hook();
    if (!sent) {
        response.status = 502;
        response.set_content("<html>proxy: the sandbox did not answer</html>", "text/html");
        return;
    }
    const std::string type = answer.has_header("Content-Type")
                                 ? answer.get_header_value("Content-Type")
                                 : std::string("application/json");
    response.status = answer.status;
    if (!loss) {
        response.set_content(answer.body, type);
        return;
    }
    if (*loss == Loss::unreadable) {
        response.status = 200;
        response.set_content(answer.body.substr(0, answer.body.size() / 2), type);
        return;
    }
    // Cut: the body announced whole, half of it written, then the connection closes.
    const std::string body = answer.body;
    response.set_content_provider(body.size(), type,
                                  [body](size_t offset, size_t, httplib::DataSink& sink) {
                                      if (offset == 0) sink.write(body.data(), body.size() / 2);
                                      return false;
                                  });
}

}  // namespace tarvo::testing
