#include "shell/connection_reader.hpp"

#include "platform/descriptors.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace runtally::shell {
namespace {

using Clock = std::chrono::steady_clock;

// An answer the client does not take for this long gives its worker back.
constexpr timeval kWriteTimeout{.tv_sec = 5, .tv_usec = 0};
// When the open-file limit stops accept(), the queue is left alone this long rather than polled again at
// once.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
constexpr std::size_t kReadChunk = 64 * 1024;
// When every place is taken, a new connection takes the place of the one whose request has been arriving longest,
// but only of one that has had this long to send it: a loopback client sends a whole request in far less.
constexpr auto kEvictionGrace = std::chrono::milliseconds(250);

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b,
                              [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

std::string_view trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A connection between requests: the bytes it sent that are not yet handed over, and how long it has left.
struct Connection {
    int fd = -1;
    std::string buffer;
    Clock::time_point since; // when its current request began
    Clock::time_point deadline;
    // A body over the limit is read and dropped; its head waits here until the last byte is in.
    std::string held_head;
    std::size_t to_drop = 0;
};

struct Request {
    std::string bytes;
    bool last = false;
};

// Takes the next request off the front of the buffer once all of it that will be used has arrived.
std::optional<Request> take_request(Connection& c, const ReaderLimits& limits) {
    if (!c.held_head.empty()) {
        const std::size_t dropped = std::min(c.to_drop, c.buffer.size());
        c.buffer.erase(0, dropped);
        c.to_drop -= dropped;
        if (c.to_drop > 0) return std::nullopt;
        return Request{std::exchange(c.held_head, {}), true};
    }
    const auto frame = frame_request(c.buffer);
    if (!frame) {
        if (c.buffer.size() <= limits.max_head) return std::nullopt;
        return Request{std::exchange(c.buffer, {}), true}; // answered as malformed
    }
    if (!frame->delimited) return Request{std::exchange(c.buffer, {}), true};
    if (frame->body > limits.max_body) {
        c.held_head = c.buffer.substr(0, frame->head);
        c.buffer.erase(0, frame->head);
        c.to_drop = frame->body;
        return take_request(c, limits);
    }
    const std::size_t size = frame->head + frame->body;
    if (c.buffer.size() < size) return std::nullopt;
    if (c.buffer.size() == size) return Request{std::exchange(c.buffer, {}), false};
    Request request{c.buffer.substr(0, size), false};
    c.buffer.erase(0, size); // a pipelined request follows
    return request;
}

} // namespace

std::optional<RequestFrame> frame_request(std::string_view bytes) {
    const auto blank = bytes.find("\n\r\n");
    if (blank == std::string_view::npos) return std::nullopt;
    RequestFrame frame{.head = blank + 3};
    const std::string_view head = bytes.substr(0, blank + 1);
    std::optional<std::size_t> length;
    // The first line is the request line; every later one is a header.
    for (std::size_t at = head.find('\n') + 1, end; at < head.size(); at = end + 1) {
        end = head.find('\n', at);
        std::string_view line = head.substr(at, end - at);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const auto name = line.substr(0, colon);
        const auto value = trim(line.substr(colon + 1));
        if (equal_ignoring_case(name, "Transfer-Encoding")) {
            frame.delimited = false;
        } else if (equal_ignoring_case(name, "Content-Length")) {
            std::size_t n = 0;
            const auto [rest, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (length || value.empty() || ec != std::errc{} || rest != value.data() + value.size()) {
                frame.delimited = false;
            }
            length = n;
        }
    }
    if (frame.delimited) frame.body = length.value_or(0);
    return frame;
}

struct ConnectionReader::State {
    ReaderLimits limits;
    Serve serve;
    int listener = -1;
    Waker wake; // connections handed back, a worker freed, or stop
    std::thread reader;
    std::unique_ptr<httplib::ThreadPool> workers;
    std::atomic<std::size_t> queued{0}; // handed to the pool and not yet started

    std::mutex mutex;
    bool stopping = false;
    std::vector<Connection> returned;

    // The reader thread's own.
    std::vector<Connection> reading;
    Clock::time_point accept_paused_until;
    std::vector<char> chunk = std::vector<char>(kReadChunk);

    void notify() const { wake.notify(); }

    void run();
    void accept_new(Clock::time_point now);
    bool full() const { return reading.size() + queued.load() >= limits.max_pending; }
    // The connection that gives up its place to a new one when all are taken: the one whose request has been
    // arriving longest, so clients that trickle their requests cannot hold the places. It may once it is
    // kEvictionGrace old.
    std::vector<Connection>::iterator oldest() { return std::ranges::min_element(reading, {}, &Connection::since); }
    void take_returned(Clock::time_point now);
    // Hands the connection's next request to a worker, or keeps reading it.
    void next_request(Connection c);
    // Reads what has arrived; false when the connection is over.
    bool read_from(Connection& c);
    void dispatch(Connection c, Request request);
    void give_back(Connection c);
};

void ConnectionReader::State::run() {
    std::vector<pollfd> polled;
    for (;;) {
        const auto now = Clock::now();
        {
            std::lock_guard lock(mutex);
            if (stopping) break;
        }
        take_returned(now);
        std::erase_if(reading, [&](const Connection& c) {
            if (c.deadline > now) return false;
            ::close(c.fd);
            return true;
        });

        auto wait_until = Clock::time_point::max();
        bool may_accept = now >= accept_paused_until;
        if (may_accept && full()) {
            const auto evicted = oldest();
            may_accept = evicted != reading.end() && evicted->since + kEvictionGrace <= now;
            if (evicted != reading.end() && !may_accept) wait_until = evicted->since + kEvictionGrace;
        }
        polled.assign({{wake.fd(), POLLIN, 0}, {listener, static_cast<short>(may_accept ? POLLIN : 0), 0}});
        for (const auto& c : reading) {
            polled.push_back({c.fd, POLLIN, 0});
            wait_until = std::min(wait_until, c.deadline);
        }
        if (now < accept_paused_until) wait_until = std::min(wait_until, accept_paused_until);
        const int timeout =
            wait_until == Clock::time_point::max()
                ? -1
                : static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait_until - now).count());
        if (::poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) break;

        if (polled[0].revents != 0) wake.drain();
        std::vector<Connection> still_reading;
        for (std::size_t i = 0; i + 2 < polled.size(); ++i) {
            Connection& c = reading[i];
            if (polled[i + 2].revents == 0) {
                still_reading.push_back(std::move(c));
            } else if (read_from(c)) {
                auto request = take_request(c, limits);
                if (request) {
                    dispatch(std::move(c), std::move(*request));
                } else {
                    still_reading.push_back(std::move(c));
                }
            } else {
                ::close(c.fd);
            }
        }
        reading = std::move(still_reading);
        if (polled[1].revents != 0) accept_new(Clock::now());
    }
    for (const auto& c : reading) ::close(c.fd);
    reading.clear();
    std::lock_guard lock(mutex);
    for (const auto& c : returned) ::close(c.fd);
    returned.clear();
}

