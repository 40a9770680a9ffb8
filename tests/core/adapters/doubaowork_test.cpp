#include "adapters/doubaowork/doubaowork.hpp"

#include "model/hash.hpp"
#include "store/clock.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"
#include "support/temp_home.hpp"

#include <fstream>

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::TempHome;
using Names = std::set<std::string, std::less<>>;

const std::filesystem::path kFixtures = std::filesystem::path(RUNTALLY_FIXTURES) / "doubaowork";

ParsedSource parse_fixture(const std::string& name) {
    SourceRef ref;
    ref.path = kFixtures / name;
    ref.byte_size = 12;
    ref.mtime_ms = 34;
    auto parsed = DoubaoWorkAdapter().parse(ref, kFixtures, true);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    return parsed ? std::move(*parsed) : ParsedSource{};
}

class NullSink final : public EventSink {
public:
    void emit(std::string_view, const Json&) override {}
};

void write_file(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

// Writes `content` as a snapshot file and parses it.
Result<ParsedSource> parse_text(const std::filesystem::path& path, std::string_view content) {
    write_file(path, content);
    SourceRef ref;
    ref.path = path;
    return doubaowork::parse_snapshot(ref);
}

TEST(DoubaoWorkParse, ASnapshotIsOneSessionWithOneUnsplitTurn) {
    struct Case {
        const char* fixture;
        std::string session_id;
        SessionKind kind;
        std::optional<std::string> parent;
        std::int64_t started;
        std::int64_t ended;      // the session's end, as the snapshot says
        std::int64_t turn_ended; // never before the start
    };
    const Case cases[] = {
        {"main_execution.json", "conv-shop", SessionKind::main, std::nullopt, 1765500000000, 1765500065432,
         1765500065432},
        {"ended_before_started.json", "conv-clock", SessionKind::main, std::nullopt, 1765500200000, 1765500190000,
         1765500200000},
        {"sub_agent_empty_key.json", "sub_agent_empty_key", SessionKind::subagent, "conv-shop", 1765500010000,
         1765500020000, 1765500020000},
        {"no_files.json", "exec-lone", SessionKind::main, std::nullopt, 1765500300000, 1765500301000, 1765500301000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto parsed = parse_fixture(c.fixture);
        EXPECT_EQ(parsed.note, std::nullopt);
        EXPECT_EQ(parsed.agent, Agent::doubaowork);
        EXPECT_EQ(parsed.path_hash, path_hash(kFixtures / c.fixture));
        EXPECT_EQ(parsed.session_id, c.session_id);
        EXPECT_EQ(parsed.kind, SessionKind::main); // the unit's kind is the listing's
        EXPECT_EQ(parsed.byte_size, 12);
        EXPECT_EQ(parsed.mtime_ms, 34);
        EXPECT_EQ(parsed.event_count, 1);
        EXPECT_EQ(parsed.first_event_ms, c.started);
        EXPECT_EQ(parsed.last_event_ms, c.ended);
        ASSERT_EQ(parsed.sessions.size(), 1u);
        const auto& session = parsed.sessions[0];
        EXPECT_EQ(session.session_id, c.session_id);
        EXPECT_EQ(session.kind, c.kind);
        EXPECT_EQ(session.parent_session_id, c.parent);
        EXPECT_EQ(session.started_ms, c.started);
        EXPECT_EQ(session.ended_ms, c.ended);
        EXPECT_EQ(session.title, std::nullopt);
        EXPECT_EQ(session.workspace_hash, std::nullopt);

        TurnRecord expected;
        expected.ordinal = 0;
        expected.started_ms = c.started;
        expected.ended_ms = c.turn_ended;
        expected.duration_source = Provenance::inferred;
        expected.split = Provenance::missing;
        ASSERT_EQ(session.turns.size(), 1u);
        EXPECT_EQ(session.turns[0], expected); // no steps, stats, usage, marker or time split
    }
}

TEST(DoubaoWorkParse, SnapshotsWithoutASessionSayWhy) {
    struct Case {
        const char* fixture;
        std::string note; // a note ending in "…" is compared up to there: the rest is the JSON reader's
        std::int64_t event_count;
        Names kinds;
    };
    const Case cases[] = {
        {"not_json.json", "快照读不出来：…", 0, {}},
        {"text_field_not_text.json", "快照读不出来：execution.conversationId 不是文本", 0, {}},
        {"no_execution.json", "快照里没有执行记录", 1, {"event:snapshot", "event:snapshot.files"}},
        {"no_times.json", "快照里没有起止时间", 1, {"event:snapshot", "event:snapshot.execution"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto parsed = parse_fixture(c.fixture);
        ASSERT_TRUE(parsed.note.has_value());
        if (c.note.ends_with("…")) {
            const auto prefix = c.note.substr(0, c.note.size() - std::string_view("…").size());
            EXPECT_TRUE(parsed.note->starts_with(prefix)) << *parsed.note;
            EXPECT_GT(parsed.note->size(), prefix.size()) << "the reader's message is missing";
        } else {
            EXPECT_EQ(*parsed.note, c.note);
        }
        EXPECT_TRUE(parsed.sessions.empty());
        EXPECT_EQ(parsed.session_id, "");
        EXPECT_EQ(parsed.event_count, c.event_count);
        EXPECT_EQ(parsed.structure.kinds, c.kinds); // a readable snapshot shows in the fingerprint, note or not
    }
}

TEST(DoubaoWorkParse, BadShapesMakeTheSnapshotUnreadable) {
    struct Case {
        const char* name;
        std::string content;
        std::string note;
    };
    const Case cases[] = {
        {"not an object", "[1, 2]", "快照读不出来：快照不是 JSON 对象"},
        {"execution not an object", R"({"execution": "x"})", "快照读不出来：execution 不是对象"},
        {"files not a list", R"({"execution": {}, "files": {}})", "快照读不出来：files 不是列表"},
        {"a file entry not an object", R"({"files": ["a.txt"]})", "快照读不出来：files 里有一项不是对象"},
        {"a repeated key", R"({"execution": {"startedAtMs": 1, "endedAtMs": 2, "startedAtMs": 3}})",
         "快照读不出来：execution.startedAtMs 出现了不止一次"},
        {"a repeated execution", R"({"execution": {}, "execution": {}})", "快照读不出来：execution 出现了不止一次"},
        {"null execution", R"({"execution": null, "files": null})", "快照里没有执行记录"},
        {"times that are not numbers", R"({"execution": {"startedAtMs": true, "endedAtMs": 5}})", "快照里没有起止时间"},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_text(home.path() / "s.json", c.content);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(parsed->note, c.note);
        EXPECT_TRUE(parsed->sessions.empty());
    }
}

TEST(DoubaoWorkParse, TheFingerprintHasTheKeysOfSnapshotExecutionAndFiles) {
    const auto parsed = parse_fixture("main_execution.json");
    EXPECT_EQ(parsed.structure.kinds, (Names{"event:snapshot", "event:snapshot.execution", "event:snapshot.files"}));
    EXPECT_EQ(parsed.structure.fields.at("event:snapshot"), (Names{"execution", "files", "version"}));
    EXPECT_EQ(parsed.structure.fields.at("event:snapshot.execution"),
              (Names{"agentType", "conversationId", "endedAtMs", "executionKey", "startedAtMs", "status"}));
    EXPECT_EQ(parsed.structure.fields.at("event:snapshot.files"), (Names{"content", "deleted", "path", "tool"}));

    // An empty or missing file list has no entry to describe.
    for (const char* fixture : {"same_conversation.json", "no_files.json"}) {
        SCOPED_TRACE(fixture);
        EXPECT_EQ(parse_fixture(fixture).structure.kinds, (Names{"event:snapshot", "event:snapshot.execution"}));
    }
}

TEST(DoubaoWorkParse, TimesOutsideThePlausibleSpanAreMissing) {
    struct Case {
        const char* name;
        std::string started;
        std::optional<std::int64_t> started_ms; // none: the snapshot has no usable times
    };
    const Case cases[] = {
        {"huge", "1e300", std::nullopt},
        {"near the negative limit", "-9223370500000000000", std::nullopt},
        {"before 2000", "-5.7", std::nullopt},
        {"two days ahead", std::to_string(now_ms() + 2 * 86'400'000), std::nullopt},
        {"fractions are cut", "1765500000000.9", 1765500000000},
    };
    TempHome home;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto parsed = parse_text(home.path() / "t.json",
                                 R"({"execution": {"startedAtMs": )" + c.started + R"(, "endedAtMs": 1765500060000}})");
        ASSERT_TRUE(parsed.has_value());
        if (!c.started_ms) {
            EXPECT_TRUE(parsed->sessions.empty());
            EXPECT_EQ(parsed->note, doubaowork::kNoTimesNote);
            EXPECT_EQ(parsed->warnings.events_without_timestamp, 1);
            continue;
        }
        ASSERT_EQ(parsed->sessions.size(), 1u);
        EXPECT_EQ(parsed->sessions[0].started_ms, *c.started_ms);
        EXPECT_EQ(parsed->warnings.events_without_timestamp, 0);
    }
}

TEST(DoubaoWorkParse, AnUnreadableFileIsAnError) {
    SourceRef ref;
    ref.path = "/nonexistent/runtally/a.json";
    auto parsed = doubaowork::parse_snapshot(ref);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().message, "io error on /nonexistent/runtally/a.json: No such file or directory");
}

TEST(DoubaoWorkList, TakesJsonFilesFiveLevelsDeepWithoutFollowingFolderLinks) {
    TempHome home;
    const auto root = home.path() / "Library" / "Application Support" / "DoubaoWork";
    const auto snapshots = root / "coding" / "snapshot";
    for (const char* path : {"a.json", "b/c/d/e/five.json", "b/c/d/e/f/six.json", "b/notes.txt", "b/.json",
                             "b/x.json.bak", "elsewhere/linked.json"}) {
        write_file(snapshots / path, "{}");
    }
    std::filesystem::create_directories(snapshots / "b" / "folder.json");
    // Outside the tree: reached only through a link to its folder.
    write_file(home.path() / "outside" / "far.json", "{\"x\": 1}");
    std::filesystem::create_directory_symlink(home.path() / "outside", snapshots / "b" / "link");
    std::filesystem::create_symlink(snapshots / "a.json", snapshots / "b" / "file-link.json");
    std::filesystem::create_symlink(snapshots / "gone.json", snapshots / "b" / "dangling.json");

    auto units = DoubaoWorkAdapter().list_sources(root);
    ASSERT_TRUE(units.has_value()) << units.error().message;
    std::vector<std::string> listed;
    for (const auto& unit : *units) {
        listed.push_back(unit.path.lexically_relative(snapshots).string());
        EXPECT_EQ(unit.kind, SessionKind::main);
        EXPECT_EQ(unit.parent_session_id, std::nullopt);
        EXPECT_EQ(unit.byte_size, 2u);
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"a.json", "b/c/d/e/five.json", "b/file-link.json", "elsewhere/linked.json"}));

    EXPECT_TRUE(DoubaoWorkAdapter().list_sources(home.path() / "missing").value().empty());
}

