#pragma once
// Reads the bridge's requests before any worker sees them. One thread watches every connection that is being
// read, so a client that sends its request a line at a time holds no worker, and each request must arrive
// whole within a deadline however steadily it trickles in. Workers only ever answer complete requests.

#include "model/error.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace runtally::shell {

/// Where the request at the start of a buffer ends.
struct RequestFrame {
    std::size_t head = 0; ///< bytes through the blank line that ends the headers
    std::size_t body = 0; ///< bytes of body announced by Content-Length
    /// False when the headers do not say plainly how long the body is (Transfer-Encoding, a bad or repeated
    /// Content-Length): what has arrived is answered as it is, and the connection ends after the answer.
    bool delimited = true;

    bool operator==(const RequestFrame&) const = default;
};

/// The frame of the request at the start of `bytes`, or nothing while its head has not all arrived.
std::optional<RequestFrame> frame_request(std::string_view bytes);

struct ReaderLimits {
    /// The whole of a request, from the connection's first byte (or the end of its previous answer) to the
    /// last byte of its body, must arrive within this.
    std::chrono::milliseconds deadline{10'000};
    /// Connections being read or waiting for a worker. When all places are taken, a new connection takes the place
    /// of the one whose request has been arriving longest; while none can give way, more wait in the system's
    /// accept queue.
    std::size_t max_pending = 64;
    std::size_t max_head = 64 * 1024;
    /// A longer body is read and dropped; its head still goes on, so that the refusal (413) can be written.
    std::size_t max_body = 16 * 1024 * 1024;
    /// A fixed pool: a flood of connections waits instead of starting threads.
    std::size_t workers = 32;
};

class ConnectionReader {
public:
    /// Answers the complete `request` on socket `fd`, on a worker; returns whether the connection may carry
    /// another request. `last` asks for the connection to end after this answer.
    using Serve = std::function<bool(int fd, std::string_view request, bool last)>;

    ConnectionReader(ReaderLimits limits, Serve serve);
    ConnectionReader(const ConnectionReader&) = delete;
    ConnectionReader& operator=(const ConnectionReader&) = delete;
    ~ConnectionReader();

    /// Listens on 127.0.0.1:`port` (0: any free port) and starts reading; returns the port.
    Result<int> start(int port);
    /// Stops accepting, drops the connections being read and waits for the workers, so answers that run until
    /// told to stop (event streams) must have been told first.
    void stop();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace runtally::shell
