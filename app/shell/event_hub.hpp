#pragma once
// Fans every emitted event out to every open page (each server-sent-events connection is a subscriber).
//
// emit may be called from any thread; each subscriber is drained by its own connection thread.

#include "store/events.hpp"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace runtally::shell {

class EventHub final : public EventSink {
public:
    class Subscription {
    public:
        /// The next event as one SSE frame, or nothing when `timeout` passes first or the hub closes.
        std::optional<std::string> next(std::chrono::milliseconds timeout);
        /// True once the hub has closed: the connection should end.
        bool closed();

    private:
        friend class EventHub;
        std::mutex mutex_;
        std::condition_variable ready_;
        std::deque<std::string> frames_;
        bool closed_ = false;
    };

    /// Frames are dropped for a page that falls this far behind rather than growing without bound.
    static constexpr std::size_t kMaxQueued = 10'000;

    void emit(std::string_view name, const Json& payload) override;
    /// A new subscription, or null when `limit` subscriptions are already open: the count and the taking are
    /// one step, so pages opening at the same moment cannot pass the limit together.
    std::shared_ptr<Subscription> try_subscribe(std::size_t limit);
    void unsubscribe(const std::shared_ptr<Subscription>& subscription);
    std::size_t subscriber_count();
    /// Ends every subscription, present and future, so that open event streams let the server stop.
    void close();

    /// One server-sent-events frame: `data: {"event": name, "payload": ...}`.
    static std::string frame(std::string_view name, const Json& payload);

private:
    std::mutex mutex_;
    std::list<std::shared_ptr<Subscription>> subscribers_;
    bool closed_ = false;
};

} // namespace runtally::shell
