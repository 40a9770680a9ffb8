/*
 * Exercises the path from a filter's JSON text to the figures shown to a user: parsing the filter,
 * selecting and counting turns, listing tasks and turns, folding them into a task summary or an
 * overview, and loading a single turn in detail. Most tests build a small store in a temporary
 * home, query it through the same database handle, and compare either ids in order or exact JSON
 * dumps. The stores are shaped so that a wrong tie-break, batch boundary, window edge or order of
 * summation changes the result. Records must be stored before the query that is to see them.
 */
#include "commands/args.hpp"
#include "commands/encode.hpp"
#include "metrics/detail.hpp"
#include "metrics/filter.hpp"
#include "metrics/overview.hpp"

#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using commands::overview_json;
using commands::turn_filter_from_json;
using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

constexpr std::int64_t kMinute = 60'000;

// Builds on session_of and then overrides the kind and parent. The parent is the session id text,
// not a row id, and the tests pair it with a main session of the same agent.
SessionRecord subagent_of(std::string id, std::string parent, std::vector<TurnRecord> turns) {
    auto session = session_of(std::move(id), std::move(turns));
    session.kind = SessionKind::subagent;
    session.parent_session_id = std::move(parent);
    return session;
}

// Suits texts that must parse: value() throws on a rejected filter, which fails the test.
// Rejections are tested by calling turn_filter_from_json directly.
TurnFilter filter_of(const char* json) { return turn_filter_from_json(Json::parse(json)).value(); }

// Turns each loaded row into "session#ordinal", such as "m2#1", and keeps the order load_turns
// returned, so one comparison covers both membership and sorting.
std::vector<std::string> session_ids(Db& db, const TurnFilter& filter) {
    std::vector<std::string> out;
    const auto rows = load_turns(db, filter).value();
    for (const auto& row : rows) out.push_back(row.session_id + "#" + std::to_string(row.turn.ordinal));
    return out;
}

TEST(TurnFilterJson, ReadsBothFormsAndRejectsBadValues) {
    const auto object = filter_of(R"({"agents":["qwenwork"],"recent":3,"kinds":["subagent","main"],"since_ms":1,
                                      "until_ms":2.0,"other":"ignored"})");
    // In the array form position stands for the key: agents, recent, kinds, since_ms, until_ms.
    // The object form above must give the same filter, with 2.0 accepted as the integer 2 and the
    // unknown key ignored.
    const auto array = filter_of(R"([["qwenwork"], 3, ["subagent","main"], 1, 2])");
    for (const auto* f : {&object, &array}) {
        EXPECT_EQ(f->agents, std::vector{Agent::qwenwork});
        EXPECT_EQ(f->recent, 3);
        EXPECT_EQ(f->kinds, (std::vector{SessionKind::subagent, SessionKind::main}));
        EXPECT_EQ(f->since_ms, 1);
        EXPECT_EQ(f->until_ms, 2);
    }
    // A null and an absent key both mean "not set". The effective lists then fill in the defaults:
    // all three agents, but main sessions alone, so subagents have to be asked for.
    const auto defaults = filter_of(R"({"agents":null,"recent":null})");
    EXPECT_EQ(defaults.effective_agents(), (std::vector{Agent::workbuddy, Agent::qwenwork, Agent::doubaowork}));
    EXPECT_EQ(defaults.effective_kinds(), std::vector{SessionKind::main});
    EXPECT_FALSE(defaults.recent.has_value());

    // Names match exactly, including case. 1.5 has a fraction and so is no integer, while
    // 9223372036854775808 is one above the largest 64-bit signed value and is reported as out of
    // range instead. The array with six values is too long even though each value would be
    // acceptable as empty or null.
    const std::pair<const char*, const char*> bad[] = {
        {R"({"agents":["claude"]})", "中 agents 不是已知的来源：claude"},
        {R"({"agents":["WorkBuddy"]})", "中 agents 不是已知的来源：WorkBuddy"},
        {R"({"kinds":["child"]})", "中 kinds 不是已知的会话类型：child"},
        {R"({"kinds":"main"})", "中 kinds 应为文本数组或 null"},
        {R"({"recent":1.5})", "中 recent 应为整数"},
        {R"({"since_ms":9223372036854775808})", "中 since_ms 超出范围"},
        {R"({"until_ms":1e300})", "中 until_ms 超出范围"},
        {R"({"until_ms":"5"})", "中 until_ms 应为整数或 null"},
        {R"([[], null, [], null, null, null])", "应最多有五个值"},
        {"7", "应为对象或数组"},
    };
    for (const auto& [json, message] : bad) {
        SCOPED_TRACE(json);
        auto parsed = turn_filter_from_json(Json::parse(json));
        ASSERT_FALSE(parsed.has_value());
        EXPECT_EQ(parsed.error().kind, ErrorKind::argument);
        EXPECT_EQ(parsed.error().message, message);
    }
}

// The 600 entries alternate between two agents, starting with qwenwork, and must shrink to those
// two. The order of first appearance is kept, which is why qwenwork comes before workbuddy here
// although the default list has them the other way round.
TEST(TurnFilterJson, RepeatedAgentsAndKindsCountOnce) {
    std::string agents;
    for (int i = 0; i < 600; ++i) agents += i == 0 ? R"("qwenwork")" : (i % 2 ? R"(,"workbuddy")" : R"(,"qwenwork")");
    const auto filter = filter_of(("{\"agents\":[" + agents + R"(],"kinds":["main","subagent","main"]})").c_str());
    EXPECT_EQ(filter.agents, (std::vector{Agent::qwenwork, Agent::workbuddy}));
    EXPECT_EQ(filter.kinds, (std::vector{SessionKind::main, SessionKind::subagent}));
}

