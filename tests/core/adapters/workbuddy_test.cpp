#include "adapters/workbuddy/workbuddy.hpp"

#include "model/hash.hpp"
#include "model/timestamp.hpp"
#include "store/clock.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"
#include "support/db_snapshot.hpp"
#include "support/temp_home.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/capability.h>
#include <sys/syscall.h>
#endif

namespace runtally {
namespace {

using testing::TempHome;

const std::filesystem::path kFixtures = std::filesystem::path(RUNTALLY_FIXTURES) / "workbuddy";
constexpr std::int64_t kT0 = 1'700'000'000'000; // the fixtures' times count from here

ParsedSource parse_fixture(const std::string& name, bool keep_titles = true) {
    SourceRef ref;
    ref.path = kFixtures / name;
    auto parsed = WorkBuddyAdapter().parse(ref, kFixtures, keep_titles);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    return parsed ? std::move(*parsed) : ParsedSource{};
}

const TurnRecord& only_turn(const ParsedSource& parsed) {
    static const TurnRecord kNone;
    if (parsed.sessions.size() != 1 || parsed.sessions[0].turns.size() != 1) {
        ADD_FAILURE() << "expected one session with one turn";
        return kNone;
    }
    return parsed.sessions[0].turns[0];
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(WorkBuddyParse, AWholeTurnBecomesStepsUsageAndContext) {
    const auto parsed = parse_fixture("worked_turn.jsonl");
    const auto& turn = only_turn(parsed);
    EXPECT_EQ(parsed.event_count, 9);
    EXPECT_EQ(parsed.first_event_ms, kT0);
    EXPECT_EQ(parsed.last_event_ms, kT0 + 40000);
    EXPECT_EQ(parsed.session_id, "worked_turn");
    EXPECT_EQ(parsed.sessions[0].workspace_hash, short_hash("/Users/demo/code/shop"));
    EXPECT_EQ(parsed.sessions[0].started_ms, kT0);

    EXPECT_EQ(turn.started_ms, kT0 + 1000);
    EXPECT_EQ(turn.ended_ms, kT0 + 39000);
    EXPECT_EQ(turn.marker_ms, kT0 + 40000);
    EXPECT_EQ(turn.end_reason, "end_turn");
    EXPECT_EQ(turn.model_ms, 5000);
    EXPECT_EQ(turn.tool_ms, 33000);
    EXPECT_EQ(turn.interaction_ms, 30000); // AskUserQuestion waits for the user
    EXPECT_EQ(turn.other_ms, 1000);
    EXPECT_EQ(turn.step_count, 3);
    EXPECT_EQ(turn.steps_with_usage, 3);
    const Usage expected_usage{.input_tokens = 3500,
                               .output_tokens = 160,
                               .cached_tokens = 500,
                               .reasoning_tokens = 20,
                               .cost = 0.75,
                               .cost_unit = "credit"};
    EXPECT_EQ(turn.usage, expected_usage);
    const ContextUsage expected_context{12000, 3000, 6000, 2000, 500, 500};
    EXPECT_EQ(turn.context, expected_context);
    EXPECT_EQ(turn.tool_stats, (std::vector<ToolStat>{{"AskUserQuestion", 1, 0, 30000}, {"Bash", 1, 0, 3000}}));
    EXPECT_EQ(turn.model_stats, (std::vector<ModelStat>{{"glm-5", 3, 5000, 3500, 160, 0.75}}));
}

TEST(WorkBuddyParse, BadLinesAreCountedAndNeverStopTheParse) {
    const auto parsed = parse_fixture("bad_lines.jsonl");
    EXPECT_EQ(parsed.event_count, 10);
    EXPECT_EQ(parsed.warnings.skipped_lines, 7);
    EXPECT_EQ(parsed.warnings.events_without_timestamp, 2);
    EXPECT_EQ(parsed.warnings.unknown_event_types,
              (decltype(parsed.warnings.unknown_event_types){{"<none>", 1}, {"message:system", 1}, {"mystery", 2}}));
    EXPECT_EQ(parsed.first_event_ms, kT0 + 1000);
    EXPECT_EQ(parsed.last_event_ms, kT0 + 3500); // the line behind a byte-order mark is read
    const auto& turn = only_turn(parsed);
    EXPECT_EQ(turn.steps.size(), 2u);
    EXPECT_EQ(turn.steps[0].at_ms, kT0 + 3000); // "...3000.9 " as text, truncated
    EXPECT_EQ(turn.model_ms, 2500);

    EXPECT_EQ(parsed.structure.kinds,
              (std::set<std::string, std::less<>>{"event:<none>", "event:message:system", "event:message:user",
                                                  "event:model-usage", "event:mystery", "event:reasoning"}));
    EXPECT_EQ(parsed.structure.fields.at("event:<none>"), (std::set<std::string, std::less<>>{"note", "timestamp"}));
    EXPECT_EQ(parsed.structure.fields.at("event:reasoning"),
              (std::set<std::string, std::less<>>{"providerData", "timestamp", "type"}));
}

TEST(WorkBuddyParse, ToolResultStatusesAndToolNames) {
    const auto parsed = parse_fixture("tool_results.jsonl");
    const auto& turn = only_turn(parsed);
    std::vector<std::string> statuses;
    for (const auto& step : turn.steps) {
        if (step.kind == StepKind::tool_result) statuses.push_back(step.status.value_or("-"));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"completed", "failed", "failed", "failed", "completed", "completed",
                                                  "completed"}));
    EXPECT_EQ(turn.tool_fail_count, 3);
    EXPECT_EQ(turn.interaction_ms, 1000); // ExitPlanMode waits for the user too
    EXPECT_EQ(turn.tool_stats,
              (std::vector<ToolStat>{{"<unnamed>", 1, 0, 100}, {"ExitPlanMode", 1, 0, 1000}, {"Read", 5, 3, 500}}));
}

TEST(WorkBuddyParse, UsageRepeatedOverOneResponseCountsOnce) {
    const auto parsed = parse_fixture("repeated_usage.jsonl");
    const auto& turn = only_turn(parsed);
    EXPECT_EQ(parsed.warnings.duplicate_usage_records, 2);
    EXPECT_EQ(turn.usage.input_tokens, 500);
    EXPECT_EQ(turn.usage.cost, 1);
    EXPECT_EQ(turn.steps_with_usage, 1);
    EXPECT_EQ(turn.model_error_count, 1); // "error": null still marks a failed call
}

TEST(WorkBuddyParse, TitlesAndSkillNamesAreTrimmedAndCutByCharacters) {
    const auto parsed = parse_fixture("titles.jsonl");
    ASSERT_EQ(parsed.sessions.size(), 1u);
    const std::string expected_title = [] {
        std::string t;
        for (int i = 0; i < 120; ++i) t += "标";
        return t;
    }();
    EXPECT_EQ(parsed.sessions[0].title, expected_title);
    EXPECT_EQ(parsed.sessions[0].title->size(), 360u);
    EXPECT_EQ(parsed.warnings.events_without_timestamp, 1); // the first ai-title has no time, still titles

    const auto& turn = only_turn(parsed);
    std::vector<std::string> tools;
    for (const auto& stat : turn.tool_stats) tools.push_back(stat.tool);
    EXPECT_EQ(tools, (std::vector<std::string>{"Skill", "Skill::pdf", "Skill::" + std::string(80, 's')}));

    EXPECT_EQ(parse_fixture("titles.jsonl", /*keep_titles=*/false).sessions[0].title, std::nullopt);
}

TEST(WorkBuddyParse, TitleOrder) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> title;
    };
    const std::string meta = R"({"type":"session-meta","meta":{"workbuddy.example/sessionTitle":" 元 "}})";
    const Case cases[] = {
        {"meta does not replace ai-title", {R"({"type":"ai-title","aiTitle":"AI"})", meta}, "AI"},
        {"ai-title replaces meta", {meta, R"({"type":"ai-title","aiTitle":"AI"})"}, "AI"},
        {"meta fills an empty title", {meta}, "元"},
        {"blank ai-title keeps the title", {meta, R"({"type":"ai-title","aiTitle":"  "})"}, "元"},
        {"a nested namespace is not a title key",
         {R"({"type":"session-meta","meta":{"a/b/sessionTitle":"x","/sessionTitle":"y"}})"},
         std::nullopt},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string content;
        for (const auto& line : c.lines) content += line + "\n";
        SourceRef ref;
        ref.path = home.path() / "t.jsonl";
        write_file(ref.path, content);
        auto parsed = workbuddy::parse_transcript(ref, true);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->sessions[0].title, c.title);
    }
}

