/*
 * Checks what open_store does with whatever it finds at the store's path: it creates a missing
 * database, migrates or rebuilds an older one, and refuses a newer, foreign or damaged one. Most
 * tests build a current store with open_store, fill it, undo parts of the schema with raw SQL and
 * set user_version back, then open it again. Snapshots, raw bytes and folder listings taken before
 * the second open show whether a refused or failed open left anything behind.
 */
#include "store/open.hpp"

#include "store/schema.hpp"
#include "support/db_snapshot.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::db_snapshot;
using testing::exec_on;
using testing::TempHome;

// A query that fails gives -1, so an error cannot pass for a count of 0.
std::int64_t count(Db& db, const std::string& sql) { return db.query_int(sql.c_str()).value_or(-1); }

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every name in the store's folder, so that a -wal or -shm file appearing beside a refused file shows.
std::string folder_listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    // directory_iterator gives names in no fixed order, so they are sorted to make the listing
    // comparable.
    std::ranges::sort(names);
    std::string out;
    for (const auto& name : names) out += name + ";";
    return out;
}

// Opening errors that concern a known path start with this text; the tests append the cause to it.
std::string open_error_prefix(const TempHome& home) {
    return "本地数据库打不开（" + home.store_file().string() + "）：";
}

// A store with one unit, session, turn and step, plus the rows a rescan cannot rebuild.
void fill_store(const std::filesystem::path& path) {
    // The store must already have the current schema: several inserts name no columns, so a column
    // added to `sources`, `benchmarks` or `fingerprints` has to be added here too. show_titles is
    // set to '0' because a new store has '1', which lets the tests tell a kept row from a newly
    // written default. It needs OR REPLACE since open_store has already written that key.
    exec_on(path, R"sql(
        INSERT INTO sources VALUES ('workbuddy', 'h1', 's1', 'main', 10, 20, 3, 1, 2, '{}', NULL, 5);
        INSERT INTO sessions (id, agent, source_path_hash, session_id, kind) VALUES (1, 'workbuddy', 'h1', 's1', 'main');
        INSERT INTO turns (id, session_rowid, ordinal, started_ms, ended_ms, model_ms, tool_ms, interaction_ms,
            other_ms, step_count, steps_with_usage, tool_call_count, tool_fail_count, model_error_count,
            duration_source, split) VALUES (1, 1, 0, 1, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0, 'inferred', 'inferred');
        INSERT INTO steps (turn_id, seq, at_ms, kind, bucket, duration_ms, step_index, is_step_start, has_error)
            VALUES (1, 0, 2, 'model_output', 'model', 1, 1, 1, 0);
        INSERT OR REPLACE INTO settings VALUES ('show_titles', '0');
        INSERT INTO benchmarks VALUES ('workbuddy', 's1', 0, 1, 'baseline', 9);
        INSERT INTO fingerprints VALUES ('workbuddy', NULL, NULL, '{"kinds":[],"fields":{}}', '{"kinds":[],"fields":{}}', 9);
    )sql");
}