class FilterTest : public ::testing::Test {
protected:
    // The number after each path ranks the sources for "recent", and it runs against the turn
    // times: m1 has the highest number but the earliest turn. A selection by turn time would
    // therefore pick other sessions. Turns m2#1 and m3#0 both start at 3000, which gives the
    // ordering a tie to settle, and m2#1 has no duration.
    void SetUp() override {
        // Three main sessions with source files of rising age, and subagents of m1 and m3.
        builder.unit(Agent::workbuddy, "/w/m1", 3000, {session_of("m1", {turn_at(0, 1000, 10)})})
            .unit(Agent::workbuddy, "/w/m2", 2000, {session_of("m2", {turn_at(0, 2000, 10), turn_at(1, 3000, 0)})})
            .unit(Agent::qwenwork, "/q/m3", 1000, {session_of("m3", {turn_at(0, 3000, 10)})})
            .unit(Agent::workbuddy, "/w/s1", 500, {subagent_of("s1", "m1", {turn_at(0, 1500, 10)})})
            .unit(Agent::qwenwork, "/q/s3", 400, {subagent_of("s3", "m3", {turn_at(0, 3500, 10)})});
        ASSERT_EQ(builder.error(), "");
    }
    TempHome home;
    StoreBuilder builder{home.path() / "runtally.db"};
};

TEST_F(FilterTest, AdmitsSessionsAndTurnsByEveryKey) {
    struct Case {
        const char* filter;
        std::vector<std::string> turns;
        std::int64_t count;
    };
    // Rows come newest first, and at 3000 the later stored m3 precedes m2. "recent" ranks main
    // sessions and brings their subagents along: 2 picks m1 and m2, so s1 follows its parent m1
    // and s3 is left out, even when subagents alone are asked for. Zero admits nothing, while a
    // negative number sets no limit. The window includes since_ms and excludes until_ms: from 2000
    // to 3000 admits the turn at 2000 and not those at 3000, and equal ends admit nothing.
    const Case cases[] = {
        {"{}", {"m3#0", "m2#1", "m2#0", "m1#0"}, 4},
        {R"({"kinds":["subagent"]})", {"s3#0", "s1#0"}, 2},
        {R"({"agents":["qwenwork"],"kinds":["main","subagent"]})", {"s3#0", "m3#0"}, 2},
        {R"({"recent":2,"kinds":["main","subagent"]})", {"m2#1", "m2#0", "s1#0", "m1#0"}, 4},
        {R"({"recent":2,"kinds":["subagent"]})", {"s1#0"}, 1},
        {R"({"recent":0,"kinds":["main","subagent"]})", {}, 0},
        {R"({"recent":-1})", {"m3#0", "m2#1", "m2#0", "m1#0"}, 4},
        {R"({"since_ms":2000,"until_ms":2000})", {}, 0},
        {R"({"since_ms":2000,"until_ms":3000})", {"m2#0"}, 1},
        {R"({"since_ms":3000})", {"m3#0", "m2#1"}, 2},
        {R"({"until_ms":1000})", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const auto filter = filter_of(c.filter);
        EXPECT_EQ(session_ids(builder.db(), filter), c.turns);
        // The count must agree with the listing for the same filter, so a change to how one of
        // them selects turns has to be made in the other too.
        EXPECT_EQ(count_turns(builder.db(), filter).value(), c.count);
    }
}

TEST_F(FilterTest, EveryFilterShapeLeavesTheStatementCacheBounded) {
    // Each agents list of a new length is a new query text; the cache must not keep them all.
    for (int n = 1; n <= 600; ++n) {
        // The list is assigned directly because parsing from JSON would reduce the repeated agent
        // to one entry, and all 600 filters would then have the same length.
        TurnFilter filter;
        filter.agents.assign(static_cast<std::size_t>(n), Agent::workbuddy);
        ASSERT_TRUE(count_turns(builder.db(), filter).has_value());
    }
    EXPECT_LE(builder.db().cached_count(), Db::kCachedStatements);
    // After hundreds of different texts have gone through the cache, an ordinary query must still
    // give the right answer: the four main turns of the fixture.
    EXPECT_EQ(count_turns(builder.db(), {}).value(), 4);
}

// Both turns of session "e" have zero duration. The raw count still sees them, but the task list,
// the turn list and the loading of the task leave them out. load_task reports this as a successful
// result holding no task, not as an error, so callers have to tell the two apart.
TEST_F(FilterTest, EmptyTurnsAreCountedButNeverListed) {
    builder.unit(Agent::doubaowork, "/d/e", 100, {session_of("e", {turn_at(0, 9000, 0), turn_at(1, 9500, 0)})});
    const auto filter = filter_of(R"({"agents":["doubaowork"]})");
    EXPECT_EQ(count_turns(builder.db(), filter).value(), 2);
    EXPECT_EQ(list_tasks(builder.db(), filter, 10).value().size(), 0u);
    EXPECT_EQ(list_turns(builder.db(), filter, 10).value().size(), 0u);
    const auto rowid = builder.db().query_int("SELECT id FROM sessions WHERE session_id = 'e'").value();
    EXPECT_FALSE(load_task(builder.db(), rowid).value().has_value());
}

// Zero, -1 and the smallest 64-bit value must all give an empty list and not be taken as "no
// limit", which is what a negative "recent" means in a filter. At the other end the largest value
// must work without overflow and return the three main sessions.
TEST_F(FilterTest, LimitsBelowOneGiveEmptyLists) {
    for (std::int64_t limit : {std::int64_t{0}, std::int64_t{-1}, INT64_MIN}) {
        SCOPED_TRACE(limit);
        EXPECT_EQ(list_tasks(builder.db(), {}, limit).value().size(), 0u);
        EXPECT_EQ(list_turns(builder.db(), {}, limit).value().size(), 0u);
    }
    EXPECT_EQ(list_turns(builder.db(), {}, 2).value().size(), 2u);
    EXPECT_EQ(list_tasks(builder.db(), {}, INT64_MAX).value().size(), 3u);
}

// 301 sessions, one more than a batch of ids, whose start times interleave across the batch boundary: session i
// starts at (i * 7919) mod 301 seconds, with `turns` turns 500 ms apart.
void interleaved_sessions(StoreBuilder& builder, int turns) {
    for (int i = 0; i < 301; ++i) {
        // 7919 and 301 share no factor, so the remainders 0 to 300 each occur exactly once.
        // Sessions 0, 1, 2, 3 and 4 start at 0, 93, 186, 279 and 71 seconds. Starts are whole
        // seconds and a second turn begins 500 ms later, so with one or two turns per session no
        // two turns start together and the expected order has no ties.
        const std::int64_t start = (i * 7919) % 301 * 1000;
        std::vector<TurnRecord> records;
        for (int t = 0; t < turns; ++t) records.push_back(turn_at(t, start + 500 * t, 10));
        builder.unit(Agent::workbuddy, "/w/" + std::to_string(i), i, {session_of("s" + std::to_string(i), records)});
    }
}

// Rows read in separate batches still have to come out as one list, newest first: row 0 starts at
// 300 seconds and row 300 at zero. Simply joining sorted batches would fail, since the start times
// interleave. The filter with "recent" set to 301 admits the same sessions, so both ways of
// selecting them must agree.
TEST(Listings, ManySessionsAreReadInBatchesInOneGlobalOrder) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    interleaved_sessions(builder, 1);
    for (const char* json : {"{}", R"({"recent":301})"}) {
        SCOPED_TRACE(json);
        const auto rows = load_turns(builder.db(), filter_of(json)).value();
        ASSERT_EQ(rows.size(), 301u);
        for (std::size_t i = 0; i < rows.size(); ++i)
            EXPECT_EQ(rows[i].turn.started_ms, (300 - std::int64_t(i)) * 1000);
        EXPECT_EQ(count_turns(builder.db(), filter_of(json)).value(), 301);
        EXPECT_EQ(compute_overview(builder.db(), filter_of(json)).value().sessions, 301);
    }
}

