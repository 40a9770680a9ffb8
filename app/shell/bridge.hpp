#pragma once
// The one way into the native side: an HTTP server on 127.0.0.1 serving the embedded UI, the commands under
// POST /ipc/<command> and the events under GET /ipc/events. Every /ipc request must carry the per-process
// token; every request must name the loopback host with our port.

#include "commands/table.hpp"
#include "model/error.hpp"
#include "shell/connection_reader.hpp"
#include "shell/event_hub.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace runtally::shell {

/// 256 random bits as 64 hexadecimal digits.
std::string make_token();

/// `request` without its Accept-Encoding header lines; nothing when it has none.
std::optional<std::string> without_accept_encoding(std::string_view request);

class RoutingServer;

class Bridge {
public:
    Bridge(commands::Context& context, EventHub& hub, std::string token, ReaderLimits limits = {});
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    ~Bridge();

    /// Binds 127.0.0.1 on `port` (0: any free port) and starts serving on threads of its own.
    Result<int> start(int port = 0);
    /// Stops serving and waits for the answers in progress.
    void stop();

    int port() const { return port_.load(); }
    const std::string& token() const { return token_; }
    /// "http://127.0.0.1:PORT"
    std::string origin() const;

private:
    void install_routes();
    /// Answers one complete request read off `fd`; false when the connection must end.
    bool answer(int fd, std::string_view request, bool last);

    commands::Context& context_;
    EventHub& hub_;
    std::string token_;
    // Set once the socket is bound, while the reader may already hand requests to workers that read it.
    std::atomic<int> port_{0};
    std::unique_ptr<RoutingServer> server_;
    ConnectionReader reader_;
};

} // namespace runtally::shell
