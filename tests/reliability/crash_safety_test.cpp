// Killing a scan at any moment must leave a store that opens, passes SQLite's checks and holds every unit
// either as it was before that scan or as the scan meant to write it, never a mix.

#include "child_process.hpp"
#include "sqlite/db.hpp"
#include "store/open.hpp"
#include "support/temp_home.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include <gtest/gtest.h>

namespace runtally {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

/// agent/path_hash -> everything the store holds for that unit, but the time it was parsed.
using Units = std::map<std::string, std::string>;

Units read_units(Db& db) {
    auto stmt = db.prepare(R"sql(
        SELECT s.agent || '/' || s.path_hash,
               s.session_id || '|' || s.kind || '|' || s.byte_size || '|' || s.mtime_ms || '|' || s.event_count
                 || '|' || IFNULL(s.first_event_ms, '') || '|' || IFNULL(s.last_event_ms, '') || '|' || s.warnings_json
                 || '|sessions=' || (SELECT COUNT(*) FROM sessions x
                                      WHERE x.agent = s.agent AND x.source_path_hash = s.path_hash)
                 || '|turns=' || (SELECT COUNT(*) || ',' || IFNULL(SUM(t.model_ms + t.tool_ms + t.other_ms), 0)
                                    FROM turns t JOIN sessions x ON t.session_rowid = x.id
                                   WHERE x.agent = s.agent AND x.source_path_hash = s.path_hash)
                 || '|steps=' || (SELECT COUNT(*) FROM steps st JOIN turns t ON st.turn_id = t.id
                                    JOIN sessions x ON t.session_rowid = x.id
                                   WHERE x.agent = s.agent AND x.source_path_hash = s.path_hash)
          FROM sources s)sql");
    Units units;
    if (!stmt) return units;
    while (stmt->step().value_or(false)) units[stmt->text(0)] = stmt->text(1);
    return units;
}

class CrashSafety : public ::testing::Test {
protected:
    fs::path transcripts() const { return home.path() / ".workbuddy" / "projects"; }
    fs::path store() const { return home.store_file(); }

    /// Scans to the end and returns how long it took.
    Clock::duration full_scan() {
        const auto start = Clock::now();
        EXPECT_EQ(testing::run_to_end({RUNTALLY_BINARY, "scan"}), 0);
        return Clock::now() - start;
    }

    /// The store files, so every killed scan can start from the same store.
    std::vector<fs::path> store_files() const {
        return {store(), store().string() + "-wal", store().string() + "-shm", store().string() + "-journal"};
    }
    void save_store(const fs::path& to) {
        fs::remove_all(to);
        fs::create_directories(to);
        for (const auto& file : store_files()) {
            if (fs::exists(file)) fs::copy_file(file, to / file.filename());
        }
    }
    void restore_store(const fs::path& from) {
        for (const auto& file : store_files()) {
            fs::remove(file);
            if (fs::exists(from / file.filename())) fs::copy_file(from / file.filename(), file);
        }
    }
    Units units_in_store() {
        auto db = open_store_at(store());
        EXPECT_TRUE(db.has_value());
        return db ? read_units(*db) : Units{};
    }

    /// Opens the store as the app would and checks it, unit by unit, against what it held before the scan
    /// (`before`) and what the scan would have written (`after`).
    void check_store(const Units& before, const Units& after) {
        auto db = open_store_at(store());
        ASSERT_TRUE(db.has_value()) << db.error().message;
        auto integrity = db->prepare("PRAGMA integrity_check");
        ASSERT_TRUE(integrity.has_value());
        ASSERT_TRUE(integrity->step().value_or(false));
        EXPECT_EQ(integrity->text(0), "ok");
        auto fk = db->prepare("PRAGMA foreign_key_check");
        ASSERT_TRUE(fk.has_value());
        EXPECT_FALSE(fk->step().value_or(true)) << "a row points at nothing";
        const Units held_units = read_units(*db);
        for (const auto& [unit, held] : held_units) {
            const auto old_it = before.find(unit);
            const auto new_it = after.find(unit);
            const bool is_old = old_it != before.end() && old_it->second == held;
            const bool is_new = new_it != after.end() && new_it->second == held;
            EXPECT_TRUE(is_old || is_new) << unit << " holds " << held;
        }
        for (const auto& [unit, held] : before) {
            if (after.contains(unit)) {
                EXPECT_TRUE(held_units.contains(unit)) << unit << " vanished mid-scan";
            }
        }
    }

    testing::TempHome home;
};

TEST_F(CrashSafety, ScansKilledAtRandomMomentsLeaveEveryUnitOldOrNew) {
    ASSERT_EQ(testing::run_to_end({RUNTALLY_GEN_WORKBUDDY, "--out", home.path().string(), "--sessions", "60", "--lines",
                                   "12000", "--seed", "5"}),
              0);
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(transcripts())) {
        if (entry.is_regular_file() && entry.path().extension() == ".jsonl") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 20u);

    // Each phase changes the files, then kills scans at random moments; the last scan of a phase runs to its
    // end, so the next phase starts from a known store.
    const std::function<void()> changes[] = {
        [] {},
        [&] { // every third transcript loses its second half, every seventh disappears
            for (std::size_t i = 0; i < files.size(); ++i) {
                if (i % 7 == 0) {
                    fs::remove(files[i]);
                } else if (i % 3 == 0) {
                    std::ifstream in(files[i]);
                    std::vector<std::string> lines;
                    for (std::string line; std::getline(in, line);) lines.push_back(line);
                    in.close();
                    std::ofstream out(files[i], std::ios::trunc);
                    for (std::size_t n = 0; n < lines.size() / 2; ++n) out << lines[n] << "\n";
                }
            }
        },
        [&] { // new sessions arrive
            const auto extra = home.path() / "extra";
            ASSERT_EQ(testing::run_to_end({RUNTALLY_GEN_WORKBUDDY, "--out", extra.string(), "--sessions", "30",
                                           "--lines", "6000", "--seed", "6"}),
                      0);
            fs::copy(extra / ".workbuddy" / "projects", transcripts(),
                     fs::copy_options::recursive | fs::copy_options::skip_existing);
        },
    };
    std::mt19937 random(20261213);
    const fs::path saved = home.path() / "saved-store";
    Units before;
    int kills = 0;
    for (const auto& change : changes) {
        change();
        // The scan every kill interrupts: from the same store each time, and timed once to its end.
        save_store(saved);
        const auto took = full_scan();
        const Units after = units_in_store();
        ASSERT_FALSE(after.empty());
        const auto longest = std::chrono::duration_cast<std::chrono::microseconds>(took).count();
        std::uniform_int_distribution<long long> moment(0, longest * 9 / 10);
        // A scan that ends before its kill does not count; a phase goes on until seven scans died mid-way.
        for (int round = 0, killed = 0; killed < 7 && round < 20; ++round) {
            restore_store(saved);
            testing::ChildProcess scan({RUNTALLY_BINARY, "scan"});
            ASSERT_TRUE(scan.started());
            std::this_thread::sleep_for(std::chrono::microseconds(moment(random)));
            scan.kill_now();
            if (scan.wait() == -SIGKILL) ++killed, ++kills;
            check_store(before, after);
            if (HasFailure()) return;
        }
        full_scan();
        EXPECT_EQ(units_in_store(), after) << "a scan after a killed one completes the work";
        before = after;
    }
    std::cout << "scans killed: " << kills << "\n";
    EXPECT_GE(kills, 20);
}

} // namespace
} // namespace runtally
