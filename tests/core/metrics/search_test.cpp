#include "metrics/search.hpp"

#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

TurnRecord turn_with(std::int64_t ordinal, std::int64_t started_ms, std::int64_t ms, std::vector<std::string> tools,
                     std::string model, std::int64_t failures = 0, std::int64_t waiting_ms = 0) {
    auto turn = turn_at(ordinal, started_ms, ms);
    for (auto& tool : tools) turn.tool_stats.push_back({.tool = std::move(tool), .calls = 1});
    turn.model_stats.push_back({.model = std::move(model), .steps = 1});
    turn.tool_call_count = std::ssize(turn.tool_stats);
    turn.tool_fail_count = failures;
    turn.interaction_ms = waiting_ms;
    turn.usage.input_tokens = static_cast<double>(ms);
    return turn;
}

SessionRecord titled(std::string id, std::string title, std::optional<std::string> workspace,
                     std::vector<TurnRecord> turns) {
    auto s = session_of(std::move(id), std::move(turns));
    s.title = std::move(title);
    s.workspace_hash = std::move(workspace);
    return s;
}

/// Four tasks: "weekly" (docs, Read + Write, glm), "memory" (infra, Bash with failures and waiting, gpt),
/// "Weekly memo" (ungrouped in ws1, Grep), and an empty one that no list shows.
class Search : public ::testing::Test {
protected:
    void SetUp() override {
        builder
            .unit(Agent::workbuddy, "/w/1.jsonl", 1,
                  {titled("s-weekly", "Weekly report", "ws1",
                          {turn_with(0, 1'000, 5'000, {"Read", "Write"}, "glm-4.6"),
                           turn_with(1, 10'000, 1'000, {"Read"}, "glm-4.6")}),
                   titled("s-memory", "内存泄漏排查", "ws2", {turn_with(0, 2'000, 8'000, {"Bash"}, "gpt-5", 2, 3'000)}),
                   titled("s-memo", "weekly memo", "ws1", {turn_with(0, 3'000, 2'000, {"Grep"}, "glm-4.6")}),
                   titled("s-empty", "Weekly empty", std::nullopt, {turn_at(0, 4'000, 0)})})
            .sql("UPDATE sessions SET group_name = 'docs' WHERE session_id = 's-weekly';"
                 "UPDATE sessions SET group_name = 'infra' WHERE session_id = 's-memory';"
                 "INSERT INTO benchmarks VALUES ('workbuddy', 's-memory', 0, 2000, 'leak-bench', 0);"
                 // Tool time: memo's all work, memory's mostly its 3 s of waiting; weekly's first turn wraps up.
                 "UPDATE turns SET tool_ms = 6000 WHERE session_rowid = (SELECT id FROM sessions "
                 "WHERE session_id = 's-memo');"
                 "UPDATE turns SET tool_ms = 4000 WHERE session_rowid = (SELECT id FROM sessions "
                 "WHERE session_id = 's-memory');"
                 "UPDATE turns SET other_ms = 700 WHERE ordinal = 0 AND session_rowid = (SELECT id FROM sessions "
                 "WHERE session_id = 's-weekly')");
        ASSERT_EQ(builder.error(), "");
    }

    std::vector<std::string> tasks(const TaskSearch& search, TurnCache* cache = nullptr) {
        auto page = find_tasks(builder.db(), TurnFilter{}, search, cache);
        EXPECT_TRUE(page) << page.error().message;
        std::vector<std::string> ids;
        for (const auto& t : page->rows) ids.push_back(t.session_id);
        return ids;
    }

    std::vector<std::string> turns(const TurnSearch& search, TurnCache* cache = nullptr) {
        auto page = find_turns(builder.db(), TurnFilter{}, search, cache);
        EXPECT_TRUE(page) << page.error().message;
        std::vector<std::string> out;
        for (const auto& r : page->rows) out.push_back(r.session_id + "#" + std::to_string(r.turn.ordinal));
        return out;
    }

    TempHome home;
    StoreBuilder builder{home.store_file()};
};

TEST_F(Search, TasksByWordsGroupSortAndPage) {
    struct Case {
        const char* name;
        TaskSearch search;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        {"most recently active first", {}, {"s-weekly", "s-memory", "s-memo"}},
        {"a word in any case, in titles", {.query = "WEEKLY"}, {"s-weekly", "s-memo"}},
        {"every word must match: title and tool", {.query = "weekly grep"}, {"s-memo"}},
        {"a model name", {.query = "gpt"}, {"s-memory"}},
        {"Chinese text", {.query = "泄漏"}, {"s-memory"}},
        {"a benchmark label and a group", {.query = "leak-bench infra"}, {"s-memory"}},
        {"a session id, as a part of it", {.query = "s-memo"}, {"s-memory", "s-memo"}},
        {"nothing matches", {.query = "nowhere"}, {}},
        {"one group", {.group = std::optional<std::string>("docs")}, {"s-weekly"}},
        {"the ungrouped", {.group = std::optional<std::string>()}, {"s-memo"}},
        {"an unknown group", {.group = std::optional<std::string>("nope")}, {}},
        {"an ungrouped workspace's", {.workspace_hash = std::optional<std::string>("ws1")}, {"s-memo"}},
        {"the ungrouped of no known workspace", {.workspace_hash = std::optional<std::string>()}, {}},
        {"by active time", {.sort = TaskSort::active}, {"s-memory", "s-weekly", "s-memo"}},
        {"by active time, ascending",
         {.sort = TaskSort::active, .descending = false},
         {"s-memo", "s-weekly", "s-memory"}},
        // Tool and wrap-up time count here, so memo's tool time puts it ahead of weekly.
        {"by time accounted", {.sort = TaskSort::accounted}, {"s-memory", "s-memo", "s-weekly"}},
        {"by name", {.sort = TaskSort::name, .descending = false}, {"s-memo", "s-weekly", "s-memory"}},
        {"by failures, ties most recent first", {.sort = TaskSort::tool_failures}, {"s-memory", "s-weekly", "s-memo"}},
        {"a page", {.limit = 1, .offset = 1}, {"s-memory"}},
        {"past the end", {.offset = 9}, {}},
    };
    TurnCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tasks(c.search), c.ids);
        EXPECT_EQ(tasks(c.search, &cache), c.ids);
    }
    // The total and the group counts cover every match, not the page; the ungrouped come last.
    auto page = find_tasks(builder.db(), TurnFilter{}, {.query = "weekly", .limit = 1}).value();
    EXPECT_EQ(page.total, 2);
    EXPECT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.groups, (std::vector<GroupCount>{{"docs", 1}, {std::nullopt, 1}}));
}

TEST_F(Search, TurnsByConditionsWordsProjectSortAndPage) {
    struct Case {
        const char* name;
        TurnSearch search;
        std::vector<std::string> turns;
    };
    const Case cases[] = {
        {"newest first, empty turns left out", {}, {"s-weekly#1", "s-memo#0", "s-memory#0", "s-weekly#0"}},
        {"a tool", {.tool = "Read"}, {"s-weekly#1", "s-weekly#0"}},
        {"a tool with a model", {.tool = "Write", .model = "glm-4.6"}, {"s-weekly#0"}},
        {"a tool nobody used", {.tool = "Nope"}, {}},
        {"failures", {.failed = true}, {"s-memory#0"}},
        {"waiting", {.waiting = true}, {"s-memory#0"}},
        {"words: the session's title and the turn's own tools", {.query = "weekly write"}, {"s-weekly#0"}},
        {"a group's project", {.project = ProjectScope{"docs", std::nullopt}}, {"s-weekly#1", "s-weekly#0"}},
        {"an ungrouped workspace", {.project = ProjectScope{std::nullopt, "ws1"}}, {"s-memo#0"}},
        {"the ungrouped of no known workspace",
         {.project = ProjectScope{std::nullopt, std::optional<std::string>()}},
         {}},
        {"every ungrouped session", {.project = ProjectScope{}}, {"s-memo#0"}},
        {"the slowest first", {.sort = TurnSort::duration}, {"s-memory#0", "s-weekly#0", "s-memo#0", "s-weekly#1"}},
        {"oldest first", {.descending = false}, {"s-weekly#0", "s-memory#0", "s-memo#0", "s-weekly#1"}},
        {"a page of the slowest", {.sort = TurnSort::duration, .limit = 2, .offset = 1}, {"s-weekly#0", "s-memo#0"}},
        {"the most model time first",
         {.sort = TurnSort::model_time},
         {"s-memory#0", "s-weekly#0", "s-memo#0", "s-weekly#1"}},
        {"the most tool time, waiting aside",
         {.sort = TurnSort::tool_time},
         {"s-memo#0", "s-memory#0", "s-weekly#1", "s-weekly#0"}},
        {"the most time accounted first (model + tool + wrap-up)",
         {.sort = TurnSort::accounted},
         {"s-memory#0", "s-memo#0", "s-weekly#0", "s-weekly#1"}},
        {"the longest wrap-up first",
         {.sort = TurnSort::wrap_up_time},
         {"s-weekly#0", "s-weekly#1", "s-memo#0", "s-memory#0"}},
    };
    TurnCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(turns(c.search), c.turns);
        EXPECT_EQ(turns(c.search, &cache), c.turns);
    }
    auto page = find_turns(builder.db(), TurnFilter{}, {.tool = "Read", .limit = 1}).value();
    EXPECT_EQ(page.total, 2);
    ASSERT_EQ(page.rows.size(), 1u);
    EXPECT_EQ(page.rows[0].turn.tool_stats.size(), 1u); // rows come with their statistics
}

TEST(SearchWords, SplitLowerAndDeduplicate) {
    EXPECT_EQ(search_words("  Weekly\tREPORT weekly 周报 "), (std::vector<std::string>{"weekly", "report", "周报"}));
    EXPECT_TRUE(search_words("   ")->empty());
    // Sixteen distinct words, repeats aside, are read; a seventeenth is refused rather than dropped, since a
    // dropped word would match tasks it excludes.
    std::string sixteen;
    for (int i = 0; i < 16; ++i) sixteen += "w" + std::to_string(i) + " W0 ";
    EXPECT_EQ(search_words(sixteen)->size(), 16u);
    const auto seventeen = search_words(sixteen + "w16");
    ASSERT_FALSE(seventeen);
    EXPECT_EQ(seventeen.error().message, "搜索最多 16 个词");
    TempHome home;
    StoreBuilder builder(home.store_file());
    EXPECT_FALSE(find_tasks(builder.db(), TurnFilter{}, {.query = sixteen + "w16"}));
    EXPECT_FALSE(find_turns(builder.db(), TurnFilter{}, {.query = sixteen + "w16"}));
}

TEST(SearchEmptyStore, NoRowsNoCounts) {
    TempHome home;
    StoreBuilder builder(home.store_file());
    auto tasks = find_tasks(builder.db(), TurnFilter{}, {.query = "x"}).value();
    EXPECT_EQ(tasks.total, 0);
    EXPECT_TRUE(tasks.groups.empty());
    EXPECT_EQ(find_turns(builder.db(), TurnFilter{}, {.tool = "Read"}).value().total, 0);
}

} // namespace
} // namespace runtally
