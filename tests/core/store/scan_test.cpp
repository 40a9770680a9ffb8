/*
 * Runs scans over a temporary home and checks the reports, stored rows and events that come out.
 * scan_now finds an agent's transcript files, skips unchanged ones, stores the rest, removes units
 * whose files are gone and tells its progress to an EventSink; autosync_cycle does the same work
 * but announces just the changes. Both go through one AppState, which holds the store and the flag
 * that keeps two scans from running together. The fixture copies three transcripts into the home
 * before each test.
 */
#include "store/scan.hpp"

#include "store/open.hpp"
#include "support/gate_sink.hpp"
#include "support/temp_home.hpp"

#include <condition_variable>
#include <fstream>
#include <mutex>

#include <gtest/gtest.h>

namespace runtally {
namespace {

const std::filesystem::path kFixtures = std::filesystem::path(RUNTALLY_FIXTURES) / "workbuddy";

// Keeps events in order for the tests to inspect. The lock is needed because the background thread
// may emit while the test is polling.
class RecordingSink : public EventSink {
public:
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mutex_);
        events_.emplace_back(std::string(name), payload);
    }
    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(mutex_);
        // Returned as a copy, so the caller can walk through the list without holding the lock.
        return events_;
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> events_;
};

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        projects = home.path() / ".workbuddy" / "projects" / "shop";
        std::filesystem::create_directories(projects);
        for (const char* name : {"worked_turn", "tool_results", "titles"}) {
            std::filesystem::copy_file(kFixtures / (std::string(name) + ".jsonl"),
                                       projects / (std::string(name) + ".jsonl"));
        }
    }

    // Scans workbuddy alone, so index 0 is its report. A failed scan is recorded as a test failure
    // and gives a null value.
    Json scan(bool force = false) {
        auto result = scan_now(state, ScanOptions{.agents = {Agent::workbuddy}, .force = force}, sink);
        EXPECT_TRUE(result.has_value()) << (result ? "" : result.error().message);
        return result ? to_json(*result).value()["agents"][0] : Json();
    }

    std::int64_t count(const char* sql) {
        return state.with_store([&](Db& db) { return db.query_int(sql); }).value_or(-1);
    }

    // The order matters: open_store in state's initializer needs the temporary home in place, and
    // members are destroyed in reverse, so the store closes before the home is destroyed.
    testing::TempHome home;
    std::filesystem::path projects;
    AppState state{open_store()};
    RecordingSink sink;
};

TEST(ProgressThrottle, OnePerIntervalAndEveryChangeOfSourceOrPhase) {
    using namespace std::chrono_literals;
    ProgressThrottle throttle(100ms);
    // The times are made up from a fixed point, so the test neither sleeps nor depends on the
    // machine's speed.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1h;
    struct Step {
        Agent agent;
        std::string_view phase;
        std::chrono::milliseconds at;
        bool due;
    };
    // The event at 1 ms is the last one let through before 101 ms, which is exactly 100 ms later
    // and so due. The refusals at 50 and 99 ms must not restart the interval. At 151 and 152 ms
    // the time is too short, but first the phase changes and then the agent.
    const Step steps[] = {
        {Agent::workbuddy, "discovering", 0ms, true}, {Agent::workbuddy, "parsing", 1ms, true},
        {Agent::workbuddy, "parsing", 50ms, false},   {Agent::workbuddy, "parsing", 99ms, false},
        {Agent::workbuddy, "parsing", 101ms, true},   {Agent::workbuddy, "parsing", 150ms, false},
        {Agent::workbuddy, "done", 151ms, true},      {Agent::qwenwork, "done", 152ms, true},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(std::string(s.phase) + " at " + std::to_string(s.at.count()));
        EXPECT_EQ(throttle.due({s.agent, s.phase, 0, 0}, t0 + s.at), s.due);
    }
}