TEST(OpenStore, NewFileGetsTheFullSchemaAndShowTitles) {
    TempHome home;
    auto db = open_store();
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(count(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'show_titles' AND value = '1'"), 1);

    // Lists each index, table and trigger by type and name, leaving out SQLite's own `sqlite_`
    // objects. A change to the schema has to be repeated in the expected text.
    auto stmt = db->prepare("SELECT type || ' ' || name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                            "ORDER BY type, name");
    ASSERT_TRUE(stmt.has_value());
    std::string objects;
    while (stmt->step().value_or(false)) objects += stmt->text(0) + ";";
    EXPECT_EQ(objects, "index benchmarks_by_label;index sessions_by_source;index step_starts;index steps_by_turn;"
                       "index turns_by_start;"
                       "table benchmarks;table fingerprints;table model_stats;table sessions;table settings;"
                       "table sources;table steps;table tool_stats;table turns;table unit_changes;"
                       "trigger unit_deleted;trigger unit_inserted;trigger unit_updated;");
    // foreign_keys belongs to the connection and is not saved in the file, so it has to be turned
    // on at each open. WAL mode, by contrast, is recorded in the database.
    EXPECT_EQ(db->query_int("PRAGMA foreign_keys").value_or(0), 1);
    auto mode = db->prepare("PRAGMA journal_mode");
    ASSERT_TRUE(mode && mode->step().value_or(false));
    EXPECT_EQ(mode->text(0), "wal");
}

// An old store is imitated by taking columns away from a current one: version 6 lacks
// tool_call_id, and version 5 lacks group_name as well. Both migrations empty the four scanned
// tables, whose rows a new scan can produce again.
TEST(OpenStore, MigrationsEmptyScannedDataAndKeepUserRows) {
    struct Case {
        const char* name;
        const char* prepare; // turns a freshly filled store into the old layout
    };
    const Case cases[] = {
        {"version 6", "ALTER TABLE steps DROP COLUMN tool_call_id; PRAGMA user_version = 6;"},
        {"version 5 without group_name", "ALTER TABLE sessions DROP COLUMN group_name; "
                                         "ALTER TABLE steps DROP COLUMN tool_call_id; PRAGMA user_version = 5;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        ASSERT_TRUE(open_store().has_value());
        fill_store(home.store_file());
        exec_on(home.store_file(), c.prepare);

        auto db = open_store();
        ASSERT_TRUE(db.has_value()) << db.error().message;
        EXPECT_EQ(count(*db, "PRAGMA user_version"), kSchemaVersion);
        for (const char* table : {"sources", "sessions", "turns", "steps"}) {
            EXPECT_EQ(count(*db, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
        }
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM benchmarks"), 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM fingerprints"), 1);
        // Still '0', so the user's choice was not replaced by the default of '1'.
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE value = '0'"), 1);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'group_name'"), 1);
    }
}

// Unlike versions 5 and 6, version 7 is upgraded in place: the missing index, log table, triggers
// and column are added and the scanned rows stay.
TEST(OpenStore, AVersion7StoreKeepsItsRowsAndGainsTheStepStartIndexTheLogOfUnitsAndCallIds) {
    TempHome home;
    ASSERT_TRUE(open_store().has_value());
    fill_store(home.store_file());
    exec_on(home.store_file(), "DROP INDEX step_starts; DROP TRIGGER unit_inserted; DROP TRIGGER unit_updated; "
                               "DROP TRIGGER unit_deleted; DROP TABLE unit_changes; "
                               "ALTER TABLE steps DROP COLUMN tool_call_id; PRAGMA user_version = 7;");

    auto db = open_store();
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(count(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'step_starts'"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pragma_table_info('steps') WHERE name = 'tool_call_id'"), 1);
    for (const char* table : {"sources", "sessions", "turns", "steps"}) {
        EXPECT_GT(count(*db, std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    }
    // Writes from now on are logged: an insert, an update and a delete of a unit.
    ASSERT_TRUE(db->exec("INSERT INTO sources SELECT 'qwenwork', path_hash, session_id, kind, byte_size, mtime_ms, "
                         "event_count, first_event_ms, last_event_ms, warnings_json, app_version, parsed_at_ms "
                         "FROM sources LIMIT 1; UPDATE sources SET mtime_ms = 1 WHERE agent = 'qwenwork'; "
                         "DELETE FROM sources WHERE agent = 'qwenwork';")
                    .has_value());
    // The copied unit has its own agent name, so its log rows can be counted apart. A count of 3
    // shows that the three triggers were restored and that deleting a unit keeps its earlier log
    // rows.
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM unit_changes WHERE agent = 'qwenwork'"), 3);
}

// Version 0 is what SQLite reports for a file whose user_version was not set, and -1 is below any
// real version. `meta` is not in the current schema, yet it is dropped here and not treated as a
// foreign table.
TEST(OpenStore, OldLayoutsAreDroppedAndRebuilt) {
    for (const char* version : {"3", "0", "-1"}) {
        SCOPED_TRACE(version);
        TempHome home;
        exec_on(home.store_file(),
                (std::string("CREATE TABLE meta (k TEXT, v TEXT); INSERT INTO meta VALUES (1, 2);"
                             "CREATE TABLE sources (old_column TEXT); INSERT INTO sources VALUES ('x');"
                             "PRAGMA user_version = ") +
                 version)
                    .c_str());
        auto db = open_store();
        ASSERT_TRUE(db.has_value()) << db.error().message;
        EXPECT_EQ(count(*db, "PRAGMA user_version"), kSchemaVersion);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'meta'"), 0);
        // Twelve columns show that `sources` was made anew; the old table had one.
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pragma_table_info('sources')"), 12);
        EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'show_titles' AND value = '1'"), 1);
    }
}

TEST(OpenStore, RefusedDatabasesAreLeftAsTheyWere) {
    struct Case {
        const char* name;
        const char* sql;
        std::string detail;
    };
    TempHome home;
    const std::string path = home.store_file().string();
    // The first case relies on kSchemaVersion being below 11. In the second, `sessions` is missing
    // from the message because the name is one of the store's own, so just the other two are
    // listed. The third shows that the table check also applies to a recent version, and the last
    // has a known table name but not its columns, so SQLite's own error comes through.
    const Case cases[] = {
        {"newer version", "CREATE TABLE sources (x); PRAGMA user_version = 11;",
         "这个数据库是更新版本的程序创建的，当前版本不打开它"},
        {"foreign tables", "CREATE TABLE notes (x); CREATE TABLE sessions (y); CREATE TABLE users (z);",
         path + " 里有不属于本程序的表（notes、users），不是本程序的数据库，没有动它"},
        {"foreign tables at version 8", "CREATE TABLE cache (x); PRAGMA user_version = 8;",
         path + " 里有不属于本程序的表（cache），不是本程序的数据库，没有动它"},
        {"a version 8 store whose sessions lack their columns", "CREATE TABLE sessions (y); PRAGMA user_version = 8;",
         "database error: no such column: agent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The home is shared by the cases, so the previous file goes first.
        std::filesystem::remove(home.store_file());
        exec_on(home.store_file(), c.sql);
        const auto before = db_snapshot(home.store_file());
        // Bytes are compared as well as the snapshot, because a change such as switching to WAL
        // mode alters the file's header while the tables stay the same.
        const auto bytes = file_bytes(home.store_file());

        auto db = open_store();
        ASSERT_FALSE(db.has_value());
        EXPECT_EQ(db.error().message, open_error_prefix(home) + c.detail);
        EXPECT_EQ(db_snapshot(home.store_file()), before);
        EXPECT_TRUE(file_bytes(home.store_file()) == bytes) << "the refused file's bytes changed";
        EXPECT_EQ(folder_listing(home.store_file().parent_path()), "runtally.db;");
    }
}

TEST(OpenStore, AFileThatIsNotADatabaseIsNotTouched) {
    TempHome home;
    std::filesystem::create_directories(home.store_file().parent_path());
    // The file needs some content: SQLite accepts an empty file as a new database.
    const std::string garbage(4096, 'x');
    // The unnamed stream is closed at the end of this statement, so the text is on file before
    // open_store runs.
    std::ofstream(home.store_file()) << garbage;

    auto db = open_store();
    ASSERT_FALSE(db.has_value());
    EXPECT_EQ(db.error().message, open_error_prefix(home) + "database error: file is not a database");
    std::ifstream in(home.store_file());
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);
}

// A plain file named `Library` blocks the folders below it. The message names the last folder of
// the path, not the component that stood in the way.
TEST(OpenStore, UncreatableDirectoryNamesItsLastComponent) {
    TempHome home;
    std::ofstream(home.path() / "Library") << "a file where a folder should be";
    auto db = open_store();
    ASSERT_FALSE(db.has_value());
    EXPECT_TRUE(db.error().message.starts_with(open_error_prefix(home) + "io error on com.halvoren.runtally: "))
        << db.error().message;
    EXPECT_FALSE(std::filesystem::exists(home.store_file()));
}

// An unset HOME and an empty one are treated alike. The message lacks the usual prefix because
// there is no store path to put in it.
TEST(OpenStore, MissingHomeGivesTheBareText) {
    for (const char* value : {static_cast<const char*>(nullptr), ""}) {
        TempHome home;
        if (value == nullptr) {
            ::unsetenv("HOME");
        } else {
            ::setenv("HOME", value, 1);
        }
        auto db = open_store();
        ASSERT_FALSE(db.has_value());
        EXPECT_EQ(db.error().message, "找不到用户主目录，无法定位本地数据库");
    }
}

// The migration must be one transaction: the trigger aborts its delete after an earlier statement
// has run, and that statement has to be undone too. Otherwise the store would be half changed and
// a later attempt would start from a layout that fits no version.
TEST(OpenStore, AMigrationThatFailsHalfWayLeavesTheOldVersionWhole) {
    TempHome home;
    ASSERT_TRUE(open_store().has_value());
    fill_store(home.store_file());
    // Version 5 without group_name; a trigger makes the migration's second statement fail after the first.
    exec_on(home.store_file(), "ALTER TABLE sessions DROP COLUMN group_name; PRAGMA user_version = 5;"
                               "CREATE TRIGGER stop_delete BEFORE DELETE ON sources "
                               "BEGIN SELECT RAISE(ABORT, 'interrupted'); END;");
    // Taken after the trigger is added, so the trigger is part of the state that must come back.
    const auto before = db_snapshot(home.store_file());

    auto failed = open_store();
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().message, open_error_prefix(home) + "database error: interrupted");
    EXPECT_EQ(db_snapshot(home.store_file()), before);

    // Once whatever stopped it is gone, the same store migrates.
    exec_on(home.store_file(), "DROP TRIGGER stop_delete");
    auto db = open_store();
    ASSERT_TRUE(db.has_value()) << db.error().message;
    EXPECT_EQ(count(*db, "PRAGMA user_version"), kSchemaVersion);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM pragma_table_info('sessions') WHERE name = 'group_name'"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM benchmarks"), 1);
}

// The two openers run as threads with separate connections. The one that gets the lock second must
// notice that the migration is done; if it trusted its first reading of version 5, it would add
// group_name again, and SQLite refuses a duplicate column.
TEST(OpenStore, TwoProcessesOpeningAnOldStoreMigrateItOnce) {
    TempHome home;
    ASSERT_TRUE(open_store().has_value());
    fill_store(home.store_file());
    exec_on(home.store_file(), "ALTER TABLE sessions DROP COLUMN group_name; PRAGMA user_version = 5;");

    // A third connection holds the write lock, so both openers read version 5 before either can migrate.
    auto holder = Db::open(home.store_file(), SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(holder.has_value());
    // IMMEDIATE takes the write lock at once, while in WAL mode other connections can still read
    // the version.
    ASSERT_TRUE(holder->exec("BEGIN IMMEDIATE").has_value());
    // Empty until its thread assigns it. Each thread writes its own result, and both are joined
    // before the results are read.
    std::optional<Result<Db>> first;
    std::optional<Result<Db>> second;
    std::thread a([&] { first = open_store_at(home.store_file()); });
    std::thread b([&] { second = open_store_at(home.store_file()); });
    // Gives both threads time to reach the lock. A thread slower than this would open a migrated
    // store, and the test would still pass but without the contest.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(holder->exec("COMMIT").has_value());
    a.join();
    b.join();

    for (auto* opened : {&*first, &*second}) {
        ASSERT_TRUE(opened->has_value()) << opened->error().message;
        EXPECT_EQ(count(**opened, "PRAGMA user_version"), kSchemaVersion);
    }
}

// Reopens a store that is already at the current version. Nothing may change while show_titles
// exists, even with the value '0'; once the row is deleted, the next open writes the default '1'
// and leaves the scanned rows alone.
TEST(OpenStore, ReopeningAVersionSevenStoreOnlyRestoresShowTitles) {
    TempHome home;
    ASSERT_TRUE(open_store().has_value());
    fill_store(home.store_file());
    const auto filled = db_snapshot(home.store_file());
    ASSERT_TRUE(open_store().has_value());
    EXPECT_EQ(db_snapshot(home.store_file()), filled);

    exec_on(home.store_file(), "DELETE FROM settings");
    auto db = open_store();
    ASSERT_TRUE(db.has_value());
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM settings WHERE key = 'show_titles' AND value = '1'"), 1);
    EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM turns"), 1);
}

} // namespace
} // namespace runtally