void ConnectionReader::State::accept_new(Clock::time_point now) {
    for (;;) {
        const auto evicted = full() ? oldest() : reading.end();
        if (full() && (evicted == reading.end() || evicted->since + kEvictionGrace > now)) return;
        const int fd = accept_connection(listener);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                accept_paused_until = now + kAcceptPause;
            }
            return;
        }
        if (evicted != reading.end()) {
            ::close(evicted->fd);
            reading.erase(evicted);
        }
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &kWriteTimeout, sizeof kWriteTimeout);
        // An answer goes out as its head and then its body: without this the body waits for the client's
        // delayed acknowledgement of the head, some 40 ms on every request of a kept-alive connection.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        reading.push_back({.fd = fd, .since = now, .deadline = now + limits.deadline});
    }
}

void ConnectionReader::State::take_returned(Clock::time_point now) {
    std::vector<Connection> back;
    {
        std::lock_guard lock(mutex);
        back.swap(returned);
    }
    for (auto& c : back) {
        c.since = now;
        c.deadline = now + limits.deadline;
        next_request(std::move(c));
    }
}

void ConnectionReader::State::next_request(Connection c) {
    auto request = take_request(c, limits);
    if (request) {
        dispatch(std::move(c), std::move(*request));
    } else {
        reading.push_back(std::move(c));
    }
}

bool ConnectionReader::State::read_from(Connection& c) {
    const ssize_t n = ::recv(c.fd, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n > 0) {
        c.buffer.append(chunk.data(), static_cast<std::size_t>(n));
        return true;
    }
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
}

void ConnectionReader::State::dispatch(Connection c, Request request) {
    ++queued;
    workers->enqueue([this, c = std::move(c), request = std::move(request)]() mutable {
        --queued;
        notify(); // a place has freed: the reader may take a waiting connection
        const bool keep = serve(c.fd, request.bytes, request.last) && !request.last;
        if (keep) {
            give_back(std::move(c));
        } else {
            ::close(c.fd);
        }
    });
}

void ConnectionReader::State::give_back(Connection c) {
    std::unique_lock lock(mutex);
    if (stopping) {
        lock.unlock();
        ::close(c.fd);
        return;
    }
    returned.push_back(std::move(c));
    lock.unlock();
    notify();
}

ConnectionReader::ConnectionReader(ReaderLimits limits, Serve serve) : state_(std::make_unique<State>()) {
    state_->limits = limits;
    state_->serve = std::move(serve);
}

ConnectionReader::~ConnectionReader() { stop(); }

Result<int> ConnectionReader::start(int port) {
    const auto failed = [] { return std::unexpected(Error::text("无法在本机地址上监听端口")); };
    State& s = *state_;
    s.listener = tcp_socket_nonblocking();
    if (s.listener < 0) return failed();
    const int yes = 1;
    ::setsockopt(s.listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(s.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(s.listener, SOMAXCONN) != 0 ||
        ::getsockname(s.listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(std::exchange(s.listener, -1));
        return failed();
    }
    if (!s.wake.open()) {
        ::close(std::exchange(s.listener, -1));
        return failed();
    }
    s.workers = std::make_unique<httplib::ThreadPool>(s.limits.workers);
    s.reader = std::thread([&s] { s.run(); });
    return ntohs(address.sin_port);
}

void ConnectionReader::stop() {
    State& s = *state_;
    if (!s.reader.joinable()) return;
    {
        std::lock_guard lock(s.mutex);
        s.stopping = true;
    }
    s.notify();
    s.reader.join();
    ::close(std::exchange(s.listener, -1));
    // Requests already read are still answered; connections they hand back are closed.
    s.workers->shutdown();
    s.workers.reset();
    s.wake.close();
}

} // namespace runtally::shell
