#pragma once
// The process-wide application state: the one store connection (or the reason there is none) behind the store
// mutex, and the flag that keeps two scans from overlapping.
//
// Any thread may call with_store; it blocks while another thread holds the store.

#include "model/error.hpp"
#include "sqlite/db.hpp"

#include <atomic>
#include <exception>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>

namespace runtally {

inline constexpr std::string_view kStoreLockBroken = "本地库的锁坏了";

class AppState {
public:
    /// Keeps the connection, or the text of the error that prevented opening it.
    explicit AppState(Result<Db> store);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    /// Runs `work(Db&)` while holding the store mutex. `work` returns a Result. Fails with the stored opening
    /// text when there is no connection, and with "本地库的锁坏了" once an earlier holder threw while holding it.
    template <class F> auto with_store(F&& work) -> std::invoke_result_t<F, Db&>;

    /// Set while a scan runs.
    std::atomic<bool> scanning{false};

private:
    std::mutex mutex_;
    bool broken_ = false;
    std::variant<Db, std::string> store_;
};

template <class F> auto AppState::with_store(F&& work) -> std::invoke_result_t<F, Db&> {
    using R = std::invoke_result_t<F, Db&>;
    std::lock_guard lock(mutex_);
    if (broken_) return R(std::unexpected(Error::text(std::string(kStoreLockBroken))));
    if (auto* text = std::get_if<std::string>(&store_)) return R(std::unexpected(Error::text(*text)));
    try {
        return std::forward<F>(work)(std::get<Db>(store_));
    } catch (const std::exception& e) {
        // The connection may be mid-transaction; nobody may use it again.
        broken_ = true;
        return R(std::unexpected(Error::text(e.what())));
    } catch (...) {
        broken_ = true;
        return R(std::unexpected(Error::text(std::string(kStoreLockBroken))));
    }
}

} // namespace runtally