TEST_F(ScanTest, FirstScanParsesEverythingAndReportsInItsFixedShape) {
    const auto report = scan();
    std::vector<std::string> keys;
    for (const auto& [key, value] : report.items()) keys.push_back(key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"agent", "implemented", "root", "root_found", "app_version", "discovered",
                                        "parsed", "unchanged", "removed", "failures", "elapsed_ms", "fingerprint"}));
    EXPECT_EQ(report["root"], (home.path() / ".workbuddy").string());
    EXPECT_EQ(report["discovered"], 3);
    EXPECT_EQ(report["parsed"], 3);
    EXPECT_EQ(report["failures"], Json::array());
    EXPECT_EQ(report["fingerprint"]["addition_lines"], Json::array());
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns"), 3);

    std::vector<std::string> progress;
    for (const auto& [name, payload] : sink.events()) {
        EXPECT_EQ(name, "scan-progress");
        progress.push_back(payload["phase"].get<std::string>() + " " + payload["done"].dump() + "/" +
                           payload["total"].dump());
    }
    // Within a phase, progress comes at most ten times a second: the later units' may be left out.
    std::erase_if(progress, [](const std::string& p) { return p == "parsing 1/3" || p == "parsing 2/3"; });
    EXPECT_EQ(progress, (std::vector<std::string>{"discovering 0/0", "parsing 0/3", "done 3/3"}));
}

TEST_F(ScanTest, UnchangedUnitsAreSkippedUnlessForced) {
    scan();
    const auto again = scan();
    EXPECT_EQ(again["parsed"], 0);
    EXPECT_EQ(again["unchanged"], 3);
    // No file was parsed, so there is no structure to compare.
    EXPECT_TRUE(again["fingerprint"].is_null());
    // The second scan's phases are told too, though it parsed nothing.
    EXPECT_GE(sink.events().size(), 6u);

    const auto forced = scan(/*force=*/true);
    EXPECT_EQ(forced["parsed"], 3);
    EXPECT_EQ(forced["unchanged"], 0);
}

// The tag names its session by agent and session id, and removing the unit must leave it in place
// for a session that may come back.
TEST_F(ScanTest, VanishedUnitsAreRemovedButTheirBenchmarkTagsStay) {
    scan();
    ASSERT_TRUE(state.with_store(
        [](Db& db) { return db.exec("INSERT INTO benchmarks VALUES ('workbuddy', 'titles', 0, 20, 'demo', 1)"); }));
    std::filesystem::remove(projects / "titles.jsonl");
    const auto report = scan();
    EXPECT_EQ(report["removed"], 1);
    EXPECT_EQ(report["unchanged"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE session_id = 'titles'"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM benchmarks"), 1);

    // Empties the folder but keeps it. The root still exists, so the missing files count as
    // deleted, unlike in the next test.
    for (const auto& entry : std::filesystem::directory_iterator(projects)) std::filesystem::remove(entry.path());
    EXPECT_EQ(scan()["removed"], 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 0);
}

