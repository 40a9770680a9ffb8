#include "metrics/subagents.hpp"

#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

TEST(LaunchingCall, FindsTheCallThatRanTheSubagent) {
    struct Case {
        const char* name;
        std::vector<CallResult> results;
        std::int64_t started_ms;
        std::int64_t ended_ms;
        std::optional<std::int64_t> seq;
    };
    // One after another: each Task returns right after its subagent, and its gap holds the subagent's start.
    const std::vector<CallResult> sequential = {{1, 20'000, 11'000, "Task"}, {3, 40'000, 11'000, "Task"}};
    // Issued together at 9 s: the second result's gap starts at the first result, after both subagents started.
    const std::vector<CallResult> parallel = {{1, 20'000, 11'000, "Task"}, {2, 40'000, 20'000, "Task"}};
    const Case cases[] = {
        {"first of two in a row", sequential, 10'000, 19'500, 1},
        {"second of two in a row", sequential, 30'000, 39'000, 3},
        {"parallel, the longer one", parallel, 10'000, 39'000, 2},
        {"parallel, the shorter one", parallel, 10'500, 19'000, 1},
        {"a result within the clock slack of the end", {{4, 19'000, 9'000, "Agent"}}, 10'000, 20'000, 4},
        {"another tool whose gap holds the start",
         {{2, 8'000, 1'000, "Read"}, {5, 50'000, 45'000, "delegate"}},
         10'000,
         45'000,
         5},
        {"a result before the start is never it", {{1, 8'000, 8'000, "Task"}}, 10'000, 20'000, std::nullopt},
        {"a Task that returned before the end and a gap that misses the start",
         {{1, 15'000, 2'000, "Task"}},
         10'000,
         20'000,
         std::nullopt},
        {"no results", {}, 10'000, 20'000, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(launching_call(c.results, c.started_ms, c.ended_ms), c.seq);
    }
}

StepRecord result_step(std::int64_t seq, std::int64_t at_ms, std::int64_t duration_ms, std::string tool) {
    StepRecord step;
    step.seq = seq;
    step.at_ms = at_ms;
    step.kind = StepKind::tool_result;
    step.bucket = Bucket::tool;
    step.duration_ms = duration_ms;
    step.tool = std::move(tool);
    return step;
}

SessionRecord subagent(std::string id, std::string parent, std::int64_t started_ms, std::int64_t ms) {
    auto session = session_of(std::move(id), {turn_at(0, started_ms, ms)});
    session.kind = SessionKind::subagent;
    session.parent_session_id = std::move(parent);
    return session;
}

TEST(SubagentLinks, LinkTheCallAndTheSubagentBothWays) {
    TempHome home;
    StoreBuilder builder(home.store_file());
    // Two rows of conversation "p" (two snapshots): only the second holds the subagents' starts.
    auto early = session_of("p", {turn_at(0, 0, 500)});
    auto late_turn = turn_at(0, 1'000, 9'000);
    late_turn.steps = {result_step(1, 2'000, 1'000, "Read"), result_step(3, 6'000, 4'000, "Task"),
                       result_step(4, 9'500, 3'500, "Bash")};
    auto late = session_of("p", {late_turn});
    builder.unit(Agent::workbuddy, "/p/1.json", 1, {early})
        .unit(Agent::workbuddy, "/p/2.json", 2, {late})
        .unit(Agent::workbuddy, "/p/sub-a.jsonl", 3, {subagent("sub-a", "p", 2'100, 3'800)})
        // Started in the turn but by no call that returned after it: the turn is known, the call is not.
        .unit(Agent::workbuddy, "/p/sub-b.jsonl", 4, {subagent("sub-b", "p", 9'600, 100)})
        // Outside every turn of p, and one of the same parent id under another application.
        .unit(Agent::workbuddy, "/p/sub-c.jsonl", 5, {subagent("sub-c", "p", 20'000, 100)})
        .unit(Agent::qwenwork, "/q/sub.jsonl", 6, {subagent("sub-q", "p", 2'100, 100)});
    ASSERT_EQ(builder.error(), "");
    Db& db = builder.db();

    auto parent = load_subagent_links(db, 2).value().value();
    EXPECT_FALSE(parent.parent);
    ASSERT_EQ(parent.subagents.size(), 3u);
    const auto& a = parent.subagents[0];
    EXPECT_EQ(a.session_id, "sub-a");
    EXPECT_EQ(a.started_ms, 2'100);
    EXPECT_EQ(a.active_ms, 3'800);
    EXPECT_EQ(a.turn_ordinal, 0);
    EXPECT_EQ(a.step_seq, 3);
    EXPECT_EQ(parent.subagents[1].session_id, "sub-b");
    EXPECT_TRUE(parent.subagents[1].turn_id);
    EXPECT_FALSE(parent.subagents[1].step_seq);
    EXPECT_EQ(parent.subagents[2].session_id, "sub-c");
    EXPECT_FALSE(parent.subagents[2].turn_id);

    // Back from the subagent: the parent row whose turn holds the start, with the same call.
    auto back = load_subagent_links(db, a.session_rowid).value().value();
    ASSERT_TRUE(back.parent);
    EXPECT_EQ(back.parent->session_rowid, 2);
    EXPECT_EQ(back.parent->turn_id, a.turn_id);
    EXPECT_EQ(back.parent->step_seq, 3);
    EXPECT_TRUE(back.subagents.empty());
    // Started outside every turn: the first row of the parent, without a turn.
    auto outside = load_subagent_links(db, parent.subagents[2].session_rowid).value().value();
    ASSERT_TRUE(outside.parent);
    EXPECT_EQ(outside.parent->session_rowid, 1);
    EXPECT_FALSE(outside.parent->turn_id);
    // A parent id no session has, and no session at all.
    EXPECT_FALSE(load_subagent_links(db, 6).value().value().parent);
    EXPECT_FALSE(load_subagent_links(db, 99).value());
}

} // namespace
} // namespace runtally