// The whole road for DoubaoWork: listing, parsing, notes as failures and the store, through run_scan.
TEST(DoubaoWorkScan, SnapshotsReachTheStoreAndTheAppsFilesStayAsTheyWere) {
    TempHome home;
    const auto snapshots = home.path() / "Library" / "Application Support" / "DoubaoWork" / "coding" / "snapshot";
    const std::pair<const char*, const char*> tree[] = {
        {"main_execution.json", "2026/12/main_execution.json"},
        {"same_conversation.json", "2026/12/same_conversation.json"},
        {"sub_agent_empty_key.json", "2026/sub_agent_empty_key.json"},
        {"not_json.json", "not_json.json"},
        {"no_execution.json", "2026/no_execution.json"},
    };
    for (const auto& [fixture, path] : tree) {
        std::filesystem::create_directories((snapshots / path).parent_path());
        std::filesystem::copy_file(kFixtures / fixture, snapshots / path);
    }
    const auto read_tree = [&] {
        std::string bytes;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(home.path() / "Library" /
                                                                               "Application Support" / "DoubaoWork")) {
            if (!entry.is_regular_file()) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            bytes += entry.path().string() + ":" + std::to_string(entry.last_write_time().time_since_epoch().count()) +
                     ":" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
        }
        return bytes;
    };
    const auto before = read_tree();

    AppState state{open_store()};
    const auto count = [&](const char* sql) {
        return state.with_store([&](Db& db) { return db.query_int(sql); }).value_or(-1);
    };
    const auto scan = [&] {
        auto report = state.with_store([](Db& db) {
            return run_scan(db, ScanOptions{.agents = {Agent::doubaowork}}, [](const ScanProgress&) {});
        });
        EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message);
        return report && report->agents.size() == 1 ? report->agents[0] : AgentReport{};
    };

    const auto first = scan();
    EXPECT_EQ(first.agent, Agent::doubaowork);
    EXPECT_TRUE(first.implemented);
    EXPECT_TRUE(first.root_found);
    EXPECT_EQ(first.discovered, 5);
    EXPECT_EQ(first.parsed, 3);
    ASSERT_EQ(first.failures.size(), 2u);
    EXPECT_EQ(first.failures[0].label, "no_execution");
    EXPECT_EQ(first.failures[0].error, "快照里没有执行记录");
    EXPECT_EQ(first.failures[1].label, "not_json");
    EXPECT_TRUE(first.failures[1].error.starts_with("快照读不出来："));
    ASSERT_TRUE(first.fingerprint.has_value());
    EXPECT_EQ((*first.fingerprint)["addition_lines"], Json::array());
    // A snapshot that ends in a note still shows what it looked like.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fingerprints WHERE agent = 'doubaowork' AND seen_json LIKE '%renamedFrom%'"),
              1);

    // Two snapshots of one conversation: two sessions under the same id, each with its own turn 0.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE agent = 'doubaowork' AND session_id = 'conv-shop'"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                    "WHERE s.session_id = 'conv-shop' AND t.ordinal = 0"),
              2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE session_id = 'sub_agent_empty_key' "
                    "AND kind = 'subagent' AND parent_session_id = 'conv-shop'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns WHERE split = 'missing' AND duration_source = 'inferred'"), 3);

    // Nothing changed: nothing is parsed again, but the snapshots that carried notes are tried again.
    const auto second = scan();
    EXPECT_EQ(second.parsed, 0);
    EXPECT_EQ(second.unchanged, 3);
    EXPECT_EQ(second.failures.size(), 2u);
    EXPECT_EQ(read_tree(), before);

    // The background sync reads every application: a vanished snapshot leaves the store at its next cycle.
    std::filesystem::remove(snapshots / "2026" / "12" / "same_conversation.json");
    NullSink sink;
    EXPECT_TRUE(autosync_cycle(state, sink));
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE agent = 'doubaowork'"), 2);
    EXPECT_EQ(scan().removed, 0);
}

} // namespace
} // namespace runtally
