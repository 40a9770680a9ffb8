/*
 * Checks the life of a PrivateCopy: make copies a database into the cache folder under a name of
 * its own, open reads the copy, and the files go when the object does. Further tests cover the
 * write-ahead log, which has to be copied with the database, and old copies that a later make
 * clears away. Each test works in a TempHome, so originals and copies lie in a throwaway folder.
 */
#include "adapters/private_copy.hpp"

#include "support/db_snapshot.hpp"
#include "support/temp_home.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::TempHome;

TEST(PrivateCopy, CopiesGetDistinctNamesAndAreRemovedAfterUse) {
    TempHome home;
    const auto original = home.path() / "app.db";
    testing::exec_on(original, "CREATE TABLE t (x); INSERT INTO t VALUES (7);");
    // Kept outside the block: both copies are destroyed at its end, and the path is needed after
    // that.
    std::filesystem::path first_path;
    {
        auto first = PrivateCopy::make(original, "demo");
        auto second = PrivateCopy::make(original, "demo");
        ASSERT_TRUE(first && second);
        EXPECT_NE(first->path(), second->path());
        // The process id keeps the copies of two running processes apart; what follows it has to
        // differ between copies made by one process.
        EXPECT_TRUE(first->path().filename().string().starts_with("demo-" + std::to_string(::getpid()) + "-"));
        EXPECT_EQ(first->path().extension(), ".db");
        EXPECT_FALSE(std::filesystem::exists(first->path().string() + "-wal")); // none to copy
        auto db = first->open();
        ASSERT_TRUE(db.has_value());
        EXPECT_EQ(db->query_int("SELECT x FROM t").value_or(0), 7);
        first_path = first->path();
    }
    EXPECT_FALSE(std::filesystem::exists(first_path));
    // An empty folder shows that the second copy is gone too, along with whatever SQLite may have
    // put beside the opened one.
    EXPECT_TRUE(std::filesystem::is_empty(first_path.parent_path()));
}

TEST(PrivateCopy, TheWriteAheadLogComesAlong) {
    TempHome home;
    const auto original = home.path() / "live.db";
    // A writer that keeps its connection open leaves committed rows only in the -wal file.
    auto writer = Db::open(original, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE).value();
    // With autocheckpoint at 0, commits are not moved into the main file while the writer stays
    // open. The table is created after the switch to WAL, so a copy of the main file alone would
    // lack even the table.
    ASSERT_TRUE(writer.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; CREATE TABLE t (x);"
                            "INSERT INTO t VALUES (1), (2);"));
    ASSERT_TRUE(std::filesystem::exists(original.string() + "-wal"));
    auto copy = PrivateCopy::make(original, "live");
    ASSERT_TRUE(copy.has_value());
    EXPECT_TRUE(std::filesystem::exists(copy->path().string() + "-wal"));
    EXPECT_EQ(copy->open().value().query_int("SELECT COUNT(*) FROM t").value_or(0), 2);
}

TEST(PrivateCopy, StaleCopiesOfTheSamePurposeAreCleanedUp) {
    TempHome home;
    const auto cache = home.path() / "Library/Caches/com.halvoren.runtally";
    std::filesystem::create_directories(cache);
    const auto old_time = std::filesystem::file_time_type::clock::now() - std::chrono::hours(25);
    for (const char* name : {"demo-1-0.db", "other-1-0.db", "demo-2-0.db"}) std::ofstream(cache / name) << "x";
    std::filesystem::last_write_time(cache / "demo-1-0.db", old_time);
    std::filesystem::last_write_time(cache / "other-1-0.db", old_time);

    const auto original = home.path() / "app.db";
    testing::exec_on(original, "CREATE TABLE t (x);");
    // make itself clears stale files, so the effect shows after this one call. Its copy is a
    // temporary and ends with the statement.
    ASSERT_TRUE(PrivateCopy::make(original, "demo").has_value());
    EXPECT_FALSE(std::filesystem::exists(cache / "demo-1-0.db")); // a day old: gone
    EXPECT_TRUE(std::filesystem::exists(cache / "demo-2-0.db"));  // recent: kept
    EXPECT_TRUE(std::filesystem::exists(cache / "other-1-0.db")); // other purpose: kept
}

TEST(PrivateCopy, FailsWithoutHomeOrDatabase) {
    TempHome home;
    EXPECT_FALSE(PrivateCopy::make(home.path() / "missing.db", "demo").has_value());
    ::unsetenv("HOME");
    EXPECT_FALSE(PrivateCopy::make(home.path() / "missing.db", "demo").has_value());
}

} // namespace
} // namespace runtally