TEST(Listings, PagesOfTasksAndTurnsFollowEachOtherAcrossBatches) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    interleaved_sessions(builder, 2);
    // Each page starts where the one before it ends, with uneven sizes. The 602 turns run out
    // inside the page at 550, which yields 52 of its 60, and the page at 610 is empty. The 301
    // tasks run out inside the second page, so the later ones test offsets beyond the end.
    const std::pair<std::int64_t, std::int64_t> pages[] = {{0, 100}, {100, 250}, {350, 200}, {550, 60}, {610, 5}};
    for (const char* json : {"{}", R"({"recent":301})"}) {
        SCOPED_TRACE(json);
        const auto filter = filter_of(json);
        const auto turn_ids = [](const std::vector<TurnRow>& rows) {
            std::vector<std::int64_t> ids;
            for (const auto& row : rows) ids.push_back(row.id);
            return ids;
        };
        const auto task_ids = [](const std::vector<TaskSummary>& tasks) {
            std::vector<std::int64_t> ids;
            for (const auto& task : tasks) ids.push_back(task.session_rowid);
            return ids;
        };
        // The complete lists are the reference. Row ids are compared instead of times, so that a
        // row repeated or skipped between pages shows up.
        const auto all_turns = turn_ids(load_turns(builder.db(), filter).value());
        const auto all_tasks = task_ids(list_tasks(builder.db(), filter, 1000).value());
        ASSERT_EQ(all_turns.size(), 602u);
        ASSERT_EQ(all_tasks.size(), 301u);

        std::vector<std::int64_t> turns, tasks;
        for (const auto& [offset, limit] : pages) {
            std::ranges::copy(turn_ids(list_turns(builder.db(), filter, limit, offset).value()),
                              std::back_inserter(turns));
            std::ranges::copy(task_ids(list_tasks(builder.db(), filter, limit, offset).value()),
                              std::back_inserter(tasks));
        }
        // Joined together, the pages must equal the full list, which holds only if each call sorts
        // the same way and applies its offset to the global order, not to one batch.
        EXPECT_EQ(turns, all_turns);
        EXPECT_EQ(tasks, all_tasks);
    }
}

// Sessions "a" and "b" both end at 1500, as 1000 + 500 and 1200 + 300, so their last activity is
// equal. "b" was stored later, has the larger row id and comes first. "c" ends at 200 and is last
// although it was stored after both.
TEST(Listings, TasksTieOnLastActiveByLargerRowid) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn_at(0, 1000, 500)})})
        .unit(Agent::workbuddy, "/w/b", 1, {session_of("b", {turn_at(0, 1200, 300)})})
        .unit(Agent::workbuddy, "/w/c", 1, {session_of("c", {turn_at(0, 100, 100)})});
    const auto tasks = list_tasks(builder.db(), {}, 10).value();
    ASSERT_EQ(tasks.size(), 3u);
    EXPECT_EQ(tasks[0].session_id, "b");
    EXPECT_EQ(tasks[1].session_id, "a");
    EXPECT_EQ(tasks[2].session_id, "c");
}

// Accepts an end before the start, which the summary test uses on purpose. Fields not set here
// keep their defaults, so a test adds just the parts it wants to see merged.
TurnRow row_with(std::int64_t started_ms, std::int64_t ended_ms) {
    TurnRow row;
    row.session_rowid = 7;
    row.session_id = "s";
    row.turn.started_ms = started_ms;
    row.turn.ended_ms = ended_ms;
    return row;
}

