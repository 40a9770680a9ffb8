/*
 * Checks how AppState hands the store to callbacks: with_store gives one user at a time the main
 * connection, with_reader gives a read that goes on beside it. A state built from an opening error
 * answers both calls with that error. The concurrent test steers a writer thread and the test
 * thread through two flags, so the order of events is fixed and does not depend on timing.
 */
#include "store/state.hpp"

#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

namespace runtally {
namespace {

TEST(AppState, UnopenedStoreAnswersWithItsOpeningText) {
    AppState state(std::unexpected(Error::text("本地数据库打不开（/x）：database error: file is not a database")));
    // The callback would return 1, so getting the opening text back shows that it was not used.
    auto result = state.with_store([](Db&) -> Result<int> { return 1; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "本地数据库打不开（/x）：database error: file is not a database");
}

TEST(AppState, AHolderThatThrowsLeavesTheLockBrokenForEveryLaterUser) {
    testing::TempHome home;
    AppState state(open_store());
    ASSERT_EQ(state.with_store([](Db& db) { return db.query_int("SELECT 41 + 1"); }), 42);

    // The exception does not leave with_store; its what() text comes back as the error.
    auto thrown = state.with_store([](Db&) -> Result<int> { throw std::runtime_error("boom"); });
    ASSERT_FALSE(thrown.has_value());
    EXPECT_EQ(thrown.error().message, "boom");

    // A second thread shows that the broken state belongs to the AppState and not to the thread
    // that threw.
    std::thread other([&] {
        auto later = state.with_store([](Db&) -> Result<int> { return 1; });
        ASSERT_FALSE(later.has_value());
        EXPECT_EQ(later.error().message, "本地库的锁坏了");
    });
    other.join();
}

TEST(AppState, AReadSeesOneCommitWhileTheWriterGoesOn) {
    testing::TempHome home;
    AppState state(open_store());
    const auto settings = [](Db& db) { return db.query_int("SELECT count(*) FROM settings"); };
    // A newly opened store holds one settings row, the baseline for the counts 1 and 2 below.
    ASSERT_EQ(state.with_store(settings), 1);

    std::mutex mutex;
    std::condition_variable changed;
    // Both flags are read and written under the mutex; the condition variable only signals that
    // one has changed.
    bool writer_holds_store = false;
    bool reader_done = false;
    // The store stays held, as a scan holds it, until the read is done.
    std::thread writer([&] {
        (void)state.with_store([&](Db&) -> Status {
            std::unique_lock lock(mutex);
            writer_holds_store = true;
            changed.notify_all();
            // Waiting releases the mutex but not the store, since the callback has not returned.
            // The predicate guards against wake-ups without a change.
            changed.wait(lock, [&] { return reader_done; });
            return {};
        });
    });
    {
        std::unique_lock lock(mutex);
        // Without this wait the read could finish before the writer took the store, and the test
        // would prove nothing.
        changed.wait(lock, [&] { return writer_holds_store; });
    }
    // If a read needed the store's lock, it would wait for the writer, which itself waits for the
    // read, and the test would hang.
    auto counts = state.with_reader([&](Db& reader) -> Result<std::pair<std::int64_t, std::int64_t>> {
        auto before = settings(reader);
        // Another connection commits between the read's two statements.
        auto other = open_store();
        if (!other) return std::unexpected(other.error());
        // Run outside an explicit transaction, the insert is committed when exec returns, so the
        // second count is taken after a finished commit.
        if (auto s = other->exec("INSERT INTO settings (key, value) VALUES ('k', 'v')"); !s)
            return std::unexpected(s.error());
        auto after = settings(reader);
        if (!before || !after) return std::unexpected(Error::text("no count"));
        return std::pair{*before, *after};
    });
    {
        std::lock_guard lock(mutex);
        reader_done = true;
    }
    changed.notify_all();
    writer.join();
    // The assertions stand after the join, because returning early with a joinable thread would
    // end the process.
    ASSERT_TRUE(counts.has_value()) << counts.error().message;
    EXPECT_EQ(counts->first, 1);
    EXPECT_EQ(counts->second, 1) << "a read saw a commit made after it began";
    // A new read starts from the current state: the first row plus the inserted one.
    EXPECT_EQ(state.with_reader(settings), 2);
}

TEST(AppState, ReadersCannotWrite) {
    testing::TempHome home;
    AppState state(open_store());
    // The reader passes the statement to the same exec that works through with_store's kind of
    // connection, so the refusal has to come from the reader itself.
    auto wrote = state.with_reader([](Db& db) { return db.exec("DELETE FROM settings"); });
    EXPECT_FALSE(wrote.has_value());
}

TEST(AppState, AnUnopenedStoreAnswersReadsWithItsOpeningText) {
    AppState state(std::unexpected(Error::text("本地数据库打不开（/x）：boom")));
    auto result = state.with_reader([](Db&) -> Result<int> { return 1; });
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "本地数据库打不开（/x）：boom");
}

} // namespace
} // namespace runtally
