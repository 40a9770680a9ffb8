/*
 * Exercises the QwenWork adapter from single timestamps up to whole scans. Transcript tests parse
 * fixture files or text composed by transcript_line; database tests fill agents.db through
 * QwenHome and parse it together with the transcripts under the same root. The list tests check
 * which files become units and what size and time those report, and the scan tests run units into
 * the store and look at the rows with SQL. Times are mostly given relative to kBase: the database
 * holds seconds, transcripts hold UTC text, and parsed results are in milliseconds.
 */
#include "adapters/qwenwork/qwenwork.hpp"

#include "adapters/private_copy.hpp"
#include "metrics/subagents.hpp"
#include "model/hash.hpp"
#include "model/timestamp.hpp"
#include "store/open.hpp"
#include "store/scan.hpp"
#include "store/settings.hpp"
#include "support/db_snapshot.hpp"
#include "support/record_printers.hpp"
#include "support/temp_home.hpp"

#include <chrono>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::exec_on;
using testing::TempHome;
using Counts = std::map<std::string, std::int64_t, std::less<>>;

const std::filesystem::path kFixtures = std::filesystem::path(RUNTALLY_FIXTURES) / "qwenwork";
// 2025-06-01T08:00:00Z
constexpr std::int64_t kBase = 1748764800000;

// A time of the database, in seconds `offset` after kBase, as SQL; "NULL" stays so.
std::string db_time(std::string_view offset) {
    if (offset == "NULL") return "NULL";
    // The offset is added by SQLite, not here: "100" becomes "(1748764800 + 100)". Database times
    // are seconds and results milliseconds, so the parse gives it back as kBase + 100000.
    return "(" + std::to_string(kBase / 1000) + " + " + std::string(offset) + ")";
}

