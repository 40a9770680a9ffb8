#include "shell/application.hpp"

#include "platform/thread_name.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"

#include <condition_variable>
#include <mutex>

namespace runtally::shell {

Application::Application() : state_(open_store()), context_{state_, hub_, {}, &cache_} {
    if (auto path = store_path()) context_.store_stamp = [path = *path] { return store_stamp(path); };
}

void Application::start_background_sync(std::chrono::milliseconds interval) {
    autosync_ = start_autosync(state_, hub_, interval);
    cache_keeper_ = std::jthread([this](std::stop_token stop) { keep_turn_cache_current(stop); });
}

void Application::keep_turn_cache_current(std::stop_token stop) {
    name_this_thread("runtally-cache");
    // A failure here is met again, and reported, by the next read.
    auto refresh = [this] { (void)state_.with_reader([this](Db& db) { return cache_.refresh(db); }); };
    refresh();
    std::mutex mutex;
    std::condition_variable_any wake;
    bool was_scanning = false;
    while (!stop.stop_requested()) {
        std::unique_lock lock(mutex);
        if (wake.wait_for(lock, stop, kSummaryPace, [] { return false; })) return;
        lock.unlock();
        // While a scan writes, and once after it, the cache takes in what changed, a little at a time: the
        // first view opened later then finds it current instead of reading thousands of units first.
        const bool scanning = state_.scanning.load();
        if (scanning || was_scanning) refresh();
        was_scanning = scanning;
    }
}

} // namespace runtally::shell