TEST(WorkBuddyParse, ExtremeLinesAreHandled) {
    struct Case {
        const char* name;
        std::string content;
        std::int64_t skipped;
        std::int64_t without_time;
        std::optional<std::int64_t> first_ms;
    };
    const Case cases[] = {
        {"time past the int64 limit", R"({"type":"message","role":"user","timestamp":1e300})", 0, 1, std::nullopt},
        {"time near the negative limit", R"({"type":"message","role":"user","timestamp":-9223370500000000000})", 0, 1,
         std::nullopt},
        {"time before 2000", R"({"type":"message","role":"user","timestamp":946684799999})", 0, 1, std::nullopt},
        {"the first moment of 2000", R"({"type":"message","role":"user","timestamp":946684800000.7})", 0, 0,
         946684800000},
        {"time two days ahead",
         R"({"type":"message","role":"user","timestamp":)" + std::to_string(now_ms() + 2 * 86'400'000) + "}", 0, 1,
         std::nullopt},
        {"invalid UTF-8 is an unreadable line", "{\"type\":\"message\",\"role\":\"\xff\",\"timestamp\":1}\n", 1, 0,
         std::nullopt},
        {"no final newline", R"({"type":"message","role":"user","timestamp":1700000000007})", 0, 0, kT0 + 7},
        {"ten megabyte line",
         R"({"type":"function_call_result","timestamp":1700000000009,"output":")" + std::string(10 << 20, 'x') +
             "\"}\n",
         0, 0, kT0 + 9},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SourceRef ref;
        ref.path = home.path() / "x.jsonl";
        write_file(ref.path, c.content);
        auto parsed = workbuddy::parse_transcript(ref, true);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->warnings.skipped_lines, c.skipped);
        EXPECT_EQ(parsed->warnings.events_without_timestamp, c.without_time);
        EXPECT_EQ(parsed->first_event_ms, c.first_ms);
        // A prompt whose time is not believed opens no turn.
        if (c.without_time > 0) {
            EXPECT_TRUE(parsed->sessions.empty() || parsed->sessions[0].turns.empty());
        }
    }
}