TEST(SummarizeTask, PicksByRankWithTheRightTieBreaks) {
    // The second row ends 500 ms before it starts. It takes 500 off the active time, giving 1000 -
    // 500 + 2500 = 3000, yet its activity is dated by its start, 3000, since that is the later of
    // its two times.
    std::vector<TurnRow> rows = {row_with(1000, 2000), row_with(3000, 2500), row_with(500, 3000)};
    rows[0].benchmark_label = "first";
    rows[1].benchmark_label = "second";
    rows[0].turn.usage = Usage{.input_tokens = 5, .cost_unit = "credit"};
    rows[2].turn.usage = Usage{.input_tokens = 1, .cost = 0.5, .cost_unit = "usd"};
    // Turns 1 and 2 both end their activity at 3000: the later one given wins the context.
    rows[1].turn.context = ContextUsage{.total_tokens = 1};
    rows[2].turn.context = ContextUsage{.total_tokens = 2};
    rows[0].turn.tool_stats = {{"Bash", 1, 0, 50}, {"Read", 4, 1, 50}};
    rows[1].turn.tool_stats = {{"Grep", 9, 0, 50}};
    rows[0].turn.model_stats = {{"a", 2, 100, 0, 0, 0}, {"b", 2, 100, 0, 0, 0}};

    // Token sums skip rows without a value, so input is 5 + 1 = 6 while output stays unset and
    // does not become zero. The unit is the first one given, "credit", although that row carries
    // no cost and the 0.5 comes from a row in "usd". All three tools tie at 50 ms, and Grep, with
    // nine calls against four and one, is on top. Models "a" and "b" are equal in every figure,
    // and the later one wins.
    const TaskSummary task = summarize_task(rows);
    EXPECT_EQ(task.started_ms, 500);
    EXPECT_EQ(task.last_active_ms, 3000);
    EXPECT_EQ(task.active_ms, 1000 - 500 + 2500);
    EXPECT_EQ(task.benchmark_label, "second");
    EXPECT_EQ(task.usage.input_tokens, 6);
    EXPECT_EQ(task.usage.cost, 0.5);
    EXPECT_EQ(task.usage.cost_unit, "credit");
    EXPECT_FALSE(task.usage.output_tokens.has_value());
    EXPECT_EQ(task.context->total_tokens, 2);
    EXPECT_EQ(task.top_tool, "Grep");
    EXPECT_EQ(task.top_tool_ms, 50);
    EXPECT_EQ(task.dominant_model, "b");
    EXPECT_EQ(task.tool_stats.at("Read").failures, 1);

    // A task with nothing to rank leaves out the keys for top tool, dominant model and context.
    // The top tool's time is still written as 0.0 and unknown tokens as null, so a reader of the
    // JSON meets three different forms of "nothing".
    const TaskSummary bare = summarize_task(std::vector{row_with(1, 2)});
    const Json json = commands::task_json(bare);
    EXPECT_FALSE(json.contains("top_tool"));
    EXPECT_FALSE(json.contains("dominant_model"));
    EXPECT_FALSE(json.contains("context"));
    EXPECT_EQ(json["top_tool_ms"], 0.0);
    EXPECT_EQ(json["input_tokens"], nullptr);
}

TEST(DistributionOf, TakesIndexedValuesWithoutInterpolation) {
    struct Case {
        std::vector<std::int64_t> values;
        Distribution expected;
    };
    // Expected fields are count, min, p50, p90 and max. The values are sorted, then p50 is the one
    // at index n/2 and p90 the one at 0.9 * (n - 1) rounded down. For 1, 3, 5, 9 both indexes are
    // 2, giving 5. For 10 and 30 the p90 index is 0, which would give 10, so it is raised to the
    // median, 30. The extreme values show that no sum or difference between them is needed.
    const Case cases[] = {
        {{}, {0, 0, 0, 0, 0}},
        {{5, 1, 9, 3}, {4, 1, 5, 5, 9}},
        {{7}, {1, 7, 7, 7, 7}},
        {{30, 10}, {2, 10, 30, 30, 30}}, // never a p90 below the median
        {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, {10, 1, 6, 9, 10}},
        {{-5, INT64_MAX, INT64_MIN}, {3, INT64_MIN, -5, -5, INT64_MAX}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.values));
        EXPECT_EQ(distribution_of(c.values), c.expected);
    }
}

// Sets the session's own ends separately from its turns. Calendar time comes from these ends and
// active time from the turns, so a test can make the two disagree.
SessionRecord spanning(std::string id, std::int64_t from, std::int64_t to, std::vector<TurnRecord> turns) {
    auto session = session_of(std::move(id), std::move(turns));
    session.started_ms = from;
    session.ended_ms = to;
    return session;
}