// With the root gone, finding no files says nothing about whether they were deleted, so the three
// stored units stay.
TEST_F(ScanTest, AMissingRootRemovesNothing) {
    scan();
    std::filesystem::rename(home.path() / ".workbuddy", home.path() / "moved");
    const auto report = scan();
    EXPECT_EQ(report["root_found"], false);
    EXPECT_EQ(report["discovered"], 0);
    EXPECT_EQ(report["removed"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources"), 3);
    EXPECT_EQ(sink.events().back().second["phase"], "done");
    EXPECT_EQ(sink.events().back().second["total"], 0);
}

TEST_F(ScanTest, AnUnreadableTranscriptIsAFailureAndKeepsItsOldRows) {
    // The extra unit is scanned once while readable, so it has old rows to lose.
    std::filesystem::copy_file(kFixtures / "worked_turn.jsonl", projects / "abc.jsonl");
    scan();
    const auto before = count("SELECT COUNT(*) FROM turns");
    // A link to a file whose reads fail even for root.
    std::filesystem::remove(projects / "abc.jsonl");
    // Reading this file from its start fails because nothing is mapped at address 0. The link
    // itself is still found, so the unit counts as a failure and not as removed. This needs
    // Linux's /proc.
    std::filesystem::create_symlink("/proc/self/mem", projects / "abc.jsonl");
    const auto report = scan();
    ASSERT_EQ(report["failures"].size(), 1u);
    EXPECT_EQ(report["failures"][0]["label"], "abc");
    EXPECT_TRUE(report["failures"][0]["error"].get<std::string>().starts_with("io error on "));
    EXPECT_EQ(report["parsed"], 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns"), before);
    EXPECT_EQ(scan()["failures"].size(), 1u); // tried again next time
}

TEST_F(ScanTest, TitlesFollowTheSetting) {
    scan();
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE title IS NOT NULL"), 1);
    ASSERT_TRUE(state.with_store(
        [](Db& db) { return db.exec("UPDATE settings SET value = '0'; UPDATE sessions SET title = NULL;"); }));
    // Forced because the files have not changed; a plain scan would skip them and the titles would
    // stay empty whatever the setting.
    scan(/*force=*/true);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE title IS NOT NULL"), 0);
}

TEST_F(ScanTest, AgentsAreSortedAndDeduplicated) {
    auto result = scan_now(state, ScanOptions{.agents = {Agent::doubaowork, Agent::workbuddy, Agent::workbuddy}}, sink);
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->agents.size(), 2u);
    EXPECT_EQ(result->agents[0].agent, Agent::workbuddy);
    EXPECT_EQ(result->agents[1].agent, Agent::doubaowork);
    // An empty agent list means all three.
    auto all = scan_now(state, ScanOptions{}, sink);
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(all->agents.size(), 3u);
}

// The gate holds the first scan inside an emit, so the scan is known to be under way when the
// second is tried. The second must return an error and not wait, since the gate opens later in
// this same thread.
TEST_F(ScanTest, ASecondScanFailsAtOnceWhileOneRuns) {
    testing::GateSink gate;
    std::thread first([&] { EXPECT_TRUE(scan_now(state, ScanOptions{.agents = {Agent::workbuddy}}, gate)); });
    gate.wait_entered();
    auto second = scan_now(state, ScanOptions{.agents = {Agent::workbuddy}}, sink);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().message, "已经有一个扫描在进行了");
    EXPECT_FALSE(autosync_cycle(state, sink)); // the background cycle is skipped too
    // Must come before join, which would otherwise wait for a scan that cannot finish.
    gate.release();
    first.join();
    EXPECT_TRUE(scan_now(state, ScanOptions{.agents = {Agent::workbuddy}}, sink).has_value());
}

TEST_F(ScanTest, BackgroundCyclesAnnounceOnlyChanges) {
    EXPECT_TRUE(autosync_cycle(state, sink));
    ASSERT_EQ(sink.events().size(), 1u); // no progress events from the background
    EXPECT_EQ(sink.events()[0].first, "data-updated");
    EXPECT_EQ(sink.events()[0].second["agents"][0]["parsed"], 3);

    // True means that the cycle ran, not that it found something.
    EXPECT_TRUE(autosync_cycle(state, sink));
    EXPECT_EQ(sink.events().size(), 1u); // nothing changed, nothing said

    std::ofstream(projects / "new.jsonl") << R"({"type":"message","role":"user","timestamp":5})"
                                          << "\n";
    {
        auto thread = start_autosync(state, sink, std::chrono::milliseconds(10));
        // Waits up to 500 * 10 ms = 5 seconds but leaves as soon as the second event arrives.
        for (int i = 0; i < 500 && sink.events().size() < 2; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // Exactly two: cycles that ran after the new file was stored must stay silent.
    EXPECT_EQ(sink.events().size(), 2u);
}

TEST(ScanUnusableStore, CommandsGetTheOpeningTextAndTheBackgroundSkips) {
    AppState state(std::unexpected(Error::text("本地数据库打不开（x）：boom")));
    RecordingSink sink;
    auto result = scan_now(state, ScanOptions{}, sink);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().message, "本地数据库打不开（x）：boom");
    // The flag must be cleared on this early failure too, or later scans would be refused as
    // already running.
    EXPECT_FALSE(state.scanning.load());
    EXPECT_FALSE(autosync_cycle(state, sink));
    EXPECT_TRUE(sink.events().empty());
}

TEST(ScanLabels, FileNameWithoutExtension) {
    // Just the last extension is cut, so x.tar.gz gives x.tar, and a leading dot does not start an
    // extension.
    EXPECT_EQ(unit_label("/a/b/abc.jsonl"), "abc");
    EXPECT_EQ(unit_label("/a/b/x.tar.gz"), "x.tar");
    EXPECT_EQ(unit_label("/a/.hidden"), ".hidden");
    EXPECT_EQ(unit_label("/a/noext"), "noext");
}

} // namespace
} // namespace runtally