TEST(WorkBuddyParse, AnUnreadableFileIsAnError) {
    SourceRef ref;
    ref.path = "/nonexistent/runtally/a.jsonl";
    auto parsed = workbuddy::parse_transcript(ref, true);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, "io error on /nonexistent/runtally/a.jsonl: No such file or directory");
}

// A WorkBuddy root with two projects, subagents, a deleted session and the app's database.
class WorkBuddyRoot : public ::testing::Test {
protected:
    void SetUp() override {
        root = home.path() / ".workbuddy";
        const auto projects = root / "projects";
        for (const char* path : {"p1/main-a.jsonl", "p1/main-a/subagents/sub-1.jsonl", "p1/main-a/subagents/notes.txt",
                                 "p2/deleted-b.jsonl", "p2/deleted-b/subagents/sub-2.jsonl", "p2/.jsonl",
                                 "p2/main-c.jsonl", "loose.jsonl"}) {
            write_file(projects / path, "{}\n");
        }
        std::filesystem::create_directories(projects / "p2" / "folder.jsonl");
        testing::exec_on(root / "workbuddy.db", R"sql(
            CREATE TABLE spaces (id TEXT PRIMARY KEY, name TEXT);
            CREATE TABLE sessions (id TEXT PRIMARY KEY, title TEXT, custom_title TEXT, deleted_at INTEGER,
                                   space_id TEXT, group_title TEXT, cwd TEXT, is_playground INTEGER);
            INSERT INTO spaces VALUES ('sp', '  设计空间 ');
            INSERT INTO sessions VALUES ('main-a', '原标题', '  自定义  ', NULL, 'sp', 'g', '/x/y', 0);
            INSERT INTO sessions VALUES ('deleted-b', 't', NULL, 1700000000, NULL, NULL, NULL, 0);
            INSERT INTO sessions VALUES ('main-c', '普通', '', 0, NULL, ' 分组 ', '/x/y', 0);
            INSERT INTO sessions VALUES ('s4', '   ', NULL, NULL, NULL, NULL, '/Users/x/Automation-Nightly', 0);
            INSERT INTO sessions VALUES ('s5', NULL, NULL, NULL, NULL, '', '/Users/x/projects-x/', NULL);
            INSERT INTO sessions VALUES ('s6', NULL, NULL, NULL, 'missing', NULL, '/Users/x/play', 1);
        )sql");
    }

