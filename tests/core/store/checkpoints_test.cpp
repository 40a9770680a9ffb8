/*
 * Exercises BackgroundCheckpoints, which is kept in scope during a write to stop SQLite's
 * write-ahead log from growing without limit. The tests commit batches of about twenty pages on
 * one connection, then look at the `-wal` file and the connection's settings after the object is
 * destroyed. A long write must pass through checkpoints, a short one must not, and an in-memory
 * database must work unchanged.
 */
#include "store/checkpoints.hpp"

#include "support/temp_home.hpp"

#include <filesystem>

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::TempHome;

constexpr int kPage = 4096;
constexpr int kPagesPerCommit = 20;

// A missing log counts as 0, the same as an empty one.
std::uintmax_t log_size(const std::filesystem::path& db) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(db.string() + "-wal", ec);
    return ec ? 0 : size;
}

Db open_log_db(const std::filesystem::path& path) {
    auto db = Db::open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    EXPECT_TRUE(db.has_value());
    EXPECT_TRUE(db->exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;"
                         "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, body BLOB)"));
    return std::move(*db);
}

// One transaction that adds about kPagesPerCommit pages.
void commit_pages(Db& db) {
    ASSERT_TRUE(db.exec("BEGIN"));
    auto insert = db.cached("INSERT INTO t (body) VALUES (zeroblob(?1))");
    ASSERT_TRUE(insert.has_value());
    // A blob of 4096 - 100 = 3,996 bytes leaves room for the page and row headers, so a row fills
    // about one page.
    for (int i = 0; i < kPagesPerCommit; ++i) ASSERT_TRUE((*insert)->execute(kPage - 100));
    ASSERT_TRUE(db.exec("COMMIT"));
}

TEST(BackgroundCheckpoints, LongWriteKeepsTheLogBoundedAndEmptiesItAtTheEnd) {
    TempHome home;
    const auto path = home.path() / "t.db";
    Db db = open_log_db(path);
    constexpr int kMax = 200;
    constexpr int kCommits = 150; // 3,000 pages: the log would pass kMax fifteen times over
    {
        const BackgroundCheckpoints checkpoints(db, 50, kMax);
        std::uintmax_t largest = 0;
        for (int c = 0; c < kCommits; ++c) {
            commit_pages(db);
            // Sampled after each commit. The limit below is 32 + 225 * 4,120 = 927,032 bytes: the
            // log's 32-byte header, then frames of one page plus a 24-byte header.
            largest = std::max(largest, log_size(path));
        }
        // The bound, plus the commit that crossed it.
        EXPECT_LE(largest, 32u + (kMax + kPagesPerCommit + 5) * (kPage + 24u));
        EXPECT_GT(largest, 0u);
    }
    // The connection is still open, so SQLite has not removed the log by itself; it was emptied
    // when the object ended.
    EXPECT_EQ(log_size(path), 0u);
    EXPECT_EQ(db.query_int("PRAGMA wal_autocheckpoint").value_or(-1), BackgroundCheckpoints::kStartFrames);

    // A separate connection must find all 150 * 20 = 3,000 rows.
    auto other = Db::open(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(other.has_value());
    EXPECT_EQ(other->query_int("SELECT COUNT(*) FROM t").value_or(-1), kCommits * kPagesPerCommit);
    auto check = other->prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check && check->step().value_or(false));
    EXPECT_EQ(check->text(0), "ok");
}

TEST(BackgroundCheckpoints, ShortWriteLeavesTheLogToSqlite) {
    TempHome home;
    const auto path = home.path() / "t.db";
    Db db = open_log_db(path);
    {
        const BackgroundCheckpoints checkpoints(db, 50, 200);
        commit_pages(db);
    }
    // Nothing was copied, so nothing was forced to disk at the end either.
    EXPECT_GT(log_size(path), 0u);
    EXPECT_EQ(db.query_int("PRAGMA wal_autocheckpoint").value_or(-1), BackgroundCheckpoints::kStartFrames);
}

TEST(BackgroundCheckpoints, InMemoryDatabaseIsLeftAlone) {
    auto db = Db::open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db.has_value());
    ASSERT_TRUE(db->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body BLOB)"));
    {
        // Limits of 1 and 2 are far below this commit's size, but an in-memory database has no log
        // file to copy from.
        const BackgroundCheckpoints checkpoints(*db, 1, 2);
        commit_pages(*db);
    }
    EXPECT_EQ(db->query_int("SELECT COUNT(*) FROM t").value_or(-1), kPagesPerCommit);
}

} // namespace
} // namespace runtally
