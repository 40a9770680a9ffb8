#pragma once
// The process-wide application state: the one writing store connection (or the reason there is none) behind the
// store mutex, a few reading connections beside it, and the flag that keeps two scans from overlapping.
//
// Any thread may call with_store, which blocks while another thread holds the store (a scan holds it throughout),
// and with_reader, which waits only for a free reader: reads see the last commit while a scan writes.

#include "model/error.hpp"
#include "sqlite/db.hpp"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

namespace runtally {

inline constexpr std::string_view kStoreLockBroken = "本地库的锁坏了";

class AppState {
public:
    /// Readers opened beside a store that has a file: one per core of the machines RunTally is built for.
    static constexpr std::size_t kReaders = 2;

    /// Keeps the connection, or the text of the error that prevented opening it, and opens the readers.
    explicit AppState(Result<Db> store, std::size_t readers = kReaders);
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;

    /// Runs `work(Db&)` while holding the store mutex. `work` returns a Result. Fails with the stored opening
    /// text when there is no connection, and with "本地库的锁坏了" once an earlier holder threw while holding it.
    template <class F> auto with_store(F&& work) -> std::invoke_result_t<F, Db&>;

    /// Runs `work(Db&)` on a reader in one read transaction, so that everything it reads is the store as of
    /// one commit: a scan commits unit by unit, and a read sees each unit's old rows or its new ones. `work`
    /// must not write. Where no reader could be opened (a store without a file) this is with_store.
    template <class F> auto with_reader(F&& work) -> std::invoke_result_t<F, Db&>;

    /// Set while a scan runs.
    std::atomic<bool> scanning{false};

private:
    Db& take_reader();
    void give_back(Db& reader);

    std::mutex mutex_;
    bool broken_ = false;
    std::variant<Db, std::string> store_;

    std::mutex readers_mutex_;
    std::condition_variable reader_freed_;
    std::vector<Db> readers_;
    std::vector<Db*> free_readers_;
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

template <class F> auto AppState::with_reader(F&& work) -> std::invoke_result_t<F, Db&> {
    using R = std::invoke_result_t<F, Db&>;
    if (readers_.empty()) return with_store(std::forward<F>(work));
    Db& reader = take_reader();
    struct GiveBack {
        AppState& state;
        Db& reader;
        ~GiveBack() { state.give_back(reader); }
    } give_back{*this, reader};
    auto tx = Transaction::begin(reader);
    if (!tx) return R(std::unexpected(tx.error()));
    // The transaction ends with a rollback, which for a read changes nothing; the reader stays usable even
    // when `work` throws.
    try {
        return std::forward<F>(work)(reader);
    } catch (const std::exception& e) {
        return R(std::unexpected(Error::text(e.what())));
    } catch (...) {
        return R(std::unexpected(Error::text(std::string(kStoreLockBroken))));
    }
}

} // namespace runtally