    TempHome home;
    std::filesystem::path root;
};

TEST_F(WorkBuddyRoot, ListingSkipsDeletedSessionsAndTheirSubagents) {
    auto units = WorkBuddyAdapter().list_sources(root);
    ASSERT_TRUE(units.has_value()) << units.error().message;
    std::vector<std::string> listed;
    for (const auto& unit : *units) {
        listed.push_back(std::filesystem::relative(unit.path, root / "projects").string() + " " +
                         std::string(to_text(unit.kind)) + " " + unit.parent_session_id.value_or("-"));
    }
    // Paths sort by component, so a session's folder comes before its transcript.
    EXPECT_EQ(listed, (std::vector<std::string>{"p1/main-a/subagents/sub-1.jsonl subagent main-a",
                                                "p1/main-a.jsonl main -", "p2/main-c.jsonl main -"}));
    EXPECT_EQ((*units)[1].byte_size, 3u);
}

TEST_F(WorkBuddyRoot, TitlesAndGroupsComeFromTheDatabase) {
    const WorkBuddyAdapter adapter;
    EXPECT_EQ(adapter.titles(root), (SessionTextMap{{"deleted-b", "t"}, {"main-a", "自定义"}, {"main-c", "普通"}}));
    EXPECT_EQ(adapter.groups(root), (SessionTextMap{{"main-a", "设计空间"}, {"main-c", "分组"}, {"s5", "projects-x"}}));
}

TEST_F(WorkBuddyRoot, ReadingNeverChangesTheAppsFilesAndLeavesNoCopies) {
    const auto db = root / "workbuddy.db";
    testing::exec_on(db, "PRAGMA journal_mode = WAL; CREATE TABLE extra (x); INSERT INTO extra VALUES (1);");
    const auto read_all = [&] {
        std::string bytes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            bytes += entry.path().string() + ":" + std::to_string(entry.last_write_time().time_since_epoch().count()) +
                     ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
        return bytes;
    };
    const auto before = read_all();
    const WorkBuddyAdapter adapter;
    ASSERT_TRUE(adapter.list_sources(root).has_value());
    (void)adapter.titles(root);
    (void)adapter.groups(root);
    EXPECT_EQ(read_all(), before);
    EXPECT_TRUE(std::filesystem::is_empty(home.path() / "Library" / "Caches" / "com.halvoren.runtally"));
}

TEST_F(WorkBuddyRoot, AnUnusableDatabaseGivesEmptyMapsAndHidesNothing) {
    for (const char* content : {"this is not a database", ""}) {
        SCOPED_TRACE(content);
        write_file(root / "workbuddy.db", content);
        const WorkBuddyAdapter adapter;
        EXPECT_TRUE(adapter.titles(root).empty());
        EXPECT_TRUE(adapter.groups(root).empty());
        EXPECT_EQ(adapter.list_sources(root).value().size(), 5u);
    }
    std::filesystem::remove(root / "workbuddy.db");
    EXPECT_EQ(WorkBuddyAdapter().list_sources(root).value().size(), 5u);
}

TEST_F(WorkBuddyRoot, TextsOfTheDatabaseThatAreNotUtf8GetReplacementCharacters) {
    testing::exec_on(root / "workbuddy.db", R"sql(
        INSERT INTO sessions VALUES ('s7', NULL, CAST(X'E6A087FF' AS TEXT), NULL, NULL,
                                     CAST(X'E7BB84FE' AS TEXT), NULL, 0);
    )sql");
    const WorkBuddyAdapter adapter;
    EXPECT_EQ(adapter.titles(root).at("s7"), "标\uFFFD");
    EXPECT_EQ(adapter.groups(root).at("s7"), "组\uFFFD");
}

// Root reads any folder whatever its mode. Taking the two capabilities that allow it out of this thread's
// effective set makes mode 000 stop it as it stops anyone else; the destructor gives them back.
class FolderModesApply {
public:
    FolderModesApply() {
#if defined(__linux__)
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
#else
        active_ = ::geteuid() != 0;
#endif
    }
    FolderModesApply(const FolderModesApply&) = delete;
    FolderModesApply& operator=(const FolderModesApply&) = delete;
    ~FolderModesApply() {
#if defined(__linux__)
        if (active_) (void)::syscall(SYS_capset, &header_, saved_);
#endif
    }

