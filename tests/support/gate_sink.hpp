#pragma once
// An event sink that holds whoever emits the first event until the test releases it: a way to keep a scan
// running (and holding the store) for exactly as long as a test needs.

#include "store/events.hpp"

#include <condition_variable>
#include <mutex>

namespace runtally::testing {

class GateSink : public EventSink {
public:
    void emit(std::string_view, const Json&) override {
        std::unique_lock lock(mutex_);
        entered_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_; });
    }
    /// Waits until an event has arrived (and is being held).
    void wait_entered() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return entered_; });
    }
    /// Lets every held and later event through.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool entered_ = false;
    bool released_ = false;
};

} // namespace runtally::testing