TEST(Overview, FoldsSessionsCostsAndWindows) {
    // Ten o'clock as milliseconds since midnight, 36,000,000, so the clock times in the comments
    // below can be read straight from the code.
    constexpr std::int64_t k10 = 10 * 60 * kMinute;
    struct Case {
        const char* name;
        const char* filter;
        std::int64_t sessions;
        std::int64_t calendar_ms;
        std::int64_t active_ms;
        std::int64_t idle_ms;
        const char* session_costs;
        const char* turn_costs;
        std::int64_t skipped_lines;
    };
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    Warnings one_skipped;
    // The same warnings go to three of the four units. The expected skipped_lines therefore shows
    // how many admitted sources were added up.
    one_skipped.skipped_lines = 1;
    // "x" is stored as two rows (10:00-10:30 and 10:20-11:00) in two units; only the first has a cost.
    auto first = spanning("x", k10, k10 + 30 * kMinute, {turn_at(0, k10, 10 * kMinute)});
    first.cost = 3.5;
    // This turn runs from 10:40 to 10:45 and is the one turn in the second row of "x". The window
    // case below depends on it, because it is what keeps that row admitted. Its cost has no unit
    // and is expected under "unknown".
    auto turn_cost = turn_at(1, k10 + 40 * kMinute, 5 * kMinute);
    turn_cost.usage.cost = 0.25;
    auto second = spanning("x", k10 + 20 * kMinute, k10 + 60 * kMinute, {turn_cost});
    second.cost = 9;
    second.cost_unit = "credit";
    // "y" has no ends at all; "z" is a subagent whose turns overlap the main's.
    auto y = session_of("y", {turn_at(0, 5 * k10, kMinute)});
    y.started_ms = 5 * k10;
    // The two turns cover the same 50 minutes, and both are counted in full: 100 active minutes in
    // a session that spans one.
    auto z = spanning("z", k10, k10 + kMinute, {turn_at(0, k10, 50 * kMinute), turn_at(1, k10, 50 * kMinute)});
    z.kind = SessionKind::subagent;
    z.parent_session_id = "x";
    builder.unit(Agent::workbuddy, "/w/x1", 3, {first}, one_skipped)
        .unit(Agent::workbuddy, "/w/x2", 2, {second}, one_skipped)
        .unit(Agent::workbuddy, "/w/y", 1, {y}, one_skipped)
        .unit(Agent::workbuddy, "/w/z", 0, {z});
    ASSERT_EQ(builder.error(), "");

    // In the first case the two rows of "x" join into 10:00 to 11:00, so calendar time is 60
    // minutes, and "y" adds none because it has no end. Active time is 10 + 5 + 1 = 16 minutes,
    // which leaves 44 idle. The joined session has one cost, 3.5. In the second case idle would be
    // 1 - 100, and is held at zero.
    const Case cases[] = {
        {"two rows are one session", "{}", 2, 60 * kMinute, 16 * kMinute, 44 * kMinute, R"({"":3.5})",
         R"({"unknown":0.25})", 3},
        {"idle never below zero", R"({"agents":["workbuddy"],"kinds":["subagent"]})", 1, kMinute, 100 * kMinute, 0,
         "{}", "{}", 0},
        // 10:30-11:00 keeps only the second row of "x": its span 10:20-11:00 is not clipped, "y" is not
        // counted.
        {"a window counts only rows with turns in it, unclipped", R"({"since_ms":37800000,"until_ms":39600000})", 1,
         40 * kMinute, 5 * kMinute, 35 * kMinute, R"({"credit":9.0})", R"({"unknown":0.25})", 1},
        {"a window with nothing in it", R"({"since_ms":0,"until_ms":1})", 0, 0, 0, 0, "{}", "{}", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto overview = compute_overview(builder.db(), filter_of(c.filter));
        ASSERT_TRUE(overview.has_value()) << overview.error().message;
        const Json json = overview_json(*overview);
        EXPECT_EQ(json["sessions"], c.sessions);
        EXPECT_EQ(json["calendar_ms"], c.calendar_ms);
        EXPECT_EQ(json["active_ms"], c.active_ms);
        EXPECT_EQ(json["idle_ms"], c.idle_ms);
        EXPECT_EQ(json["session_cost_by_unit"].dump(), c.session_costs);
        EXPECT_EQ(json["cost_by_unit"].dump(), c.turn_costs);
        EXPECT_EQ(json["warnings"]["skipped_lines"], c.skipped_lines);
    }
}

// A store without sessions is a valid input and gives a complete answer, not an error. Counts and
// times are 0, token totals are null because no turn reported any, and costs are empty objects.
// Sources with no data read "missing", while active time, calendar span and turn duration read
// "inferred" even here. The full dump also fixes the order of the keys.
TEST(Overview, NothingAdmittedGivesZerosNullsAndMissingSources) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    const auto overview = compute_overview(builder.db(), {});
    ASSERT_TRUE(overview.has_value());
    EXPECT_EQ(overview_json(*overview).dump(),
              R"({"sessions":0,"turns":0,"turns_with_end_marker":0,"turns_with_reported_duration":0,)"
              R"("turns_with_estimated_duration":0,"turns_without_split":0,"calendar_ms":0,"active_ms":0,)"
              R"("split_ms":0,"idle_ms":0,"model_ms":0,"tool_ms":0,"interaction_ms":0,"other_ms":0,"steps":0,)"
              R"("steps_with_usage":0,"tool_calls":0,"tool_failures":0,"model_errors":0,"input_tokens":null,)"
              R"("cached_tokens":null,"output_tokens":null,"reasoning_tokens":null,"cost_by_unit":{},)"
              R"("session_cost_by_unit":{},"sessions_with_cost":0,"session_context_tokens":null,)"
              R"("turn_duration_ms":{"count":0,"min":0,"p50":0,"p90":0,"max":0},)"
              R"("step_latency_ms":{"count":0,"min":0,"p50":0,"p90":0,"max":0},"by_tool":[],"by_model":[],)"
              R"("end_reasons":{},"warnings":{"skipped_lines":0,"events_without_timestamp":0,)"
              R"("orphan_tool_results":0,"orphan_model_events":0,"out_of_order_events":0,)"
              R"("duplicate_usage_records":0,"inconsistent_reported_durations":0},)"
              R"("sources":{"active_time":"inferred","calendar_span":"inferred","cost":"missing",)"
              R"("interaction_time":"missing","model_time":"missing","session_cost":"missing",)"
              R"("step_latency":"missing","tokens":"missing","tool_time":"missing","turn_duration":"inferred"}})");
}

