#pragma once
// Per-task alerts over every task of a filter: each rule compares one of a task's figures with a threshold (the
// slow-turn rule with the median of the filter's tasks) and raises at most one alert, of the highest severity it
// reaches. Every threshold lives in kAlertThresholds, named by what it measures, so tuning one is one edit.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "metrics/search.hpp"
#include "metrics/turn_cache.hpp"
#include "model/values.hpp"
#include "sqlite/db.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace runtally {

enum class Severity : unsigned char { critical, warning, notice };
enum class AlertRule : unsigned char { tool_failures, model_errors, user_wait, slow_turns, context };

template <> struct ValueTexts<Severity> {
    static constexpr std::array<std::string_view, 3> texts = {"critical", "warning", "notice"};
};
template <> struct ValueTexts<AlertRule> {
    static constexpr std::array<std::string_view, 5> texts = {"tool-failures", "model-errors", "user-wait",
                                                              "slow-turns", "context"};
};

struct AlertThresholds {
    std::int64_t tool_failures_critical = 10;
    std::int64_t tool_failures_warning = 3;
    /// A failure rate this high is critical once the task has made at least `tool_failure_rate_min_calls` calls.
    double tool_failure_rate_critical = 0.3;
    std::int64_t tool_failure_rate_min_calls = 10;
    std::int64_t model_errors_critical = 5;
    std::int64_t model_errors_warning = 2;
    std::int64_t model_errors_notice = 1;
    /// Time spent waiting for the user, over all the task's turns.
    std::int64_t user_wait_warning_ms = 30 * 60'000;
    std::int64_t user_wait_notice_ms = 10 * 60'000;
    /// How many times the median average turn a task's average turn takes; compared only among at least
    /// `slow_turn_min_tasks` tasks.
    double slow_turn_warning_factor = 5;
    double slow_turn_notice_factor = 3;
    std::size_t slow_turn_min_tasks = 4;
    /// Tokens in the task's latest context.
    double context_warning_tokens = 160'000;
    double context_notice_tokens = 100'000;
};
inline constexpr AlertThresholds kAlertThresholds{};

struct Alert {
    AlertRule rule = AlertRule::tool_failures;
    Severity severity = Severity::notice;

    bool operator==(const Alert&) const = default;
};

/// Median of the tasks' average turn durations; none for fewer than slow_turn_min_tasks tasks or a median of 0.
std::optional<double> median_turn_ms(std::vector<double> average_turn_ms);

/// One task's alerts, most severe first (rules in their order within a severity); `context_tokens` is the size of
/// its latest context.
std::vector<Alert> task_alerts(const TaskTotals& task, std::optional<double> context_tokens,
                               std::optional<double> median_turn_ms);

struct TaskAlerts {
    std::int64_t session_rowid = 0;
    std::optional<std::string> group;
    std::vector<Alert> alerts;
    /// The task's latest turn, so a reader can tell alerts raised since it last looked from older ones.
    std::int64_t last_active_ms = 0;

    bool operator==(const TaskAlerts&) const = default;
};

struct AlertReport {
    std::optional<double> median_turn_ms;
    /// Only the tasks with an alert, by session row id.
    std::vector<TaskAlerts> tasks;
};

/// The alerts of every task the filter admits, with the median they were judged by. The turns come from
/// `cache` where there is one, else from the store; contexts from the store.
Result<AlertReport> compute_alerts(Db& db, const TurnFilter& filter, TurnCache* cache = nullptr);

} // namespace runtally