    bool active() const { return active_; }

private:
#if defined(__linux__)
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
#endif
    bool active_ = false;
};

// Gives a folder `mode` for the guard's life.
class FolderMode {
public:
    FolderMode(std::filesystem::path path, std::filesystem::perms mode) : path_(std::move(path)) {
        std::filesystem::permissions(path_, mode);
    }
    FolderMode(const FolderMode&) = delete;
    FolderMode& operator=(const FolderMode&) = delete;
    ~FolderMode() {
        std::error_code ec;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ec);
    }

private:
    std::filesystem::path path_;
};

class WorkBuddyUnreadable : public WorkBuddyRoot {
protected:
    void SetUp() override {
        WorkBuddyRoot::SetUp();
        if (!modes_.active()) GTEST_SKIP() << "folder modes cannot be made to apply to this process";
    }

    std::string denied(const std::filesystem::path& path) const {
        return "io error on " + (root / "projects" / path).string() + ": Permission denied";
    }

private:
    FolderModesApply modes_;
};

TEST_F(WorkBuddyUnreadable, AFolderThatCannotBeReadFailsTheListing) {
    using std::filesystem::perms;
    struct Case {
        const char* name;
        const char* folder;
        perms mode;
        const char* failing;
    };
    const Case cases[] = {
        {"a project folder", "p2", perms::none, "p2"},
        {"a project folder whose entries cannot be looked at", "p3", perms::owner_read, "p3/s-p3.jsonl"},
        {"a session folder", "p1/main-a", perms::none, "p1/main-a/subagents"},
        {"a subagents folder", "p1/main-a/subagents", perms::none, "p1/main-a/subagents"},
    };
    write_file(root / "projects" / "p3" / "s-p3.jsonl", "{}\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FolderMode mode(root / "projects" / c.folder, c.mode);
        const auto units = WorkBuddyAdapter().list_sources(root);
        ASSERT_FALSE(units.has_value());
        EXPECT_EQ(units.error().message, denied(c.failing));
    }
    // A deleted session's folder is never looked into.
    const FolderMode sealed(root / "projects" / "p2" / "deleted-b", perms::none);
    EXPECT_EQ(WorkBuddyAdapter().list_sources(root).value().size(), 4u);
}

TEST_F(WorkBuddyUnreadable, TheScanReportsAFolderItCannotReadAndKeepsItsUnits) {
    AppState state{open_store()};
    const auto scan = [&] {
        auto report = state.with_store(
            [](Db& db) { return run_scan(db, ScanOptions{.agents = {Agent::workbuddy}}, [](const ScanProgress&) {}); });
        EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message);
        return report && report->agents.size() == 1 ? report->agents[0] : AgentReport{};
    };
    const auto sources = [&] {
        const auto count = state.with_store([](Db& db) { return db.query_int("SELECT COUNT(*) FROM sources"); });
        return count.value_or(-1);
    };
    ASSERT_EQ(scan().parsed, 3);

    const FolderMode sealed(root / "projects" / "p2", std::filesystem::perms::none);
    const auto report = scan();
    EXPECT_EQ(report.removed, 0);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_EQ(report.failures[0].label, "<scan>");
    EXPECT_EQ(report.failures[0].error, denied("p2"));
    EXPECT_EQ(sources(), 3);
}

TEST_F(WorkBuddyRoot, LinksAmongTheProjectsFailTheListingOnlyWhenTheyCannotBeFollowed) {
    struct Case {
        const char* name;
        const char* target; // relative to the projects folder
        std::string error;
    };
    const auto projects = root / "projects";
    const Case cases[] = {
        {"a link to nothing is no project", "gone", ""},
        {"a link that leads round in a circle", "link",
         "io error on " + (projects / "link").string() + ": Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::create_symlink(projects / c.target, projects / "link");
        const auto units = WorkBuddyAdapter().list_sources(root);
        EXPECT_EQ(units ? "" : units.error().message, c.error);
        std::filesystem::remove(projects / "link");
    }
}

TEST(WorkBuddyList, NoProjectsFolderMeansNoUnits) {
    TempHome home;
    EXPECT_TRUE(WorkBuddyAdapter().list_sources(home.path() / ".workbuddy").value().empty());
}

} // namespace
} // namespace runtally
