#pragma once
// Checkpoints of the store's write-ahead log on a thread of their own, for the length of a scan.

#include "sqlite/db.hpp"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace runtally {

/// While alive, the connection's commits no longer checkpoint the log themselves: a second connection on a
/// thread of its own copies the log into the database, so the writer does not wait for the disk syncs that
/// copying makes. The log starts again from its beginning only when a copy has caught up with the writer, so
/// once it has grown past max_frames pages the writer waits for one. At the end, after any copy, the rest is
/// copied and the log emptied. The second connection only checkpoints: it reads and writes no rows and holds no
/// transaction, so the store's statements still all run on one connection. Without a second connection (an
/// in-memory database) nothing changes.
class BackgroundCheckpoints {
public:
    /// SQLite's own automatic checkpoint threshold, in log pages.
    static constexpr int kStartFrames = 1000;
    /// 64 MiB of 4 KiB pages.
    static constexpr int kMaxFrames = 16'384;

    explicit BackgroundCheckpoints(Db& db, int start_frames = kStartFrames, int max_frames = kMaxFrames);
    ~BackgroundCheckpoints();
    BackgroundCheckpoints(const BackgroundCheckpoints&) = delete;
    BackgroundCheckpoints& operator=(const BackgroundCheckpoints&) = delete;

private:
    static int on_commit(void* self, sqlite3* db, const char* schema, int frames);
    void run(std::stop_token stop);

    Db& db_;
    const int start_frames_;
    const int max_frames_;
    Db own_;
    int frames_at_ask_ = 0; ///< log length at the last ask; the writer's alone
    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::condition_variable copied_;
    std::uint64_t asked_ = 0; ///< copies asked for
    std::uint64_t done_ = 0;  ///< the last ask whose copy began after it and has finished
    std::jthread thread_;
};

} // namespace runtally
