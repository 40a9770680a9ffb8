#include "shell/bridge.hpp"

#include "model/hash.hpp"
#include "shell/assets.hpp"

#include <array>
#include <atomic>
#include <fstream>

#include <httplib.h>
#include <sys/random.h>

namespace runtally::shell {
namespace {

constexpr const char* kTokenHeader = "X-Runtally-Token";
// Short, because a closed page is only noticed when a write to it fails.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// A fixed pool: a flood of connections waits in the queue instead of starting threads. Each open page holds a
// worker for its event stream, so streams are capped well below the pool and commands always find workers.
constexpr std::size_t kWorkers = 32;
constexpr std::size_t kMaxEventStreams = 8;
// The largest request body: a saved export is the biggest thing the page sends.
constexpr std::size_t kMaxBody = 16 * 1024 * 1024;
// A client that stops sending mid-request gives its worker back after this long.
constexpr auto kReadTimeout = std::chrono::seconds(5);

bool equal_in_constant_time(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

int status_for(const Error& error) {
    switch (error.kind) {
    case ErrorKind::argument:
        return 400;
    case ErrorKind::not_found:
        return 404;
    default:
        return 500;
    }
}

void send_error(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(Json{{"error", text}}.dump(), "application/json");
}

} // namespace

std::string make_token() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n > 0) filled += static_cast<std::size_t>(n);
    }
    return to_hex(bytes.data(), bytes.size());
}

Bridge::Bridge(commands::Context& context, EventHub& hub, std::string token)
    : context_(context), hub_(hub), token_(std::move(token)), server_(std::make_unique<httplib::Server>()) {
    server_->new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
    server_->set_payload_max_length(kMaxBody);
    server_->set_read_timeout(kReadTimeout);
    install_routes();
}

Bridge::~Bridge() { stop(); }

std::string Bridge::origin() const { return "http://127.0.0.1:" + std::to_string(port_); }


void Bridge::install_routes() {
    // Refuse what did not come from our own page: a foreign Host (DNS rebinding), a browser request made by
    // another site's page (its Origin), or an /ipc call without the token. No CORS headers are ever sent, so
    // other origins cannot read our answers either. Tools that send no Origin still need the token.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const auto host = req.get_header_value("Host");
        const auto port = std::to_string(port_);
        if (host != "127.0.0.1:" + port && host != "localhost:" + port) {
            send_error(res, 403, "拒绝访问");
            return httplib::Server::HandlerResponse::Handled;
        }
        const auto origin = req.get_header_value("Origin");
        if (req.has_header("Origin") && origin != "http://127.0.0.1:" + port && origin != "http://localhost:" + port) {
            send_error(res, 403, "拒绝访问");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.path.starts_with("/ipc/")) {
            std::string presented = req.get_header_value(kTokenHeader);
            if (presented.empty() && req.path == "/ipc/events") presented = req.get_param_value("token");
            if (!equal_in_constant_time(presented, token_)) {
                send_error(res, 401, "拒绝访问");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    server_->Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto result = commands::dispatch_text(req.matches[1].str(), req.body, context_);
        if (!result) {
            send_error(res, status_for(result.error()), result.error().message);
            return;
        }
        res.set_content(result->dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
    });

    // Failures httplib answers itself (a body over the limit, a request it cannot read) get our JSON shape.
    server_->set_error_handler(httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
        switch (res.status) {
        case 413:
            send_error(res, 413, "请求太大");
            break;
        case 404:
            send_error(res, 404, "没有这个文件");
            break;
        default:
            send_error(res, res.status, "请求无法处理");
        }
        return httplib::Server::HandlerResponse::Handled;
    }));

    server_->Get("/ipc/events", [this](const httplib::Request&, httplib::Response& res) {
        if (hub_.subscriber_count() >= kMaxEventStreams) {
            send_error(res, 503, "打开的页面太多");
            return;
        }
        auto subscription = hub_.subscribe();
        res.set_header("Cache-Control", "no-cache");
        res.set_chunked_content_provider(
            "text/event-stream",
            [subscription](std::size_t, httplib::DataSink& sink) {
                // A comment line first, so the browser sees the stream open; then events or keep-alives.
                static const std::string kHello = ": connected\n\n";
                if (!sink.write(kHello.data(), kHello.size())) return false;
                while (sink.is_writable()) {
                    auto frame = subscription->next(kKeepAlive);
                    if (subscription->closed()) return false;
                    const std::string text = frame ? std::move(*frame) : std::string(": keep-alive\n\n");
                    if (!sink.write(text.data(), text.size())) return false;
                }
                return false;
            },
            [this, subscription](bool) { hub_.unsubscribe(subscription); });
    });

    server_->Get(R"(/.*)", [](const httplib::Request& req, httplib::Response& res) {
        const auto* file = find_asset(req.path);
        if (file == nullptr) {
            send_error(res, 404, "没有这个文件");
            return;
        }
        res.set_content(file->bytes.data(), file->bytes.size(), std::string(content_type(file->path)).c_str());
    });
}

Result<int> Bridge::start(int port) {
    if (port == 0) {
        port_ = server_->bind_to_any_port("127.0.0.1");
    } else {
        port_ = server_->bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (port_ <= 0) {
        port_ = 0;
        return std::unexpected(Error::text("无法在本机地址上监听端口"));
    }
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() only reaches a server that is already accepting, so do not hand out the port before that.
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return port_;
}

void Bridge::stop() {
    // An open page holds its event stream forever; end the streams so the workers can finish.
    hub_.close();
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

} // namespace runtally::shell