TEST(Overview, TurnDurationProvenanceAndToolOrder) {
    struct Case {
        std::vector<Provenance> sources;
        const char* expected;
    };
    // The merged source is the weakest one found, from reported through estimated to inferred. A
    // missing source counts as inferred, so "missing" does not appear for turn durations.
    const Case cases[] = {
        {{Provenance::reported, Provenance::reported}, "reported"},
        {{Provenance::reported, Provenance::estimated}, "estimated"},
        {{Provenance::reported, Provenance::inferred}, "inferred"},
        {{Provenance::estimated, Provenance::missing}, "inferred"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        TempHome home;
        StoreBuilder builder(home.path() / "runtally.db");
        std::vector<TurnRecord> turns;
        for (std::size_t i = 0; i < c.sources.size(); ++i) {
            turns.push_back(turn_at(std::int64_t(i), 1000 * std::int64_t(i), 10));
            turns.back().duration_source = c.sources[i];
            turns.back().tool_stats = {{"Zed", 1, 0, 5}, {"Alpha", 1, 0, 5}, {"Mid", 1, 0, 7}};
            // The stats are stored in name order: Alpha, Mid, Zed. The expected order therefore
            // has to come from the overview itself, which puts more time first and then goes by
            // name: Mid with 2 * 7 = 14 ms leads, and Alpha and Zed follow with 10 each.
            std::ranges::sort(turns.back().tool_stats, {}, &ToolStat::tool);
        }
        builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", turns)});
        const Json json = overview_json(compute_overview(builder.db(), {}).value());
        EXPECT_EQ(json["sources"]["turn_duration"], c.expected);
        EXPECT_EQ(json["by_tool"].dump(), R"([{"tool":"Mid","calls":2,"failures":0,"ms":14.0},)"
                                          R"({"tool":"Alpha","calls":2,"failures":0,"ms":10.0},)"
                                          R"({"tool":"Zed","calls":2,"failures":0,"ms":10.0}])");
    }
}

TEST(Overview, LargeAndSmallSelectionsReadTheSameStatistics) {
    // 4,000 main turns make most of the store, so their statistics are read in one pass over each table; the
    // 1,000 subagent turns in the same tables must stay out. A narrow window reads by id lists instead.
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    // Turns start 10 ms apart and each step lasts as many milliseconds as its turn's index. The
    // latencies are thus 0, 1, 2 and so on, and any expected percentile can be worked out from the
    // indexes alone.
    auto make = [](std::int64_t count, std::int64_t first_ms) {
        std::vector<TurnRecord> turns;
        for (std::int64_t i = 0; i < count; ++i) {
            auto turn = turn_at(i, first_ms + i * 10, 5);
            turn.tool_stats = {{"Read", 1, 0, 1.0}};
            turn.model_stats = {{"m", 1, 2.0, 0, 0, 0}};
            turn.steps = {StepRecord{.seq = 0, .duration_ms = i, .is_step_start = true}};
            turns.push_back(std::move(turn));
        }
        return turns;
    };
    // The subagent turns use the same tool, model and start times as the first thousand main
    // turns. If any leaked in, the count of 4000 calls would rise and the percentiles would shift.
    builder.unit(Agent::workbuddy, "/w/main", 2, {session_of("main", make(4000, 0))})
        .unit(Agent::workbuddy, "/w/sub", 1, {subagent_of("sub", "main", make(1000, 0))});
    ASSERT_EQ(builder.error(), "");
    struct Case {
        const char* filter;
        std::int64_t turns;
        const char* by_tool;
        const char* latency;
    };
    // Starting at 39000 keeps indexes 3900 to 3999, which is 100 turns. Their p50 is at index 50,
    // latency 3950, and p90 at index 89, latency 3989. For all 4000 turns the same indexes are
    // 2000 and 3599.
    const Case cases[] = {
        {"{}", 4000, R"([{"tool":"Read","calls":4000,"failures":0,"ms":4000.0}])",
         R"({"count":4000,"min":0,"p50":2000,"p90":3599,"max":3999})"},
        {R"({"since_ms":39000})", 100, R"([{"tool":"Read","calls":100,"failures":0,"ms":100.0}])",
         R"({"count":100,"min":3900,"p50":3950,"p90":3989,"max":3999})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter);
        const Json json = overview_json(compute_overview(builder.db(), filter_of(c.filter)).value());
        EXPECT_EQ(json["turns"], c.turns);
        EXPECT_EQ(json["by_tool"].dump(), c.by_tool);
        EXPECT_EQ(json["step_latency_ms"].dump(), c.latency);
        const auto rows = load_turns(builder.db(), filter_of(c.filter)).value();
        // Totals could still be right if one turn received another's statistics. Checking that
        // each loaded row has exactly one tool and one model entry catches rows that were attached
        // twice, dropped or mixed up.
        const auto one_each = std::ranges::count_if(rows, [](const TurnRow& row) {
            return row.turn.tool_stats.size() == 1 && row.turn.model_stats.size() == 1;
        });
        EXPECT_EQ(one_each, c.turns);
    }
}

TEST(Overview, SumsAddTheTurnsNewestFirstHoweverTheyAreRead) {
    // Floating sums depend on their order: newest first, 1 + 1e16 - 1e16 is 0, while the stored order (oldest
    // first) gives 1. 3,100 turns are read in one pass over each table; the window of the last three by id lists.
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    std::vector<TurnRecord> turns;
    // Listed by ordinal, so the last value, 1.0, belongs to the newest turn. Doubles near 1e16 are
    // 2 apart, so 1 + 1e16 rounds back to 1e16 and subtracting 1e16 leaves 0. From the oldest, the
    // large values cancel first and the 1 survives.
    const double newest_three[] = {-1e16, 1e16, 1.0};
    for (std::int64_t i = 0; i < 3100; ++i) {
        auto turn = turn_at(i, i * 10, 5);
        // The other 3097 turns add zeros, which leave the sum alone but make the store large
        // enough for the reading in one pass. The same value serves as tool time, model time,
        // model cost and turn cost, so each of these four sums is checked for its order.
        const double ms = i >= 3097 ? newest_three[i - 3097] : 0.0;
        turn.tool_stats = {{"Read", 1, 0, ms}};
        turn.model_stats = {{"m", 1, ms, 0, 0, ms}};
        turn.usage.cost = ms;
        turns.push_back(std::move(turn));
    }
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", std::move(turns))});
    ASSERT_EQ(builder.error(), "");
    // The window begins at 30970, the start of turn 3097, and so keeps exactly the three turns
    // whose values matter. Both ways of reading must reach 0.0.
    for (const char* filter : {"{}", R"({"since_ms":30970})"}) {
        SCOPED_TRACE(filter);
        const Json json = overview_json(compute_overview(builder.db(), filter_of(filter)).value());
        EXPECT_EQ(json["by_tool"][0]["ms"], 0.0);
        EXPECT_EQ(json["by_model"][0]["ms"], 0.0);
        EXPECT_EQ(json["by_model"][0]["cost"], 0.0);
        EXPECT_EQ(json["cost_by_unit"]["unknown"], 0.0);
    }
}

// Damaged warnings text is not skipped or counted as zero warnings. The error replaces the whole
// answer, even though the turns themselves could still be read.
TEST(Overview, BrokenWarningsFailTheWholeOverview) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn_at(0, 0, 10)})})
        .sql("UPDATE sources SET warnings_json = 'nope'");
    const auto overview = compute_overview(builder.db(), {});
    ASSERT_FALSE(overview.has_value());
    EXPECT_EQ(overview.error().message, "warnings_json 不是 JSON 对象");
}

