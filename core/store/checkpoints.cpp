#include "store/checkpoints.hpp"

#include "platform/thread_name.hpp"
#include "store/open.hpp"

namespace runtally {

BackgroundCheckpoints::BackgroundCheckpoints(Db& db, int start_frames, int max_frames)
    : db_(db), start_frames_(start_frames), max_frames_(max_frames) {
    const char* file = sqlite3_db_filename(db.handle(), "main");
    if (file == nullptr || *file == '\0') return;
    auto own = Db::open(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX);
    // The store's own settings; reading the journal mode also opens the log, before which a checkpoint does nothing.
    if (!own || !own->exec(kStorePragmas)) return;
    own_ = std::move(*own);
    sqlite3_wal_hook(db_.handle(), &BackgroundCheckpoints::on_commit, this);
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

BackgroundCheckpoints::~BackgroundCheckpoints() {
    if (!thread_.joinable()) return;
    thread_.request_stop();
    thread_.join();
    // Back to SQLite's own checkpoints; this also removes the hook.
    sqlite3_wal_autocheckpoint(db_.handle(), kStartFrames);
    // After a long write the writer is idle now: copy the rest and give the log's disk space back.
    if (asked_ > 0) sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
}

// Runs on the writer's thread after each commit, with the log's length in pages.
int BackgroundCheckpoints::on_commit(void* self, sqlite3*, const char*, int frames) {
    auto* me = static_cast<BackgroundCheckpoints*>(self);
    // A restarted log counts from zero again.
    if (frames < me->frames_at_ask_) me->frames_at_ask_ = 0;
    // One copy per start_frames new pages: pages that later commits write again are copied once.
    if (frames < me->frames_at_ask_ + me->start_frames_ && frames < me->max_frames_) return SQLITE_OK;
    me->frames_at_ask_ = frames;
    std::unique_lock lock(me->mutex_);
    const std::uint64_t ask = ++me->asked_;
    me->wake_.notify_one();
    // Past the bound, wait for a copy that began after this commit: with the writer idle it reaches the end of
    // the log, so the next transaction starts the log again from its beginning.
    if (frames >= me->max_frames_) me->copied_.wait(lock, [&] { return me->done_ >= ask; });
    return SQLITE_OK;
}

void BackgroundCheckpoints::run(std::stop_token stop) {
    name_this_thread("runtally-ckpt");
    for (;;) {
        std::uint64_t ask = 0;
        {
            std::unique_lock lock(mutex_);
            if (!wake_.wait(lock, stop, [this] { return asked_ > done_; })) return;
            ask = asked_;
        }
        // PASSIVE never blocks the writer. A copy that fails (another process holds the log) is tried again at
        // the next ask.
        sqlite3_wal_checkpoint_v2(own_.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        {
            std::lock_guard lock(mutex_);
            done_ = ask;
        }
        copied_.notify_all();
    }
}

} // namespace runtally
