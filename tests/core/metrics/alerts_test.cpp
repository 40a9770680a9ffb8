#include "metrics/alerts.hpp"

#include "support/store_builder.hpp"
#include "support/temp_home.hpp"

#include <gtest/gtest.h>

namespace runtally {
namespace {

using testing::session_of;
using testing::StoreBuilder;
using testing::TempHome;
using testing::turn_at;

constexpr std::int64_t kMin = 60'000;
constexpr const auto& T = kAlertThresholds;

std::optional<Severity> severity_of(const TaskTotals& task, AlertRule rule, std::optional<double> median = {},
                                    std::optional<double> context = {}) {
    for (const Alert& a : task_alerts(task, context, median)) {
        if (a.rule == rule) return a.severity;
    }
    return std::nullopt;
}

TEST(TaskAlerts, EachRuleAtItsThresholds) {
    struct Case {
        const char* name;
        TaskTotals task;
        AlertRule rule;
        std::optional<Severity> severity;
    };
    const Case cases[] = {
        {"failures at the critical count",
         {.tool_calls = 500, .tool_failures = T.tool_failures_critical},
         AlertRule::tool_failures,
         Severity::critical},
        {"failures just below it",
         {.tool_calls = 500, .tool_failures = T.tool_failures_critical - 1},
         AlertRule::tool_failures,
         Severity::warning},
        {"few failures but a high rate",
         {.tool_calls = T.tool_failure_rate_min_calls, .tool_failures = 3},
         AlertRule::tool_failures,
         Severity::critical},
        {"a high rate over too few calls", {.tool_calls = 4, .tool_failures = 2}, AlertRule::tool_failures, {}},
        {"failures below the warning count",
         {.tool_calls = 500, .tool_failures = T.tool_failures_warning - 1},
         AlertRule::tool_failures,
         {}},
        {"model errors at the critical count",
         {.model_errors = T.model_errors_critical},
         AlertRule::model_errors,
         Severity::critical},
        {"model errors at the warning count",
         {.model_errors = T.model_errors_warning},
         AlertRule::model_errors,
         Severity::warning},
        {"a single model error", {.model_errors = 1}, AlertRule::model_errors, Severity::notice},
        {"a long wait for the user", {.interaction_ms = 30 * kMin}, AlertRule::user_wait, Severity::warning},
        {"a noticeable wait", {.interaction_ms = 10 * kMin}, AlertRule::user_wait, Severity::notice},
        {"a short wait", {.interaction_ms = 10 * kMin - 1}, AlertRule::user_wait, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(severity_of(c.task, c.rule), c.severity);
    }
    EXPECT_EQ(severity_of({}, AlertRule::context, {}, T.context_warning_tokens), Severity::warning);
    EXPECT_EQ(severity_of({}, AlertRule::context, {}, T.context_notice_tokens), Severity::notice);
    EXPECT_EQ(severity_of({}, AlertRule::context, {}, T.context_notice_tokens - 1), std::nullopt);
    EXPECT_TRUE(task_alerts({}, std::nullopt, std::nullopt).empty());
}

TEST(TaskAlerts, SlowTurnsAgainstTheMedian) {
    struct Case {
        double factor;
        std::optional<Severity> severity;
    };
    const Case cases[] = {{T.slow_turn_warning_factor, Severity::warning},
                          {T.slow_turn_notice_factor, Severity::notice},
                          {T.slow_turn_notice_factor - 0.1, {}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.factor);
        const TaskTotals task{.turns = 1, .active_ms = static_cast<std::int64_t>(c.factor * kMin)};
        EXPECT_EQ(severity_of(task, AlertRule::slow_turns, kMin), c.severity);
    }
    // Without a median, or without turns, nothing is slow.
    EXPECT_EQ(severity_of({.turns = 1, .active_ms = 100 * kMin}, AlertRule::slow_turns), std::nullopt);
    EXPECT_EQ(severity_of({}, AlertRule::slow_turns, 1000.0), std::nullopt);
}

TEST(TaskAlerts, MostSevereFirst) {
    const auto alerts =
        task_alerts({.tool_calls = 100, .tool_failures = 50, .model_errors = 1}, std::nullopt, std::nullopt);
    EXPECT_EQ(alerts, (std::vector<Alert>{{AlertRule::tool_failures, Severity::critical},
                                          {AlertRule::model_errors, Severity::notice}}));
}

TEST(MedianTurn, OfTheTasksAverages) {
    struct Case {
        const char* name;
        std::vector<double> averages;
        std::optional<double> median;
    };
    const Case cases[] = {
        {"too few tasks to judge", {1, 2, 3}, {}},
        {"an odd count", {5, 1, 9, 3, 7}, 5},
        {"an even count", {4, 1, 3, 2}, 2.5},
        {"only idle tasks", {0, 0, 0, 0}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(median_turn_ms(c.averages), c.median);
    }
}

TurnRecord with_context(TurnRecord turn, double tokens) {
    turn.context = ContextUsage{.total_tokens = tokens};
    return turn;
}

// Four one-minute tasks and a slow one; "ctx" had a large context that its latest turn no longer has; "grouped"
// waited for the user; tasks without an alert are left out.
TEST(ComputeAlerts, OverEveryTaskOfTheFilter) {
    TempHome home;
    StoreBuilder builder(home.store_file());
    auto waiting = turn_at(0, 1'000, kMin);
    waiting.interaction_ms = 12 * kMin;
    builder
        .unit(Agent::workbuddy, "/w/1.jsonl", 1,
              {session_of("quiet-1", {turn_at(0, 1'000, kMin)}), session_of("quiet-2", {turn_at(0, 1'000, kMin)}),
               session_of("grouped", {waiting}),
               session_of("ctx", {with_context(turn_at(0, 1'000, kMin), 170'000),
                                  with_context(turn_at(1, 100'000, kMin), 120'000)}),
               session_of("slow", {turn_at(0, 1'000, 6 * kMin)})})
        .sql("UPDATE sessions SET group_name = 'docs' WHERE session_id = 'grouped'");
    ASSERT_EQ(builder.error(), "");
    auto rowid = [&](const char* id) {
        return builder.db()
            .query_int(("SELECT id FROM sessions WHERE session_id = '" + std::string(id) + "'").c_str())
            .value();
    };
    const std::vector<TaskAlerts> expected = {
        {rowid("grouped"), "docs", {{AlertRule::user_wait, Severity::notice}}, 1'000 + kMin},
        {rowid("ctx"), std::nullopt, {{AlertRule::context, Severity::notice}}, 100'000 + kMin},
        {rowid("slow"), std::nullopt, {{AlertRule::slow_turns, Severity::warning}}, 1'000 + 6 * kMin},
    };
    auto sorted = [](std::vector<TaskAlerts> tasks) {
        std::ranges::sort(tasks, {}, &TaskAlerts::session_rowid);
        return tasks;
    };
    TurnCache cache;
    for (TurnCache* from : {static_cast<TurnCache*>(nullptr), &cache}) {
        auto report = compute_alerts(builder.db(), TurnFilter{}, from);
        ASSERT_TRUE(report) << report.error().message;
        EXPECT_EQ(report->median_turn_ms, std::optional<double>(kMin));
        EXPECT_EQ(report->tasks, sorted(expected));
    }
    // A window that keeps only ctx's first turn judges it by that turn's context.
    auto early = compute_alerts(builder.db(), TurnFilter{.until_ms = 50'000}).value();
    ASSERT_EQ(early.tasks.size(), 3u);
    EXPECT_EQ(early.tasks[1].alerts, (std::vector<Alert>{{AlertRule::context, Severity::warning}}));
}

TEST(ComputeAlerts, EmptyStore) {
    TempHome home;
    StoreBuilder builder(home.store_file());
    auto report = compute_alerts(builder.db(), TurnFilter{}).value();
    EXPECT_EQ(report.median_turn_ms, std::nullopt);
    EXPECT_TRUE(report.tasks.empty());
}

} // namespace
} // namespace runtally
