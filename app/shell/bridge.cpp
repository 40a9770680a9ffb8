#include "shell/bridge.hpp"

#include "model/hash.hpp"
#include "platform/descriptors.hpp"
#include "platform/random.hpp"
#include "shell/assets.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace runtally::shell {

// httplib's routing and answer writing, fed with requests the connection reader has already read whole.
class RoutingServer final : public httplib::Server {
public:
    using httplib::Server::process_request;

    /// httplib ends answers written by a content provider once its own listening socket is gone; the reader
    /// owns the socket here, so a stand-in value (never a real descriptor) marks the server as serving.
    void set_serving(bool serving) { svr_sock_ = serving ? kStandIn : INVALID_SOCKET; }

private:
    static constexpr socket_t kStandIn = -2;
};

namespace {

constexpr const char* kTokenHeader = "X-Runtally-Token";
// Short, because a closed page is only noticed when a write to it fails.
constexpr auto kKeepAlive = std::chrono::seconds(2);
// Each open page holds a worker for its event stream, so streams are capped well below the pool and commands
// always find workers.
constexpr std::size_t kMaxEventStreams = 8;
// How long an event stream waits for the page to take what was written before giving up on it.
constexpr int kWriteTimeoutMs = 5000;

bool header_named(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' &&
           std::ranges::equal(line.substr(0, name.size()), name,
                              [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

} // namespace

std::optional<std::string> without_accept_encoding(std::string_view request) {
    const std::size_t head_end = request.find("\r\n\r\n");
    const std::string_view head = request.substr(0, head_end);
    std::optional<std::string> out;
    std::size_t copied = 0;
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2)) {
        const std::size_t line_start = at + 2;
        const std::size_t line_end = std::min(head.find("\r\n", line_start), head.size());
        if (!header_named(head.substr(line_start, line_end - line_start), "accept-encoding")) continue;
        if (!out) out.emplace();
        out->append(request.substr(copied, at - copied));
        copied = line_end;
    }
    if (out) out->append(request.substr(copied));
    return out;
}

namespace {

// One request already in memory, answered on its socket: reading never touches the socket, so a worker can
// never wait for a client's bytes.
class RequestStream final : public httplib::Stream {
public:
    RequestStream(int fd, std::string_view request) : fd_(fd), unread_(request) {}

    bool is_readable() const override { return !unread_.empty(); }
    bool is_writable() const override {
        pollfd polled{.fd = fd_, .events = POLLOUT, .revents = 0};
        return ::poll(&polled, 1, kWriteTimeoutMs) > 0;
    }
    ssize_t read(char* ptr, size_t size) override {
        const std::size_t n = std::min(size, unread_.size());
        std::memcpy(ptr, unread_.data(), n);
        unread_.remove_prefix(n);
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        ssize_t n = 0;
        do {
            n = send_no_signal(fd_, ptr, size);
        } while (n < 0 && errno == EINTR);
        return n;
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { address(::getpeername, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { address(::getsockname, ip, port); }
    socket_t socket() const override { return fd_; }

private:
    void address(int (*get)(int, sockaddr*, socklen_t*), std::string& ip, int& port) const {
        sockaddr_in address{};
        socklen_t size = sizeof address;
        if (get(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return;
        std::array<char, INET_ADDRSTRLEN> text{};
        ::inet_ntop(AF_INET, &address.sin_addr, text.data(), text.size());
        ip = text.data();
        port = ntohs(address.sin_port);
    }

    int fd_;
    std::string_view unread_;
};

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
    res.set_content(dump_text(Json{{"error", text}}), "application/json");
}

} // namespace

std::string make_token() {
    const auto bytes = random_bytes(32);
    return to_hex(bytes.data(), bytes.size());
}

Bridge::Bridge(commands::Context& context, EventHub& hub, std::string token, ReaderLimits limits)
    : context_(context), hub_(hub), token_(std::move(token)), server_(std::make_unique<RoutingServer>()),
      reader_(limits, [this](int fd, std::string_view request, bool last) { return answer(fd, request, last); }) {
    server_->set_payload_max_length(limits.max_body);
    install_routes();
}

Bridge::~Bridge() { stop(); }

std::string Bridge::origin() const { return "http://127.0.0.1:" + std::to_string(port_.load()); }

void Bridge::install_routes() {
    // Refuse what did not come from our own page: a foreign Host (DNS rebinding), a browser request made by
    // another site's page (its Origin), or an /ipc call without the token. No CORS headers are ever sent, so
    // other origins cannot read our answers either. Tools that send no Origin still need the token.
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        const auto host = req.get_header_value("Host");
        const auto port = std::to_string(port_.load());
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

    // A read answers with the store's stamp as its ETag; asked again with it in If-None-Match while the store is
    // unchanged, it is not read again: 304, and the page uses the answer it kept.
    server_->Post(R"(/ipc/([A-Za-z0-9_]+))", [this](const httplib::Request& req, httplib::Response& res) {
        auto kept = req.get_header_value("If-None-Match");
        if (kept.size() >= 2 && kept.front() == '"' && kept.back() == '"') kept = kept.substr(1, kept.size() - 2);
        auto result = commands::dispatch_text_stamped(req.matches[1].str(), req.body, context_, kept);
        if (!result) {
            send_error(res, status_for(result.error()), result.error().message);
            return;
        }
        if (!result->stamp.empty()) res.set_header("ETag", "\"" + result->stamp + "\"");
        if (!result->json) {
            res.status = 304;
            return;
        }
        res.set_content(dump_text(*result->json), "application/json");
    });

    // Failures httplib answers itself (a body over the limit, a request it cannot read) get our JSON shape.
    server_->set_error_handler(
        httplib::Server::HandlerWithResponse([](const httplib::Request&, httplib::Response& res) {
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
        auto subscription = hub_.try_subscribe(kMaxEventStreams);
        if (!subscription) {
            send_error(res, 503, "打开的页面太多");
            return;
        }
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

bool Bridge::answer(int fd, std::string_view request, bool last) {
    // Pages are served on loopback, where compressing costs far more than it saves: httplib's brotli, at its
    // default quality, took 6 s for a 1.6 MB answer and 1.3 s for the page's script. Without the request's
    // Accept-Encoding every answer goes out as it is.
    const std::optional<std::string> plain = without_accept_encoding(request);
    RequestStream stream(fd, plain ? std::string_view(*plain) : request);
    bool client_closes = false;
    return server_->process_request(stream, last, client_closes, nullptr) && !client_closes;
}

Result<int> Bridge::start(int port) {
    auto bound = reader_.start(port);
    if (!bound) return bound;
    port_.store(*bound);
    server_->set_serving(true);
    return bound;
}

void Bridge::stop() {
    // An open page holds its event stream forever; end the streams so the workers can finish.
    hub_.close();
    server_->set_serving(false);
    reader_.stop();
}

} // namespace runtally::shell