TEST(Listings, UnknownStoredValuesFailTheRead) {
    struct Case {
        const char* sql;
        const char* message;
    };
    const Case cases[] = {
        {"UPDATE sessions SET kind = 'Main'", "database error: invalid value \"Main\" in column kind"},
        {"UPDATE turns SET split = 'none'", "database error: invalid value \"none\" in column split"},
        {"UPDATE steps SET bucket = 'idle'", "database error: invalid value \"idle\" in column bucket"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        TempHome home;
        StoreBuilder builder(home.path() / "runtally.db");
        auto turn = turn_at(0, 0, 10);
        // The turn needs a step, or the update of the steps table would change no row and the
        // third case would load without an error.
        turn.steps = {StepRecord{.seq = 0}};
        builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn})}).sql(c.sql);
        const auto id = builder.db().query_int("SELECT id FROM turns").value();
        // Each read path meets the bad value: the detail always, the listing where a session column is bad.
        auto detail = load_turn_detail(builder.db(), id);
        ASSERT_FALSE(detail.has_value());
        EXPECT_EQ(detail.error().message, c.message);
    }
    // Repeats the bad session kind for load_task, which must fail with the same message as the
    // turn detail. The store is new and holds one session, so its row id is 1.
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn_at(0, 0, 10)})})
        .sql("UPDATE sessions SET kind = 'Main'");
    const auto task = load_task(builder.db(), 1);
    ASSERT_FALSE(task.has_value());
    EXPECT_EQ(task.error().message, "database error: invalid value \"Main\" in column kind");
}

TEST(Listings, StoredContextsReadAsTheGeneralReaderReadsThem) {
    // These texts sit at the edges of what JSON allows: numbers too large for an integer or a
    // double, negative zero, a leading zero, a point with no digits after it, a repeated key,
    // other spacing and key order, a string in place of a number, and values with no known key at
    // all. Whether each is accepted is not written here. The general reader decides, and the
    // listing has to agree with it.
    const char* texts[] = {
        R"({"total_tokens":5000.0,"system_prompt_tokens":null,"conversation_tokens":1e+20,)"
        R"("tools_tokens":-0.0,)"
        R"("mcp_tokens":0.5,"skills_tokens":12})",
        R"({"total_tokens":-0,"system_prompt_tokens":null,"conversation_tokens":null,"tools_tokens":null,)"
        R"("mcp_tokens":null,"skills_tokens":18446744073709551617})",
        R"({"total_tokens":01,"system_prompt_tokens":null,"conversation_tokens":null,"tools_tokens":null,)"
        R"("mcp_tokens":null,"skills_tokens":null})",
        R"({"total_tokens":1.,"system_prompt_tokens":null,"conversation_tokens":null,"tools_tokens":null,)"
        R"("mcp_tokens":null,"skills_tokens":null})",
        R"({"total_tokens":1e400,"system_prompt_tokens":null,"conversation_tokens":null,"tools_tokens":null,)"
        R"("mcp_tokens":null,"skills_tokens":null})",
        R"({"total_tokens":7,"system_prompt_tokens":null,"conversation_tokens":null,"tools_tokens":null,)"
        R"("mcp_tokens":null,"skills_tokens":null,"total_tokens":8})",
        R"({ "mcp_tokens": 3, "total_tokens": 4 })",
        R"({"total_tokens":"4"})",
        "{}",
        "[]",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        TempHome home;
        StoreBuilder builder(home.path() / "runtally.db");
        builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn_at(0, 0, 10)})});
        // The text is bound as a parameter and not pasted into the SQL, so its quotes need no
        // escaping and the exact characters are stored.
        auto update = builder.db().prepare("UPDATE turns SET context_json = ?1");
        ASSERT_TRUE(update.has_value());
        ASSERT_TRUE(update->execute(std::string_view(text)).has_value());
        const auto expected = context_from_json(text);
        const auto rows = load_turns(builder.db(), {});
        ASSERT_EQ(rows.has_value(), expected.has_value());
        // Success is compared by value and failure by message. Both are compared as dumped text,
        // because negative and positive zero are equal as numbers but print differently.
        const Json got = rows ? to_json(*rows->front().turn.context) : Json(rows.error().message);
        EXPECT_EQ(got.dump(), expected ? to_json(*expected).dump() : Json(expected.error().message).dump());
    }
}

