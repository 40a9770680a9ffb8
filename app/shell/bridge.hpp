#pragma once
// The one way into the native side: an HTTP server on 127.0.0.1 serving the embedded UI, the commands under
// POST /ipc/<command> and the events under GET /ipc/events. Every /ipc request must carry the per-process
// token; every request must name the loopback host with our port.

#include "commands/table.hpp"
#include "model/error.hpp"
#include "shell/event_hub.hpp"

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace runtally::shell {

/// 256 random bits as 64 hexadecimal digits.
std::string make_token();

class Bridge {
public:
    Bridge(commands::Context& context, EventHub& hub, std::string token);
    Bridge(const Bridge&) = delete;
    Bridge& operator=(const Bridge&) = delete;
    ~Bridge();

    /// Binds 127.0.0.1 on `port` (0: any free port) and starts serving on a thread of its own.
    Result<int> start(int port = 0);
    /// Stops serving and waits for the server thread.
    void stop();

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    /// "http://127.0.0.1:PORT"
    std::string origin() const;

private:
    void install_routes();

    commands::Context& context_;
    EventHub& hub_;
    std::string token_;
    int port_ = 0;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
};

} // namespace runtally::shell