std::string read_fixture(const std::string& name) {
    std::ifstream in(kFixtures / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A failed parse is reported with its message and gives an empty ParsedSource, so a caller's check
// on the number of sessions stops the test instead of an empty result being dereferenced.
ParsedSource parse_fixture(const std::string& name) {
    SourceRef ref;
    ref.path = kFixtures / name;
    auto parsed = QwenWorkAdapter().parse(ref, kFixtures, true);
    EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
    return parsed ? std::move(*parsed) : ParsedSource{};
}

void write_file(const std::filesystem::path& path, std::string_view content) {
    // Some tests write into folders that do not exist yet, and an ofstream creates none.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

TEST(QwenWorkTimestamp, ReadsRfc3339AndTimesWithoutOffsetAsUtc) {
    constexpr std::int64_t k = 1748766600123; // 2025-06-01T08:30:00.123Z
    // The fraction is read as a decimal: ".1" is 100 ms, not 1, hence k - 123 + 100 = k - 23.
    // Extra digits are cut, not rounded, so ".1239" still gives 123 ms. The -1 for the last
    // millisecond of 1969 is a real result, which is why failure needs std::nullopt rather than a
    // negative number. 29 February is refused because 2025 is no leap year.
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"2025-06-01T08:30:00.123Z", k},
        {"2025-06-01T16:30:00.123+08:00", k},
        {"2025-06-01T01:30:00.123-07:00", k},
        {"2025-06-01t08:30:00.123z", k},
        {"2025-06-01T08:30:00.123987654Z", k}, // finer digits dropped
        {"2025-06-01T08:30:00.1239", k},       // no offset: UTC
        {"2025-06-01T08:30:00", k - 123},
        {"2025-6-1T8:30:00.123", k},
        {"2025-06-01T08:30:00.1Z", k - 23},
        {"1969-12-31T23:59:59.999Z", -1},
        {"2025-06-01T08:30:00+0800", std::nullopt},
        {"2025-02-29T00:00:00Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T08:30:00.Z", std::nullopt},
        {"2025-06-01T08:30:00Z junk", std::nullopt},
        {"2025-06-01 08:30:00", std::nullopt},
        {"1748766600123", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(parse_timestamp_ms(text), expected) << text;
}

TEST(QwenWorkTranscript, LinesBecomePromptsCallsResultsAndEndMarkers) {
    const auto parsed = parse_fixture("worked_turn.jsonl");
    EXPECT_EQ(parsed.agent, Agent::qwenwork);
    EXPECT_EQ(parsed.session_id, "qw-1");
    EXPECT_EQ(parsed.event_count, 10);
    EXPECT_EQ(parsed.first_event_ms, kBase);
    EXPECT_EQ(parsed.last_event_ms, kBase + 12000);
    // A type the adapter does not know is counted under its name and is no skipped line; its kind
    // still appears in the structure checked below.
    EXPECT_EQ(parsed.warnings.unknown_event_types, (Counts{{"mystery", 1}}));
    EXPECT_EQ(parsed.warnings.skipped_lines, 0);
    ASSERT_EQ(parsed.sessions.size(), 1u);
    const auto& session = parsed.sessions[0];
    EXPECT_EQ(session.workspace_hash, short_hash("/Users/demo/shop"));
    EXPECT_EQ(session.started_ms, kBase);
    // The session ends 2 s after its turn: later events stretch the session, while the turn stays
    // closed at its end marker.
    EXPECT_EQ(session.ended_ms, kBase + 12000);
    EXPECT_FALSE(session.title);
    ASSERT_EQ(session.turns.size(), 1u); // the meta line is not a prompt

    const auto& turn = session.turns[0];
    EXPECT_EQ(turn.started_ms, kBase + 1000);
    EXPECT_EQ(turn.ended_ms, kBase + 10000);
    EXPECT_EQ(turn.marker_ms, kBase + 10000);
    EXPECT_EQ(turn.end_reason, "end_turn");
    // Model and tool time share out the whole turn: 5500 + 3500 = 9000 ms, the span from kBase +
    // 1000 to kBase + 10000.
    EXPECT_EQ(turn.model_ms, 5500);
    EXPECT_EQ(turn.tool_ms, 3500);
    EXPECT_EQ(turn.step_count, 3);
    EXPECT_EQ(turn.tool_call_count, 2);
    EXPECT_EQ(turn.tool_fail_count, 1);
    EXPECT_EQ(turn.model_error_count, 1);
    EXPECT_EQ(turn.duration_source, Provenance::inferred);
    EXPECT_EQ(turn.split, Provenance::inferred);
    // Per tool these are calls, failures and milliseconds. The times add up to the turn's tool_ms,
    // 1000 + 2500 = 3500, and a call without a name is filed under "<unnamed>" instead of being
    // lost.
    EXPECT_EQ(turn.tool_stats, (std::vector<ToolStat>{{"<unnamed>", 1, 0, 1000}, {"Bash", 1, 1, 2500}}));
    EXPECT_EQ(turn.model_stats, (std::vector<ModelStat>{{"qwen3-coder", 3, 5500, 0, 0, 0}}));

    const std::set<std::string, std::less<>> kinds = {"event:assistant", "event:mystery", "event:summary",
                                                      "event:system", "event:user"};
    EXPECT_EQ(parsed.structure.kinds, kinds);
    EXPECT_TRUE(parsed.structure.fields.at("event:user").contains("isMeta"));
}

TEST(QwenWorkTranscript, BadLinesAreCountedAndNeverStopTheParse) {
    const auto parsed = parse_fixture("bad_lines.jsonl");
    EXPECT_EQ(parsed.session_id, "bad_lines"); // no sessionId: the file name
    EXPECT_EQ(parsed.warnings.skipped_lines, 4);
    EXPECT_EQ(parsed.event_count, 8);
    EXPECT_EQ(parsed.warnings.events_without_timestamp, 4); // none, unreadable, before 2000, far ahead
    // An event whose type comes out empty is counted under the empty name, and its kind in the
    // structure is the bare prefix "event:".
    EXPECT_EQ(parsed.warnings.unknown_event_types, (Counts{{"", 1}}));
    EXPECT_TRUE(parsed.structure.kinds.contains("event:"));
    // The result comes after the turn ended at max_tokens.
    EXPECT_EQ(parsed.warnings.orphan_tool_results, 1);
    EXPECT_EQ(parsed.first_event_ms, kBase);
    EXPECT_EQ(parsed.last_event_ms, kBase + 2999);
    ASSERT_EQ(parsed.sessions.size(), 1u);
    ASSERT_EQ(parsed.sessions[0].turns.size(), 1u);
    EXPECT_EQ(parsed.sessions[0].turns[0].end_reason, "max_tokens");
    EXPECT_EQ(parsed.sessions[0].turns[0].tool_call_count, 1);
}

TEST(QwenWorkTranscript, ASplitResponseCountsOnceWithItsLastLinesUsage) {
    const auto parsed = parse_fixture("split_usage.jsonl");
    EXPECT_EQ(parsed.warnings.skipped_lines, 0);
    EXPECT_EQ(parsed.warnings.duplicate_usage_records, 2); // the first two lines of msg_1
    ASSERT_EQ(parsed.sessions.size(), 1u);
    ASSERT_EQ(parsed.sessions[0].turns.size(), 1u);
    const auto& turn = parsed.sessions[0].turns[0];

    // Cached tokens are part of the input count, so the 330 already include these 300 and must not
    // be added to them again.
    const Usage first{.input_tokens = 330, .output_tokens = 167, .cached_tokens = 300};
    const Usage last{.output_tokens = 12}; // its input counts are of the wrong types
    std::vector<std::optional<Usage>> steps;
    for (const auto& step : turn.steps) steps.push_back(step.usage);
    // The usage of the first response sits on one entry and the two before it stay empty, so
    // summing over the steps counts it once. The list has seven entries although step_count is 3:
    // it also holds entries that are not model steps.
    EXPECT_EQ(steps, (std::vector<std::optional<Usage>>{std::nullopt, std::nullopt, first, std::nullopt, std::nullopt,
                                                        std::nullopt, last}));
    // Output adds up over the two responses, 167 + 12 = 179. Input and cached tokens stay at the
    // first response's figures, as the last one gives none that can be read.
    EXPECT_EQ(turn.usage, (Usage{.input_tokens = 330, .output_tokens = 179, .cached_tokens = 300}));
    EXPECT_EQ(turn.step_count, 3);
    EXPECT_EQ(turn.steps_with_usage, 2);
    EXPECT_EQ(turn.model_stats, (std::vector<ModelStat>{{"qwen3-coder", 3, 3000, 330, 179, 0}}));
}

TEST(QwenWorkTranscript, OnlyPromptsOpenTurns) {
    // What is compared of a turn. In the rows below, model, tool and other time fill the span from
    // start to end exactly, as in 2'500 + 5'000 + 0 = 7'500 for the first; a new row should keep
    // to that.
    struct Turn {
        std::int64_t started_ms;
        std::int64_t ended_ms;
        std::optional<std::string> end_reason;
        std::int64_t model_ms;
        std::int64_t tool_ms;
        std::int64_t other_ms;
    };
    struct Case {
        const char* fixture;
        std::vector<Turn> turns;
    };
    constexpr std::int64_t kMinute = 60'000;
    const Case cases[] = {
        // A refused call, then the notice: the turn ends at the notice with its reason; so does a turn stopped
        // while the model was answering, its time staying the model's.
        {"turns/interrupted.jsonl",
         {{kBase, kBase + 7'500, "user_interrupted", 2'500, 5'000, 0},
          {kBase + kMinute, kBase + kMinute + 20'000, "user_interrupted", 20'000, 0, 0},
          {kBase + 2 * kMinute, kBase + 2 * kMinute + 4'000, "end_turn", 4'000, 0, 0}}},
        // Meta lines, reminders and echoes of local commands and their output open nothing; a prompt that only
        // mentions a tag is still a prompt.
        {"turns/command_echo.jsonl",
         {{kBase + 1'000, kBase + 6'000, "end_turn", 4'000, 1'000, 0},
          {kBase + kMinute, kBase + kMinute + 5'000, "end_turn", 5'000, 0, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const auto parsed = parse_fixture(c.fixture);
        ASSERT_EQ(parsed.sessions.size(), 1u);
        const auto& turns = parsed.sessions[0].turns;
        // This has to stop the test on a mismatch, since the loop uses one index for both lists.
        ASSERT_EQ(turns.size(), c.turns.size());
        for (std::size_t i = 0; i < turns.size(); ++i) {
            SCOPED_TRACE(i);
            const auto& want = c.turns[i];
            EXPECT_EQ(turns[i].started_ms, want.started_ms);
            EXPECT_EQ(turns[i].ended_ms, want.ended_ms);
            EXPECT_EQ(turns[i].end_reason, want.end_reason);
            EXPECT_EQ(turns[i].model_ms, want.model_ms);
            EXPECT_EQ(turns[i].tool_ms, want.tool_ms);
            EXPECT_EQ(turns[i].other_ms, want.other_ms);
        }
    }
}

TEST(QwenWorkTranscript, ASidechainIsASubagentOfTheSessionItsLinesName) {
    const auto parent = parse_fixture("sidechain/parent.jsonl");
    ASSERT_EQ(parent.sessions.size(), 1u);
    EXPECT_EQ(parent.kind, SessionKind::main);
    EXPECT_EQ(parent.sessions[0].session_id, "qw-parent");
    EXPECT_FALSE(parent.sessions[0].parent_session_id);
    EXPECT_EQ(parent.sessions[0].group_name, "shop"); // the folder's name, its trailing slash aside

    // The lines of a sidechain name the session that started it, so that id becomes
    // parent_session_id, and the subagent goes by its own id, a1b2c3. If it took the id from its
    // lines, it would be mixed up with its parent.
    const auto agent = parse_fixture("sidechain/agent-a1b2c3.jsonl");
    ASSERT_EQ(agent.sessions.size(), 1u);
    EXPECT_EQ(agent.kind, SessionKind::subagent);
    EXPECT_EQ(agent.session_id, "a1b2c3");
    EXPECT_EQ(agent.sessions[0].kind, SessionKind::subagent);
    EXPECT_EQ(agent.sessions[0].parent_session_id, "qw-parent");
    EXPECT_EQ(agent.sessions[0].turns.size(), 1u);
    // The sniff has to reach the same id as the full parse above, for a sidechain too; otherwise
    // one file would go by two session ids.
    EXPECT_EQ(qwenwork::sniff_session_id(kFixtures / "sidechain/agent-a1b2c3.jsonl"), "a1b2c3");
    EXPECT_EQ(qwenwork::sniff_session_id(kFixtures / "sidechain/parent.jsonl"), "qw-parent");
}

TEST(QwenWorkTranscript, AnUnreadableFileFailsItsParse) {
    SourceRef ref;
    ref.path = kFixtures / "missing.jsonl";
    EXPECT_FALSE(QwenWorkAdapter().parse(ref, kFixtures, true).has_value());
}

// The tests insert into chats, sub_chats and messages by position, without column names, so adding
// or moving a column here breaks their INSERT statements. One test also expects messages to have
// exactly 8 columns.
constexpr const char* kSchema = R"sql(
    CREATE TABLE chats (id TEXT PRIMARY KEY, worktree_path TEXT, name TEXT);
    CREATE TABLE sub_chats (id TEXT PRIMARY KEY, session_id TEXT, chat_id TEXT, created_at REAL, updated_at REAL,
                            name TEXT, ext TEXT);
    CREATE TABLE messages (message_id TEXT PRIMARY KEY, sub_chat_id TEXT, sequence INTEGER, role TEXT,
                           created_at REAL, updated_at REAL, metadata TEXT, parts TEXT);
    CREATE TABLE agent_trajectory_log (id INTEGER PRIMARY KEY, turn_id TEXT, event_type TEXT);
)sql";

// A home with QwenWork's data: the transcript root and agents.db, built table by table.
class QwenHome {
public:
    QwenHome() { exec_on(database(), kSchema); }

    std::filesystem::path root() const { return home_.path() / ".qwenworkcn"; }
    // The database is placed relative to the home folder and not to root(). The adapter's
    // list_sources is given just the root, yet its units are expected to include this file.
    std::filesystem::path database() const { return home_.path() / qwenwork::kDatabase; }
    const TempHome& home() const { return home_; }

    void sql(const std::string& statements) const { exec_on(database(), statements.c_str()); }
    /// The app at work: it keeps the database open, and its latest row (sub-chat 'sc' of session 's-1') sits
    /// in the write-ahead log only.
    Db running_app() const {
        // Opened without the CREATE flag, since the constructor has already made the file. The
        // caller must hold on to the returned Db: when the last connection closes, SQLite normally
        // moves the log into the main file and deletes it, and the row would no longer be in the
        // log alone.
        auto app = Db::open(database(), SQLITE_OPEN_READWRITE);
        // Thrown, because the ASSERT macros of GoogleTest return without a value and cannot be
        // used in a function that returns one.
        if (!app) throw std::runtime_error(app.error().message);
        if (auto s = app->exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                               "INSERT INTO sub_chats VALUES ('sc', 's-1', NULL, 100, 200, NULL, NULL);");
            !s) {
            throw std::runtime_error(s.error().message);
        }
        return std::move(*app);
    }
    void transcript(const std::string& name, std::string_view content) const {
        write_file(root() / "projects" / "demo" / name, content);
    }

    // Hands back the raw result, for the tests that expect the parse to fail; parsed() unwraps it
    // for the others.
    Result<ParsedSource> parse(bool keep_titles = true) const {
        SourceRef ref;
        ref.path = database();
        return QwenWorkAdapter().parse(ref, root(), keep_titles);
    }
    ParsedSource parsed(bool keep_titles = true) const {
        auto parsed = parse(keep_titles);
        // On failure the message is reported and an empty ParsedSource goes back, so that the
        // caller's own size checks end the test.
        EXPECT_TRUE(parsed.has_value()) << (parsed ? "" : parsed.error().message);
        return parsed ? std::move(*parsed) : ParsedSource{};
    }

private:
    TempHome home_;
};

// One line of a transcript, ending in a newline. `message` is put in as it stands and so has to be
// a complete JSON value, and `session` must need no escaping.
std::string transcript_line(std::string_view type, std::string_view session, std::int64_t at_ms,
                            std::string_view message) {
    // Times within 2025-06-01, which starts 8 hours before kBase.
    const auto of_day = at_ms - (kBase - 8 * 3'600'000);
    char time[40];
    // The date is fixed text and just the time of day is worked out: kBase + 1500 is 28,801,500 ms
    // into the day, which prints as 08:00:01.500. A time before this day or after its end would
    // give a wrong or malformed stamp, so callers have to stay within 8 hours before kBase and 16
    // hours after it.
    std::snprintf(time, sizeof time, "2025-06-01T%02lld:%02lld:%02lld.%03lldZ",
                  static_cast<long long>(of_day / 3'600'000), static_cast<long long>(of_day / 60'000 % 60),
                  static_cast<long long>(of_day / 1000 % 60), static_cast<long long>(of_day % 1000));
    return std::string(R"({"type":")") + std::string(type) + R"(","sessionId":")" + std::string(session) +
           R"(","timestamp":")" + time + R"(","message":)" + std::string(message) + "}\n";
}

// A transcript turn: a prompt at `at_ms`, then `calls` tool calls each answered, then an end marker.
std::string transcript_turn(std::string_view session, std::int64_t at_ms, int calls) {
    // With n calls the turn has 2 + 2n lines. For one call at time t they are the prompt at t, the
    // call at t + 100, its result at t + 200 and the end marker at t + 400. Tests rely on this
    // count when they check event_count.
    std::string out = transcript_line("user", session, at_ms, R"({"content":"做吧"})");
    for (int i = 0; i < calls; ++i) {
        // The start time is part of the id, so two turns in one transcript do not share call ids
        // and no result is matched to a call of the other turn.
        const std::string id = "call-" + std::to_string(at_ms) + "-" + std::to_string(i);
        out += transcript_line("assistant", session, at_ms + 100 + 200 * i,
                               R"({"content":[{"type":"tool_use","id":")" + id + R"(","name":"Bash"}]})");
        out += transcript_line("user", session, at_ms + 200 + 200 * i,
                               R"({"content":[{"type":"tool_result","tool_use_id":")" + id + R"("}]})");
    }
    out += transcript_line("assistant", session, at_ms + 200 + 200 * calls, R"({"stop_reason":"end_turn"})");
    return out;
}

TEST(QwenWorkTranscript, UsageIsReadKeyByKeyAndNeverCostsALine) {
    // Read on its own, this gives an input of 1 + 2 + 30 = 33, since tokens written to and read
    // from the cache count as input, with 30 cached and 4 output tokens.
    constexpr const char* kFull =
        R"("usage":{"input_tokens":1,"cache_creation_input_tokens":2,"cache_read_input_tokens":30,"output_tokens":4})";
    struct Case {
        const char* name;
        // Bare keys without outer braces: the loop below puts them behind the "content" key and
        // closes the object itself.
        std::vector<std::string> messages; // keys added to each assistant line's message
        Usage expected;
        std::int64_t superseded;
    };
    // Lines with the same id are merged key by key. In the first case the later output of 90
    // replaces 4, while input 33 and cached 30 stay because the second line does not mention them,
    // and one record counts as superseded. A later line whose usage is missing or unreadable
    // replaces nothing and is not counted. Lines with different ids, or with none, add up: 33 + 33
    // = 66. A usage with a repeated key, or one under an id that is no text, is dropped as a
    // whole.
    const Case cases[] = {
        {"a response counts its last figures once",
         {std::string(R"("id":"m",)") + kFull, R"("id":"m","usage":{"output_tokens":90})"},
         {.input_tokens = 33, .output_tokens = 90, .cached_tokens = 30},
         1},
        {"responses add up",
         {std::string(R"("id":"a",)") + kFull, std::string(R"("id":"b",)") + kFull},
         {.input_tokens = 66, .output_tokens = 8, .cached_tokens = 60},
         0},
        {"lines without an id count each",
         {kFull, kFull},
         {.input_tokens = 66, .output_tokens = 8, .cached_tokens = 60},
         0},
        {"a later line without usage changes nothing",
         {std::string(R"("id":"m",)") + kFull, R"("id":"m")"},
         {.input_tokens = 33, .output_tokens = 4, .cached_tokens = 30},
         0},
        {"a later wrong value keeps the earlier one",
         {std::string(R"("id":"m",)") + kFull, R"("id":"m","usage":{"output_tokens":"lots"})"},
         {.input_tokens = 33, .output_tokens = 4, .cached_tokens = 30},
         0},
        {"input sums the keys present",
         {R"("usage":{"cache_read_input_tokens":7})"},
         {.input_tokens = 7, .cached_tokens = 7},
         0},
        {"no input key leaves input absent", {R"("usage":{"output_tokens":5})"}, {.output_tokens = 5}, 0},
        {"a number in text counts",
         {R"("usage":{"input_tokens":" 12 ","output_tokens":"3"})"},
         {.input_tokens = 12, .output_tokens = 3},
         0},
        {"wrong values are not given",
         {R"("usage":{"input_tokens":true,"cache_creation_input_tokens":[1],"cache_read_input_tokens":-1,"output_tokens":{}})"},
         {},
         0},
        {"a usage that is no object", {R"("usage":[1])"}, {}, 0},
        {"a usage that repeats a key", {R"("usage":{"output_tokens":1,"output_tokens":2})"}, {}, 0},
        {"an id that is no text", {R"("id":7,"usage":{"output_tokens":1})"}, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each line is a step of its own, so the turn builder takes whatever usage the adapter gives it.
        std::string text = transcript_line("user", "s", kBase, R"({"content":"做吧"})");
        // The lines are a second apart, and each call is answered after 500 ms, which closes the
        // step before the next line comes. No end marker follows, so the turn checked below is one
        // that was left open.
        for (std::size_t i = 0; i < c.messages.size(); ++i) {
            const std::string call = "c" + std::to_string(i);
            const auto at = kBase + 1000 * static_cast<std::int64_t>(i + 1);
            text += transcript_line("assistant", "s", at,
                                    R"({"content":[{"type":"tool_use","id":")" + call + R"(","name":"Bash"}],)" +
                                        c.messages[i] + "}");
            text += transcript_line("user", "s", at + 500,
                                    R"({"content":[{"type":"tool_result","tool_use_id":")" + call + R"("}]})");
        }
        TempHome home;
        SourceRef ref;
        ref.path = home.path() / "s.jsonl";
        write_file(ref.path, text);
        const auto parsed = QwenWorkAdapter().parse(ref, home.path(), true);
        ASSERT_TRUE(parsed.has_value());
        // However odd the usage is, its line is still read as an event; the step_count check below
        // confirms that the tool calls on those lines survive as well.
        EXPECT_EQ(parsed->warnings.skipped_lines, 0);
        EXPECT_EQ(parsed->warnings.duplicate_usage_records, c.superseded);
        ASSERT_EQ(parsed->sessions.size(), 1u);
        ASSERT_EQ(parsed->sessions[0].turns.size(), 1u);
        const auto& turn = parsed->sessions[0].turns[0];
        EXPECT_EQ(turn.step_count, static_cast<std::int64_t>(c.messages.size()));
        EXPECT_EQ(turn.usage, c.expected);
    }
}

// The reported duration is tried against the span of the row and then against the time since the
// previous prompt. If one of them is near enough, the task ends at its last time and starts the
// reported duration earlier. If neither is, the row's times are used, the source is no longer
// "reported", and the mismatch is counted.
TEST(QwenWorkDatabase, TaskTimesFollowTheReportedDurationOnlyWhenItFits) {
    // A duration of 1e30 does not fit into 64 bits and is expected to stop at this limit rather
    // than overflow.
    constexpr auto kHuge = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        const char* created; // seconds after kBase, or "NULL"
        const char* updated;
        const char* duration; // JSON value of durationMs
        const char* prompt;   // seconds after kBase of the previous user message, or nullptr
        // Unlike the other times of a case this is in milliseconds, as the snapshot in the JSON
        // is, so "205000" lies 5 s after an update time of "200".
        const char* snapshot; // contextUsageSnapshot.updatedAt in ms after kBase, or nullptr
        std::int64_t started;
        std::int64_t ended;
        Provenance source;
        // The duration as the application gave it, in whole milliseconds. It is kept even when the
        // times do not follow it, and is absent if it is negative or not a number.
        std::optional<std::int64_t> reported;
        std::int64_t inconsistent;
    };
    // In "prompt fits" the span of 100 s is far from the reported 30 s, but the 40 s since the
    // prompt are near enough, so the start is 200 - 30 = 170 s. In "prompt gives the fallback
    // start" 5 s fit neither 100 nor 50, and the task runs from the prompt at 150 s. A snapshot at
    // 500 s, long after the update, moves the end there, and 500 - 30 gives the estimated start of
    // 470 s. In "tolerance of a twentieth" 420 s against a span of 400 s still fit, which puts the
    // start at 80 s, before the row was created.
    const Case cases[] = {
        {"span fits", "100", "200", "95000", nullptr, nullptr, kBase + 105000, kBase + 200000, Provenance::reported,
         95000, 0},
        {"prompt fits", "100", "200", "30000", "160", nullptr, kBase + 170000, kBase + 200000, Provenance::reported,
         30000, 0},
        {"neither fits", "100", "200", "30000", nullptr, nullptr, kBase + 100000, kBase + 200000, Provenance::inferred,
         30000, 1},
        {"negative", "100", "200", "-5000", nullptr, nullptr, kBase + 100000, kBase + 200000, Provenance::inferred,
         std::nullopt, 1},
        {"not a number", "100", "200", R"("soon")", nullptr, nullptr, kBase + 100000, kBase + 200000,
         Provenance::inferred, std::nullopt, 1},
        {"huge", "100", "200", "1e30", nullptr, nullptr, kBase + 100000, kBase + 200000, Provenance::inferred, kHuge,
         1},
        {"snapshot far from the end", "100", "200", "30000", nullptr, "500000", kBase + 470000, kBase + 500000,
         Provenance::estimated, 30000, 1},
        {"snapshot near the end", "100", "200", "30000", nullptr, "205000", kBase + 100000, kBase + 200000,
         Provenance::inferred, 30000, 1},
        {"prompt after the end", "100", "200", "30000", "250", nullptr, kBase + 100000, kBase + 200000,
         Provenance::inferred, 30000, 1},
        {"prompt gives the fallback start", "100", "200", "5000", "150", nullptr, kBase + 150000, kBase + 200000,
         Provenance::inferred, 5000, 1},
        {"tolerance of a twentieth", "100", "500", "420000", nullptr, nullptr, kBase + 80000, kBase + 500000,
         Provenance::reported, 420000, 0},
        {"no update time", "100", "NULL", "5000.9", nullptr, nullptr, kBase + 95000, kBase + 100000,
         Provenance::reported, 5000, 0},
        {"no times at all", "NULL", "NULL", "0", nullptr, nullptr, 0, 0, Provenance::reported, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh home per case, as the cases reuse the row ids 'sc', 'u' and 'a', which are
        // primary keys.
        QwenHome qwen;
        // The quotes of the SQL string belong to this text, so that a case without a snapshot can
        // give the bare word NULL instead.
        const std::string ext = c.snapshot ? std::string("'{\"contextUsageSnapshot\":{\"updatedAt\":") +
                                                 std::to_string(kBase + std::stoll(c.snapshot)) + "}}'"
                                           : "NULL";
        // The sub-chat's own times, 50 and 60 s, differ from the task's times in the cases, so a
        // turn that took them by mistake would be noticed.
        std::string sql = "INSERT INTO sub_chats VALUES ('sc', 's-1', NULL, " + db_time("50") + ", " + db_time("60") +
                          ", NULL, " + ext + ");";
        if (c.prompt) {
            sql += "INSERT INTO messages VALUES ('u', 'sc', 1, 'user', " + db_time(c.prompt) + ", NULL, NULL, NULL);";
        }
        // Its sequence number 2 follows the prompt's 1, which makes that prompt the previous user
        // message of this task.
        sql += "INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', " + db_time(c.created) + ", " +
               db_time(c.updated) + ", '{\"durationMs\":" + c.duration + ",\"status\":\"completed\"}', NULL);";
        qwen.sql(sql);
        const auto parsed = qwen.parsed();
        ASSERT_EQ(parsed.sessions.size(), 1u);
        ASSERT_EQ(parsed.sessions[0].turns.size(), 1u);
        const auto& turn = parsed.sessions[0].turns[0];
        EXPECT_EQ(turn.started_ms, c.started);
        EXPECT_EQ(turn.ended_ms, c.ended);
        EXPECT_EQ(turn.duration_source, c.source);
        EXPECT_EQ(turn.reported_ms, c.reported);
        // Without a transcript, nothing tells how the time was shared between model and tools, so
        // the split is missing even where the duration was reported.
        EXPECT_EQ(turn.split, Provenance::missing);
        EXPECT_EQ(turn.end_reason, "completed");
        EXPECT_EQ(parsed.warnings.inconsistent_reported_durations, c.inconsistent);
        // Just the assistant row counts as an event; the count stays 1 in the cases that also have
        // a user message.
        EXPECT_EQ(parsed.event_count, 1);
    }
}

TEST(QwenWorkDatabase, TimesOutsideThePlausibleSpanAreMissingAndCounted) {
    QwenHome qwen;
    // The sub-chat's times: near the negative limit and in the year 5138; the task's start before 2000.
    qwen.sql("INSERT INTO sub_chats VALUES ('sc', 's-1', NULL, -9.2e15, 99999999999, NULL, NULL);"
             "INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', 946684799, " +
             db_time("200") + ", '{\"durationMs\":1000}', NULL);");
    const auto parsed = qwen.parsed();
    ASSERT_EQ(parsed.sessions.size(), 1u);
    // Three times are dropped: both of the sub-chat's, and the created_at of the task, as
    // 946684799 is the last second of 1999.
    EXPECT_EQ(parsed.warnings.events_without_timestamp, 3);
    ASSERT_EQ(parsed.sessions[0].turns.size(), 1u);
    // The task's reported second ends at its update; the session's times are its turn's.
    EXPECT_EQ(parsed.sessions[0].turns[0].started_ms, kBase + 199000);
    EXPECT_EQ(parsed.sessions[0].started_ms, kBase + 199000);
    EXPECT_EQ(parsed.sessions[0].ended_ms, kBase + 200000);
    EXPECT_EQ(parsed.first_event_ms, kBase + 199000);
}

TEST(QwenWorkDatabase, TranscriptTurnsStandForTasksWhenCloseAndBusyEnough) {
    // The task: prompt at kBase, reported 30 s ending at kBase + 30 s, so it starts at kBase. Its tools are three
    // thinking blocks and two Bash calls (one failed), so a transcript turn needs two calls to stand for it.
    constexpr const char* kTask = R"sql(
        INSERT INTO sub_chats VALUES ('sc', 's-t', NULL, 1748764700, 1748764900, NULL, NULL);
        INSERT INTO messages VALUES ('u', 'sc', 1, 'user', 1748764800, NULL, NULL, NULL);
        INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', 1748764800, 1748764830,
            '{"durationMs":30000,"resultSubtype":"success","status":"completed","modelId":"qwen3-max"}',
            '[{"toolName":"Thinking","toolCallId":"k1"},{"toolName":"Thinking","toolCallId":"k2"},
              {"toolName":"Thinking","toolCallId":"k3"},{"toolName":"Bash","toolCallId":"b1","state":"output-error"},
              {"toolName":"Bash","toolCallId":"b2","state":"output-available"},{"type":"text","text":"好"},
              {"toolName":"Read"}]');
    )sql";
    struct Case {
        const char* name;
        // The turn's start is compared with the start of the task at kBase, so this offset decides
        // whether the two can be the same piece of work.
        std::int64_t transcript_start;
        int transcript_calls;
        std::vector<std::pair<std::int64_t, Provenance>> turns; // (start, split) in order
    };
    // An offset of 1.5 s is close and 2.5 s is not. A close turn with enough calls replaces the
    // task and brings its split of the time. A close one with too few calls is dropped in favour
    // of the task, so the work still shows once. Turns further away, before or after, are kept
    // beside the task in order of time.
    const Case cases[] = {
        {"close with enough calls", kBase + 1500, 2, {{kBase + 1500, Provenance::inferred}}},
        {"close with too few calls", kBase + 1500, 1, {{kBase, Provenance::missing}}},
        {"too far to match", kBase + 2500, 2, {{kBase, Provenance::missing}, {kBase + 2500, Provenance::inferred}}},
        {"earlier turn kept", kBase - 60000, 3, {{kBase - 60000, Provenance::inferred}, {kBase, Provenance::missing}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QwenHome qwen;
        qwen.sql(kTask);
        qwen.transcript("t.jsonl", transcript_turn("s-t", c.transcript_start, c.transcript_calls));
        const auto parsed = qwen.parsed();
        ASSERT_EQ(parsed.sessions.size(), 1u);
        const auto& session = parsed.sessions[0];
        ASSERT_EQ(session.turns.size(), c.turns.size());
        for (std::size_t i = 0; i < c.turns.size(); ++i) {
            EXPECT_EQ(session.turns[i].ordinal, static_cast<std::int64_t>(i));
            EXPECT_EQ(session.turns[i].started_ms, c.turns[i].first);
            EXPECT_EQ(session.turns[i].split, c.turns[i].second);
            // A split that is missing marks the turns that come from a task row; the values below
            // belong to that row and not to a transcript.
            if (c.turns[i].second != Provenance::missing) continue;
            const auto& task = session.turns[i];
            EXPECT_EQ(task.duration_source, Provenance::reported);
            EXPECT_EQ(task.ended_ms, kBase + 30000);
            EXPECT_EQ(task.end_reason, "success");
            // Of the seven parts five count: three Thinking and two Bash. The text part has no
            // tool name, and the Read part has no call id. The failure is b1 with its state
            // "output-error".
            EXPECT_EQ(task.tool_call_count, 5);
            EXPECT_EQ(task.tool_fail_count, 1);
            EXPECT_EQ(task.tool_stats, (std::vector<ToolStat>{{"Bash", 2, 1, 0}, {"Thinking", 3, 0, 0}}));
            // The model is known from the row's metadata, but its steps and times are 0: no log
            // entry and no transcript tells them.
            EXPECT_EQ(task.model_stats, (std::vector<ModelStat>{{"qwen3-max", 0, 0, 0, 0, 0}}));
        }
        // The session and the unit widen to the turns; the transcript's lines count with the task row.
        EXPECT_EQ(session.started_ms, std::min<std::int64_t>(1748764700000, c.transcript_start));
        // One for the task row, two for the prompt and the end marker, and two per call: with 2
        // calls that is 1 + 2 + 4 = 7. The lines count even when their turn gave way to the task.
        EXPECT_EQ(parsed.event_count, 1 + 2 + 2 * c.transcript_calls);
        // The sub-chat was created 100 s before kBase, which moves the start of the session but
        // not the first event.
        EXPECT_EQ(parsed.first_event_ms, std::min(c.transcript_start, session.turns.front().started_ms));
        EXPECT_TRUE(parsed.structure.kinds.contains("event:user"));
    }
}

TEST(QwenWorkDatabase, ATranscriptSharedBySubChatsCountsOnce) {
    QwenHome qwen;
    qwen.sql(R"sql(
        INSERT INTO sub_chats VALUES ('sc1', 's-shared', NULL, 100, 200, NULL, NULL);
        INSERT INTO sub_chats VALUES ('sc2', 's-shared', NULL, 300, 400, NULL, NULL);
    )sql");
    // One turn, one unreadable line and a result after the turn ended.
    const auto orphan = R"({"content":[{"type":"tool_result","tool_use_id":"nobody"}]})";
    qwen.transcript("t.jsonl", transcript_turn("s-shared", kBase, 1) + "not json\n" +
                                   transcript_line("user", "s-shared", kBase + 5000, orphan));
    // Both sub-chats name the session s-shared, so both get its turn. The counts below belong to
    // the file, though: four lines of the turn and the late result make 5 events, where counting
    // per sub-chat would give 10 events and double warnings.
    const auto parsed = qwen.parsed();
    ASSERT_EQ(parsed.sessions.size(), 2u);
    EXPECT_EQ(parsed.sessions[0].turns.size(), 1u);
    EXPECT_EQ(parsed.sessions[1].turns.size(), 1u);
    EXPECT_EQ(parsed.event_count, 5);
    EXPECT_EQ(parsed.warnings.skipped_lines, 1);
    EXPECT_EQ(parsed.warnings.orphan_tool_results, 1);
}

TEST(QwenWorkDatabase, ModelStepsComeFromTheTrajectoryLogWhenThereIsOne) {
    // The second round drops the log table, which must leave the parse working with the steps at
    // 0; the tables sub_chats and messages, by contrast, are required.
    for (const bool with_log : {true, false}) {
        SCOPED_TRACE(with_log);
        QwenHome qwen;
        qwen.sql(R"sql(
            INSERT INTO sub_chats VALUES ('sc', 's-1', NULL, 100, 200, NULL,
                '{"contextUsageSnapshot":{"model":"qwen-plus","totalTokens":0}}');
            INSERT INTO messages VALUES ('early', 'sc', -7, 'assistant', 90, 90, NULL,
                '[{"toolName":"Read","toolCallId":"r"}]');
            INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', 100, 200, '{"durationMs":95000}',
                '[{"toolName":"Bash","toolCallId":"b"}]');
            INSERT INTO agent_trajectory_log (turn_id, event_type) VALUES ('a', 'assistant_message'),
                ('a', 'assistant_message'), ('a', 'tool_call'), ('other', 'assistant_message');
        )sql");
        if (!with_log) qwen.sql("DROP TABLE agent_trajectory_log;");
        const auto parsed = qwen.parsed();
        ASSERT_EQ(parsed.sessions.size(), 1u);
        ASSERT_EQ(parsed.sessions[0].turns.size(), 1u);
        const auto& turn = parsed.sessions[0].turns[0];
        // The log has two 'assistant_message' entries for turn 'a'. Its 'tool_call' entry and the
        // entry of the turn 'other' do not count as model steps.
        const std::int64_t steps = with_log ? 2 : 0;
        EXPECT_EQ(turn.step_count, steps);
        // The message names no model, so the name comes from the sub-chat's context snapshot.
        EXPECT_EQ(turn.model_stats, (std::vector<ModelStat>{{"qwen-plus", steps, 0, 0, 0, 0}}));
        EXPECT_FALSE(turn.end_reason);
        // Without a previous prompt the task's tools reach back to the sub-chat's first message.
        EXPECT_EQ(turn.tool_call_count, 2);
        EXPECT_FALSE(parsed.sessions[0].context); // a total of 0 is no context
        EXPECT_EQ(parsed.structure.kinds.contains("table:agent_trajectory_log"), with_log);
    }
}

TEST(QwenWorkDatabase, AMissingRequiredTableFailsTheParseByName) {
    // With both tables gone the error names sub_chats, so that table has to be looked for first.
    // The texts are shown to users and are compared word for word.
    const std::pair<const char*, const char*> cases[] = {
        {"DROP TABLE sub_chats; DROP TABLE messages;", "数据库里没有 sub_chats 表，这个版本的结构还不认识"},
        {"DROP TABLE messages;", "数据库里没有 messages 表，这个版本的结构还不认识"},
    };
    for (const auto& [drop, message] : cases) {
        QwenHome qwen;
        qwen.sql(drop);
        const auto parsed = qwen.parse();
        ASSERT_FALSE(parsed.has_value()) << drop;
        EXPECT_EQ(parsed.error().message, message);
    }
}

TEST(QwenWorkDatabase, AFileThatIsNoDatabaseFailsOnlyTheDatabaseUnit) {
    QwenHome qwen;
    // Overwrites the working database that the constructor made; from here on the file cannot be
    // opened as SQLite.
    write_file(qwen.database(), "not a database, just text that is long enough to look like a header page");
    qwen.transcript("x.jsonl", transcript_turn("s-x", kBase, 1));
    EXPECT_FALSE(qwen.parse().has_value());
    const auto units = QwenWorkAdapter().list_sources(qwen.root());
    ASSERT_TRUE(units.has_value());
    // The transcript and the database. Listing must not fail on the broken file, and since no
    // session can be read from it, the transcript keeps a unit of its own.
    ASSERT_EQ(units->size(), 2u);
    // The database unit comes last in the list, so the transcript is at index 0.
    SourceRef transcript = (*units)[0];
    EXPECT_TRUE(QwenWorkAdapter().parse(transcript, qwen.root(), true).has_value());
}

TEST(QwenWorkDatabase, SessionsCarryWorkspaceContextCostAndTitles) {
    QwenHome qwen;
    qwen.sql(R"sql(
        INSERT INTO chats VALUES ('c1', '/Users/demo/shop', '  登录修复  '), ('c2', NULL, '   ');
        INSERT INTO sub_chats VALUES ('b', 's-b', 'c1', 1748765100, 1748765200, '',
            '{"contextUsageSnapshot":{"totalTokens":12345,"cost":{"amount":0.25,"currency":"USD"}}}');
        INSERT INTO sub_chats VALUES ('a', 's-a', 'c2', 1748764900, 1748765000, NULL, 'not json at all');
        INSERT INTO sub_chats VALUES ('c', 's-c', 'missing', NULL, NULL, '自己的名字', NULL);
    )sql");
    // Malformed extension JSON ('a') reads as no snapshot rather than failing the database.
    for (const bool keep_titles : {true, false}) {
        const auto parsed = qwen.parsed(keep_titles);
        ASSERT_EQ(parsed.sessions.size(), 3u);
        const auto& c = parsed.sessions[0]; // NULL times sort first
        const auto& a = parsed.sessions[1];
        const auto& b = parsed.sessions[2];
        EXPECT_EQ(c.session_id, "s-c");
        EXPECT_EQ(a.session_id, "s-a");
        EXPECT_EQ(b.session_id, "s-b");
        // The unit as a whole takes the id of its first session in sorted order.
        EXPECT_EQ(parsed.session_id, "s-c");
        // This sub-chat has no times and no turns to take them from, so the start stays empty
        // instead of becoming 0, which would mean 1970.
        EXPECT_FALSE(c.started_ms);
        EXPECT_EQ(a.started_ms, kBase + 100000);
        EXPECT_EQ(a.ended_ms, kBase + 200000);
        EXPECT_EQ(b.workspace_hash, short_hash("/Users/demo/shop"));
        // The last folder of the workspace path. Session a belongs to a chat without a path and so
        // has neither a hash nor a group.
        EXPECT_EQ(b.group_name, "shop");
        EXPECT_FALSE(a.workspace_hash);
        EXPECT_FALSE(a.group_name);
        EXPECT_EQ(b.context, ContextUsage{.total_tokens = 12345});
        EXPECT_EQ(b.cost, 0.25);
        EXPECT_EQ(b.cost_unit, "USD");
        EXPECT_FALSE(a.context);
        EXPECT_FALSE(a.cost);
        EXPECT_FALSE(a.cost_unit);
        EXPECT_FALSE(a.title); // a blank chat name is no title
        // Sub-chat b has an empty name, which does not count, so the chat's name is used with its
        // outer spaces cut off. With keep_titles off there must be no title at all, wherever it
        // would have come from.
        EXPECT_EQ(b.title, keep_titles ? std::optional<std::string>("登录修复") : std::nullopt);
        // The chat that c points to does not exist; the sub-chat is read all the same and uses its
        // own name.
        EXPECT_EQ(c.title, keep_titles ? std::optional<std::string>("自己的名字") : std::nullopt);
        for (const auto& session : parsed.sessions) EXPECT_TRUE(session.turns.empty());
    }
}

TEST(QwenWorkDatabase, OddRowsAndTableNamesAreReadSafely) {
    QwenHome qwen;
    // Two tables have names with quotes or SQL in them. A query that put such a name in without
    // doubling its quotes would break, or run the DROP TABLE inside it. Of the messages, m1 to m3
    // have no readable durationMs, m4 belongs to an unknown sub-chat, and m5 and m6 are proper
    // tasks.
    qwen.sql(R"sql(
        CREATE TABLE "we""ird" (a, "b""c");
        CREATE TABLE "x); DROP TABLE messages; --" (d);
        INSERT INTO sub_chats VALUES ('sc', 's-1', NULL, 100, 200, NULL, NULL);
        INSERT INTO messages VALUES ('m1', 'sc', 1, 'assistant', 100, 200, 'not json', NULL);
        INSERT INTO messages VALUES ('m2', 'sc', 2, 'assistant', 100, 200, '{"status":"completed"}', NULL);
        INSERT INTO messages VALUES ('m3', 'sc', 3, 'assistant', 100, 200, NULL, NULL);
        INSERT INTO messages VALUES ('m4', 'elsewhere', 4, 'assistant', 100, 200, '{"durationMs":1}', NULL);
        INSERT INTO messages VALUES ('m5', 'sc', 5, 'assistant', 100, 200, '{"durationMs":100000}', 'not json');
        INSERT INTO messages VALUES ('m6', 'sc', 6, 'assistant', 300, 400, '{"durationMs":100000}',
            '["plain text", 7, {"toolName":"Bash","toolCallId":"b1","state":"output-available"}]');
    )sql");
    const auto parsed = qwen.parsed();
    EXPECT_EQ(parsed.structure.fields.at("table:we\"ird"), (std::set<std::string, std::less<>>{"a", "b\"c"}));
    EXPECT_TRUE(parsed.structure.kinds.contains("table:x); DROP TABLE messages; --"));
    // All 8 columns are still there, so reading the table whose name contains DROP TABLE did not
    // remove messages.
    EXPECT_EQ(parsed.structure.fields.at("table:messages").size(), 8u);
    ASSERT_EQ(parsed.sessions.size(), 1u);
    ASSERT_EQ(parsed.sessions[0].turns.size(), 2u); // only m5 and m6 are tasks of a known sub-chat
    // Parts that are not JSON cost the task its tool counts and nothing else; the turn itself
    // stays.
    EXPECT_EQ(parsed.sessions[0].turns[0].tool_call_count, 0);
    EXPECT_EQ(parsed.sessions[0].turns[1].tool_call_count, 1); // parts that are no objects are passed over
    EXPECT_EQ(parsed.event_count, 3);                          // m4 is read, then ignored
}

TEST(QwenWorkDatabase, TheParseReadsAPrivateCopyAndLeavesTheOriginalAlone) {
    QwenHome qwen;
    // Held until the end of the test, which keeps the log file and its row in place during the
    // parse.
    const Db app = qwen.running_app();
    // Takes name, write time and full content of the files beside the database, so a changed log
    // or an added file shows up as well as a change to the database itself.
    const auto folder = [&] {
        std::vector<std::string> entries;
        for (const auto& entry : std::filesystem::directory_iterator(qwen.database().parent_path())) {
            std::ifstream in(entry.path(), std::ios::binary);
            entries.push_back(entry.path().filename().string() + ":" +
                              std::to_string(entry.last_write_time().time_since_epoch().count()) + ":" +
                              std::string(std::istreambuf_iterator<char>(in), {}));
        }
        // directory_iterator gives no fixed order, and the two lists are compared entry by entry.
        std::ranges::sort(entries);
        return entries;
    };
    const auto before = folder();
    ASSERT_TRUE(std::filesystem::exists(qwen.database().string() + "-wal"));
    const auto parsed = qwen.parsed();
    ASSERT_EQ(parsed.sessions.size(), 1u);
    // The row of this session was in the log alone, so finding it shows that the log was copied
    // and read with the database.
    EXPECT_EQ(parsed.sessions[0].session_id, "s-1");
    EXPECT_EQ(folder(), before);
    // The copies are gone once the parse is done.
    EXPECT_TRUE(std::filesystem::is_empty(*cache_dir()));
}

TEST(QwenWorkList, TranscriptsOfDatabaseSessionsAreLeftToTheDatabaseUnit) {
    QwenHome qwen;
    qwen.sql("INSERT INTO sub_chats VALUES ('sc', 's-db', NULL, 100, 200, NULL, NULL);");
    std::string late_id;
    // These lines carry no id and use up all the lines that the sniff looks at, so the id that
    // follows them is not seen.
    for (int i = 0; i < qwenwork::kSniffLines; ++i) late_id += "{\"type\":\"system\"}\n";
    late_id += R"({"sessionId":"s-db"})"
               "\n";
    // The file starts with an empty line, which must not keep the sniff from finding the id on the
    // next one.
    qwen.transcript("a.jsonl", std::string("\n") + R"({"type":"user","sessionId":"s-db"})"
                                                   "\n");
    qwen.transcript("b.jsonl", R"({"sessionId":"s-own"})"
                               "\n");
    qwen.transcript("c.jsonl", late_id);
    // A first line longer than the sniff's first read.
    qwen.transcript("e.jsonl", R"({"pad":")" + std::string(100'000, 'x') +
                                   R"(","sessionId":"s-db"})"
                                   "\n");
    // None of these four may become a unit or add to the size: a name that is just the extension,
    // another extension, a file directly under "projects", and one in a folder below the project.
    qwen.transcript(".jsonl", "{}\n");
    qwen.transcript("notes.txt", "{}\n");
    write_file(qwen.root() / "projects" / "loose.jsonl", "{}\n");
    write_file(qwen.root() / "projects" / "demo" / "deeper" / "d.jsonl", "{}\n");

    const auto units = QwenWorkAdapter().list_sources(qwen.root());
    ASSERT_TRUE(units.has_value());
    ASSERT_EQ(units->size(), 3u);
    const auto projects = qwen.root() / "projects" / "demo";
    // Transcripts come first in order of path and the database last. a.jsonl and e.jsonl are left
    // out, since the database has their session s-db.
    EXPECT_EQ((*units)[0].path, projects / "b.jsonl");
    EXPECT_EQ((*units)[1].path, projects / "c.jsonl"); // its id comes after the first 50 lines
    const auto& database = (*units)[2];
    EXPECT_EQ(database.path, qwen.database());
    EXPECT_EQ(database.kind, SessionKind::main);
    // The database unit's size covers the four transcripts too, including b and c, which are units
    // of their own. A transcript that grows therefore changes this unit's size.
    std::uint64_t size = std::filesystem::file_size(qwen.database());
    for (const char* name : {"a.jsonl", "b.jsonl", "c.jsonl", "e.jsonl"})
        size += std::filesystem::file_size(projects / name);
    EXPECT_EQ(database.byte_size, size);

    // A newer transcript moves the database unit's time, so the database is read again.
    const auto later = std::filesystem::last_write_time(qwen.database()) + std::chrono::hours(1);
    std::filesystem::last_write_time(projects / "a.jsonl", later);
    const auto again = QwenWorkAdapter().list_sources(qwen.root());
    ASSERT_TRUE(again.has_value());
    // The transcript a.jsonl is no unit itself, so its newer time can show just here, on the last
    // unit.
    EXPECT_GT(again->back().mtime_ms, database.mtime_ms);
}

TEST(QwenWorkList, AWriteToTheLogOfTheSameSizeMovesTheDatabaseUnitsTime) {
    QwenHome qwen;
    // Kept open through the test, because the log file would normally go with the last connection.
    const Db app = qwen.running_app();
    const std::filesystem::path wal = qwen.database().string() + "-wal";
    const auto before = QwenWorkAdapter().list_sources(qwen.root());
    ASSERT_TRUE(before.has_value());
    ASSERT_EQ(before->size(), 1u);

    // A checkpoint, then new frames written over the old ones: the log keeps its size.
    std::filesystem::last_write_time(wal, std::filesystem::last_write_time(wal) + std::chrono::hours(1));
    const auto after = QwenWorkAdapter().list_sources(qwen.root());
    ASSERT_TRUE(after.has_value());
    ASSERT_EQ(after->size(), 1u);
    // The equal size is the point: the write can be noticed by time alone, so the time of the log
    // has to count towards the unit's.
    EXPECT_EQ(after->back().byte_size, before->back().byte_size);
    EXPECT_GT(after->back().mtime_ms, before->back().mtime_ms);
}

TEST(QwenWorkList, WithoutADatabaseEveryTranscriptIsAUnit) {
    TempHome home;
    const auto root = home.path() / ".qwenworkcn";
    write_file(root / "projects" / "p" / "x.jsonl", R"({"sessionId":"s-x"})"
                                                    "\n");
    // A missing database is no error for the listing; it gives one unit less.
    const auto units = QwenWorkAdapter().list_sources(root);
    ASSERT_TRUE(units.has_value());
    ASSERT_EQ(units->size(), 1u);
    EXPECT_EQ((*units)[0].path, root / "projects" / "p" / "x.jsonl");
}

TEST(QwenWorkScan, NamedAndBackgroundScansReadQwenWork) {
    QwenHome qwen;
    qwen.sql(R"sql(
        INSERT INTO sub_chats VALUES ('sc', 's-db', NULL, 1748764700, 1748764900, NULL, NULL);
        INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', 1748764800, 1748764830, '{"durationMs":30000}', NULL);
    )sql");
    // This turn starts 60 s after the task of the same session, too far to stand for it, so s-db
    // ends up with two turns.
    qwen.transcript("db.jsonl", transcript_turn("s-db", kBase + 60000, 1));
    qwen.transcript("own.jsonl", transcript_turn("s-own", kBase, 1));

    AppState state{open_store()};
    // A query that fails gives -1, which no check expects.
    const auto count = [&](const char* sql) {
        return state.with_store([&](Db& db) { return db.query_int(sql); }).value_or(-1);
    };
    auto report = state.with_store([](Db& db) {
        return run_scan(db, ScanOptions{.agents = {Agent::doubaowork, Agent::qwenwork}}, [](const ScanProgress&) {});
    });
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->agents.size(), 2u);
    // The scan was asked for doubaowork first, but the report has qwenwork first: it keeps an
    // order of its own.
    const auto& qw = report->agents[0];
    EXPECT_EQ(qw.agent, Agent::qwenwork);
    EXPECT_TRUE(qw.implemented);
    // The two units are the database and own.jsonl; db.jsonl is read as part of the database.
    EXPECT_EQ(qw.discovered, 2);
    EXPECT_EQ(qw.parsed, 2);
    EXPECT_TRUE(qw.failures.empty());
    EXPECT_EQ(report->agents[1].agent, Agent::doubaowork);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE agent = 'qwenwork'"), 2);
    // One turn from the task row and one from the transcript.
    EXPECT_EQ(count("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                    "WHERE s.session_id = 's-db'"),
              2);

    // The background sync reads every application: a vanished transcript goes at its next cycle.
    std::filesystem::remove(qwen.root() / "projects" / "demo" / "own.jsonl");
    class NullSink final : public EventSink {
    public:
        void emit(std::string_view, const Json&) override {}
    } sink;
    autosync_cycle(state, sink);
    // Just the database is left as a source, although the cycle was not told which application to
    // read.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE agent = 'qwenwork'"), 1);
}

TEST(QwenWorkScan, SidechainTranscriptsAreSubagentsLinkedToTheCallThatStartedThem) {
    TempHome home;
    const auto project = home.path() / ".qwenworkcn" / "projects" / "-Users-demo-shop";
    std::filesystem::create_directories(project);
    for (const char* name : {"parent.jsonl", "agent-a1b2c3.jsonl"}) {
        std::filesystem::copy_file(kFixtures / "sidechain" / name, project / name);
    }
    // The newer layout: the subagent in a folder of its session.
    std::string nested = read_fixture("sidechain/agent-a1b2c3.jsonl");
    // The new id is as long as the old one and does not contain it, so searching on from the same
    // place finds the next occurrence and the loop ends. The id has to change inside the text as
    // well as in the file name, or both files would describe the same subagent.
    for (auto at = nested.find("a1b2c3"); at != std::string::npos; at = nested.find("a1b2c3", at)) {
        nested.replace(at, 6, "d4e5f6");
    }
    write_file(project / "qw-parent" / "subagents" / "agent-d4e5f6.jsonl", nested);

    AppState state{open_store()};
    class NullSink final : public EventSink {
    public:
        void emit(std::string_view, const Json&) override {}
    } sink;
    // The default options name no agents, and the scan still has to read QwenWork.
    ASSERT_TRUE(scan_now(state, ScanOptions{}, sink).has_value());
    // Gives the first column of the first row, an empty string if there is no row or the step
    // fails, and "?" if the statement cannot be prepared.
    const auto text = [&](const char* sql) {
        return state
            .with_store([&](Db& db) -> Result<std::string> {
                auto stmt = db.prepare(sql);
                if (!stmt) return std::unexpected(stmt.error());
                return stmt->step().value_or(false) ? stmt->text(0) : std::string();
            })
            .value_or("?");
    };
    // The inner query sorts the rows so that the joined text comes out in a known order, and "-"
    // stands for NULL. Both folder layouts must give the same parent and group.
    EXPECT_EQ(text("SELECT group_concat(session_id || ':' || kind || ':' || IFNULL(parent_session_id, '-') || ':' || "
                   "IFNULL(group_name, '-'), ' ') FROM (SELECT * FROM sessions ORDER BY session_id)"),
              "a1b2c3:subagent:qw-parent:shop d4e5f6:subagent:qw-parent:shop qw-parent:main:-:shop");
    // One main session with its own turn: the subagents' work is not the user's.
    EXPECT_EQ(text("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid WHERE s.kind = 'main'"),
              "1");

    // The links are looked up by the row id that the store gave the session, not by the session's
    // text id.
    const auto rowid =
        state.with_store([](Db& db) { return db.query_int("SELECT id FROM sessions WHERE session_id = 'a1b2c3'"); });
    ASSERT_TRUE(rowid.has_value());
    auto links = state.with_store([&](Db& db) { return load_subagent_links(db, *rowid); });
    // Two layers are checked: the query has to succeed, and it has to find the session.
    ASSERT_TRUE(links.has_value() && links->has_value());
    ASSERT_TRUE((*links)->parent);
    EXPECT_EQ((*links)->parent->session_id, "qw-parent");
    // The parent's first turn, as ordinals start at 0.
    EXPECT_EQ((*links)->parent->turn_ordinal, 0);
    EXPECT_EQ((*links)->parent->step_seq, 1); // the result of the Task call
}

TEST(QwenWorkScan, TextThatIsNotUtf8IsStoredWithReplacementCharacters) {
    QwenHome qwen;
    // SQLite keeps names and texts as it was given them; bytes 0xFE and 0xFF are never UTF-8.
    qwen.sql("CREATE TABLE \"t\xff\" (\"c\xfe\");"
             R"sql(
        INSERT INTO sub_chats VALUES ('sc', 's-db', NULL, 1748764700, 1748764900, CAST(X'E5908DFF' AS TEXT),
                                      NULL);
        INSERT INTO messages VALUES ('a', 'sc', 2, 'assistant', 1748764800, 1748764830,
            '{"durationMs":30000,"modelId":"m' || CAST(X'FF' AS TEXT) || '"}',
            '[{"toolName":"B' || CAST(X'FF' AS TEXT) || '","toolCallId":"b1"}]');
    )sql");
    // simdjson checks a whole line, so a key that is not UTF-8 makes the line unreadable.
    qwen.transcript("own.jsonl", "{\"type\":\"user\",\"k\xff\":1}\n" + transcript_turn("s-own", kBase, 1));

    // The bytes planted above are 0xFF in a table name, a title, a model and a tool, and 0xFE in a
    // column name. X'E5908DFF' is the character 名 followed by such a byte.
    AppState state{open_store()};
    // Titles are switched on before the first scan, because one of the checks below reads a stored
    // title.
    ASSERT_TRUE(state.with_store([](Db& db) { return write_show_titles(db, true); }).has_value());
    const auto scan = [&] {
        auto report = state.with_store(
            [](Db& db) { return run_scan(db, ScanOptions{.agents = {Agent::qwenwork}}, [](const ScanProgress&) {}); });
        EXPECT_TRUE(report.has_value()) << (report ? "" : report.error().message);
        return report ? *report : ScanReport{};
    };
    const auto first = scan();
    ASSERT_EQ(first.agents.size(), 1u);
    EXPECT_TRUE(first.agents[0].failures.empty());
    // The database and own.jsonl both count as parsed; a bad byte must not fail the unit it is in.
    EXPECT_EQ(first.agents[0].parsed, 2);

    // A new table shows in the report's additions, as the scan command prints them.
    qwen.sql("CREATE TABLE \"u\xff\" (x);");
    // Just the table added above is new to this scan, so the report has to name that one and not
    // the odd names that the first scan already stored.
    const auto second = scan();
    ASSERT_EQ(second.agents.size(), 1u);
    ASSERT_TRUE(second.agents[0].fingerprint.has_value());
    EXPECT_EQ((*second.agents[0].fingerprint)["addition_lines"], Json::array({"新的数据表：u\uFFFD"}));
    const auto json = to_json(second);
    ASSERT_TRUE(json.has_value());
    // The replacement character has to reach the printed JSON as well, not just the value in
    // memory.
    EXPECT_NE(json->dump().find("u\uFFFD"), std::string::npos);

    const auto count = [&](const char* sql) {
        return state.with_store([&](Db& db) { return db.query_int(sql); }).value_or(-1);
    };
    // In SQLite char(65533) is U+FFFD, the replacement character. The patterns look for it inside
    // the stored names of the table and the column, each between its JSON quotes.
    EXPECT_EQ(count("SELECT COUNT(*) FROM fingerprints WHERE seen_json LIKE '%\"table:t' || char(65533) "
                    "|| '\"%' AND seen_json LIKE '%\"c' || char(65533) || '\"%'"),
              1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sessions WHERE title = '名' || char(65533)"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM tool_stats WHERE tool = 'B' || char(65533)"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM model_stats WHERE model = 'm' || char(65533)"), 1);
    // The line with the bad key in own.jsonl is the skipped one; the turn after it in the same
    // file is still read.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sources WHERE warnings_json LIKE '%\"skipped_lines\":1%'"), 1);
}

} // namespace
} // namespace runtally
