#pragma once
// Runs a list of jobs in order on one worker thread, at most `depth` results ahead of the consumer, who takes
// them in the same order. Lets the scan parse the next unit while it writes the previous one, with the
// results, and so the progress events and failures, still in listed order. Memory stays bounded by `depth`.
//
// take() is called by one consumer thread; destroying the prefetcher stops the worker after its current job.

#include "platform/thread_name.hpp"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace runtally {

template <class T> class OrderedPrefetch {
public:
    OrderedPrefetch(std::size_t jobs, std::size_t depth, std::function<T(std::size_t)> run)
        : jobs_(jobs), depth_(depth), run_(std::move(run)), worker_([this](std::stop_token stop) { work(stop); }) {}

    OrderedPrefetch(const OrderedPrefetch&) = delete;
    OrderedPrefetch& operator=(const OrderedPrefetch&) = delete;

    ~OrderedPrefetch() {
        worker_.request_stop();
        {
            std::lock_guard lock(mutex_);
            changed_.notify_all();
        }
    }

    /// The result of the next job, waiting for it if need be.
    T take() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !ready_.empty(); });
        T result = std::move(ready_.front());
        ready_.pop_front();
        changed_.notify_all();
        return result;
    }

    /// Hands a used result back so that the worker, which allocated it, also frees it: glibc frees memory of
    /// another thread's arena noticeably slower, and the consumer is the busier thread.
    void give_back(T&& used) {
        std::lock_guard lock(mutex_);
        returned_.push_back(std::move(used));
        changed_.notify_all();
    }

private:
    void work(std::stop_token stop) {
        name_this_thread("runtally-parse");
        for (std::size_t i = 0; i < jobs_; ++i) {
            std::deque<T> used;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return ready_.size() < depth_ || stop.stop_requested(); });
                if (stop.stop_requested()) return;
                used.swap(returned_);
            }
            used.clear();
            T result = run_(i);
            std::lock_guard lock(mutex_);
            ready_.push_back(std::move(result));
            changed_.notify_all();
        }
    }

    std::size_t jobs_;
    std::size_t depth_;
    std::function<T(std::size_t)> run_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<T> ready_;
    std::deque<T> returned_;
    std::jthread worker_; // last: started after, and joined before, everything it uses
};

} // namespace runtally