// The two turns disagree on both label and unit, and the picks go opposite ways: the label comes
// from the later turn and the unit from the earlier one. The list and the single task must make
// the same picks, or a task would appear to change when it is opened.
TEST(Listings, TheListAndTheTaskAgreeOnLabelAndUnit) {
    TempHome home;
    StoreBuilder builder(home.path() / "runtally.db");
    auto first = turn_at(0, 1000, 10);
    first.usage.cost = 1;
    first.usage.cost_unit = "credit";
    auto second = turn_at(1, 2000, 10);
    second.usage.cost = 1;
    second.usage.cost_unit = "usd";
    builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {first, second})})
        .sql("INSERT INTO benchmarks VALUES ('workbuddy', 'a', 0, 1000, 'old', 0), "
             "('workbuddy', 'a', 1, 2000, 'new', 0)");
    const Json listed = commands::task_json(list_tasks(builder.db(), {}, 1).value().at(0));
    const Json task = commands::task_detail_json(
        load_task(builder.db(), listed["session_rowid"].get<std::int64_t>()).value().value());
    EXPECT_EQ(listed["benchmark_label"], "new");
    EXPECT_EQ(listed["cost_unit"], "credit");
    // Cost and last activity are compared between the two answers without naming an expected
    // value, since it is their agreement that counts here.
    for (const char* key : {"benchmark_label", "cost_unit", "cost", "last_active_ms"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(listed[key], task[key]);
    }
}

// The `turn` command's answer: the detail's JSON form, or null.
Result<Json> turn_detail(Db& db, std::int64_t id) {
    // There are two different ways to find nothing: a failed read is passed on as an error, while
    // an id with no turn succeeds and becomes null.
    auto detail = load_turn_detail(db, id);
    if (!detail) return std::unexpected(detail.error());
    return commands::json_or_null(*detail, &commands::turn_detail_json);
}

TEST(TurnDetail, SessionFactsAndStepsAsStored) {
    struct Case {
        const char* name;
        const char* session_sql;
        const char* cost;
        const char* context_tokens;
    };
    // A cost is shown as a pair of unit and amount, with "" when the unit is NULL, and the integer
    // 2 comes back as 2.0. A session context of zero tokens, an empty one and one that does not
    // parse all give null. Unlike the damaged warnings of the overview, a bad session context does
    // not fail the read.
    const Case cases[] = {
        {"cost without unit", "UPDATE sessions SET cost = 3.5, cost_unit = NULL", R"(["",3.5])", "null"},
        {"integer cost, context",
         R"(UPDATE sessions SET cost = 2, cost_unit = 'usd', context_json = '{"total_tokens":900}')", R"(["usd",2.0])",
         "900.0"},
        {"zero context", R"(UPDATE sessions SET context_json = '{"total_tokens":0}')", "null", "null"},
        {"empty context", "UPDATE sessions SET context_json = '{}'", "null", "null"},
        {"context that does not parse", "UPDATE sessions SET context_json = 'oops'", "null", "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        StoreBuilder builder(home.path() / "runtally.db");
        auto turn = turn_at(0, 1000, 10);
        // Steps are stored out of order and two share seq 1. The answer sorts by seq and keeps the
        // stored order within a tie, so the step at 1005 stays ahead of the one at 1003. Sorting
        // by time would swap them. A step without a tool or usage leaves that key out.
        turn.steps = {StepRecord{.seq = 1, .at_ms = 1005, .tool = "Read"},
                      StepRecord{.seq = 0, .at_ms = 1001, .usage = Usage{.cost = 0.5}},
                      StepRecord{.seq = 1, .at_ms = 1003, .kind = StepKind::tool_result, .bucket = Bucket::tool}};
        builder.unit(Agent::workbuddy, "/w/a", 1, {session_of("a", {turn, turn_at(1, 2000, 0)})}).sql(c.session_sql);
        ASSERT_EQ(builder.error(), "");
        const auto first = builder.db().query_int("SELECT MIN(id) FROM turns").value();
        auto detail = turn_detail(builder.db(), first);
        ASSERT_TRUE(detail.has_value()) << detail.error().message;
        EXPECT_EQ((*detail)["session_cost"].dump(), c.cost);
        EXPECT_EQ((*detail)["session_context_tokens"].dump(), c.context_tokens);
        EXPECT_EQ((*detail)["turn"]["steps"].dump(),
                  R"([{"seq":0,"at_ms":1001,"kind":"model_output","bucket":"model","duration_ms":0,"step_index":0,)"
                  R"("is_step_start":false,"usage":{"input_tokens":null,"output_tokens":null,"cached_tokens":null,)"
                  R"("reasoning_tokens":null,"cost":0.5,"cost_unit":null},"has_error":false},)"
                  R"({"seq":1,"at_ms":1005,"kind":"model_output","bucket":"model","duration_ms":0,"tool":"Read",)"
                  R"("step_index":0,"is_step_start":false,"has_error":false},)"
                  R"({"seq":1,"at_ms":1003,"kind":"tool_result","bucket":"tool","duration_ms":0,"step_index":0,)"
                  R"("is_step_start":false,"has_error":false}])");
        // The second turn has no duration and no steps. Loaded by its id it still gives a detail
        // with an empty steps array, although listings leave such turns out. An id beyond the
        // stored ones gives null and not an error.
        auto empty = turn_detail(builder.db(), first + 1);
        ASSERT_TRUE(empty.has_value());
        EXPECT_EQ((*empty)["turn"]["steps"], Json::array());
        EXPECT_EQ(turn_detail(builder.db(), first + 100).value(), nullptr);
    }
}

} // namespace
} // namespace runtally
