/*
 * Copies each event, already written out as a frame, into one bounded queue per subscriber, and
 * hands the frames out in order to the thread that calls next. The hub's mutex guards the list and
 * the hub's closed flag; each subscription's mutex guards its queue and its own flag. Code that
 * needs both takes the hub's first, and that order must hold or two threads could deadlock.
 */
#include "shell/event_hub.hpp"

#include <algorithm>

namespace runtally::shell {

std::string EventHub::frame(std::string_view name, const Json& payload) {
    Json message = Json::object();
    message["event"] = name;
    message["payload"] = payload;
    // dump() escapes newlines, so the whole message fits on one data line.
    return "data: " + dump_text(message) + "\n\n";
}

void EventHub::emit(std::string_view name, const Json& payload) {
    const std::string text = frame(name, payload);
    std::lock_guard lock(mutex_);
    for (const auto& subscriber : subscribers_) {
        std::lock_guard queue_lock(subscriber->mutex_);
        // A full queue loses the new frame and keeps the older ones; the other subscribers still
        // get theirs.
        if (subscriber->frames_.size() >= kMaxQueued) continue;
        subscriber->frames_.push_back(text);
        subscriber->ready_.notify_one();
    }
}

std::shared_ptr<EventHub::Subscription> EventHub::try_subscribe(std::size_t limit) {
    auto subscription = std::make_shared<Subscription>();
    std::lock_guard lock(mutex_);
    if (subscribers_.size() >= limit) return nullptr;
    // Read under the lock that close holds, so a subscription is either in the list when close
    // walks it or starts out closed.
    subscription->closed_ = closed_;
    subscribers_.push_back(subscription);
    return subscription;
}

void EventHub::unsubscribe(const std::shared_ptr<Subscription>& subscription) {
    std::lock_guard lock(mutex_);
    subscribers_.remove(subscription);
}

std::size_t EventHub::subscriber_count() {
    std::lock_guard lock(mutex_);
    return subscribers_.size();
}

void EventHub::close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (const auto& subscriber : subscribers_) {
        std::lock_guard queue_lock(subscriber->mutex_);
        subscriber->closed_ = true;
        subscriber->ready_.notify_one();
    }
}

bool EventHub::Subscription::closed() {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::optional<std::string> EventHub::Subscription::next(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Closing wakes the wait but discards nothing: frames already queued still come out, and after
    // them each call returns nothing at once.
    if (!ready_.wait_for(lock, timeout, [&] { return closed_ || !frames_.empty(); }) || frames_.empty()) {
        return std::nullopt;
    }
    std::string text = std::move(frames_.front());
    frames_.pop_front();
    return text;
}

} // namespace runtally::shell
