#include "metrics/alerts.hpp"

#include "metrics/session_facts.hpp"
#include "metrics/turn_rows.hpp"

#include <algorithm>
#include <unordered_map>

namespace runtally {
namespace {

using Finding = std::optional<Severity>;

Finding tool_failures(const TaskTotals& t) {
    const auto& T = kAlertThresholds;
    const double rate = t.tool_calls > 0 ? static_cast<double>(t.tool_failures) / static_cast<double>(t.tool_calls) : 0;
    if (t.tool_failures >= T.tool_failures_critical) return Severity::critical;
    if (t.tool_calls >= T.tool_failure_rate_min_calls && rate >= T.tool_failure_rate_critical)
        return Severity::critical;
    if (t.tool_failures >= T.tool_failures_warning) return Severity::warning;
    return std::nullopt;
}

Finding model_errors(const TaskTotals& t) {
    const auto& T = kAlertThresholds;
    if (t.model_errors >= T.model_errors_critical) return Severity::critical;
    if (t.model_errors >= T.model_errors_warning) return Severity::warning;
    if (t.model_errors >= T.model_errors_notice) return Severity::notice;
    return std::nullopt;
}

Finding user_wait(const TaskTotals& t) {
    const auto& T = kAlertThresholds;
    if (t.interaction_ms >= T.user_wait_warning_ms) return Severity::warning;
    if (t.interaction_ms >= T.user_wait_notice_ms) return Severity::notice;
    return std::nullopt;
}

double average_turn_ms(const TaskTotals& t) {
    return t.turns > 0 ? static_cast<double>(t.active_ms) / static_cast<double>(t.turns) : 0;
}

Finding slow_turns(const TaskTotals& t, std::optional<double> median) {
    const auto& T = kAlertThresholds;
    if (!median) return std::nullopt;
    const double factor = average_turn_ms(t) / *median;
    if (factor >= T.slow_turn_warning_factor) return Severity::warning;
    if (factor >= T.slow_turn_notice_factor) return Severity::notice;
    return std::nullopt;
}

Finding context(std::optional<double> tokens) {
    const auto& T = kAlertThresholds;
    if (!tokens) return std::nullopt;
    if (*tokens >= T.context_warning_tokens) return Severity::warning;
    if (*tokens >= T.context_notice_tokens) return Severity::notice;
    return std::nullopt;
}

/// Each task's latest context size (of its latest admitted non-empty turn that has one). The turns are read in
/// their index's session order, without joining the sessions, and only the filter's tasks are kept: a join would
/// make SQLite sort every turn to group them.
Result<std::unordered_map<std::int64_t, double>>
latest_context_tokens(Db& db, const TurnFilter& filter, const std::unordered_map<std::int64_t, TaskTotals>& tasks) {
    // SQLite takes the bare column from the row holding the MAX.
    auto stmt = db.cached("SELECT t.session_rowid, MAX(MAX(t.started_ms, t.ended_ms)), t.context_json FROM turns t "
                          "WHERE t.context_json IS NOT NULL" +
                          time_conditions(filter) + std::string(kNotEmptyTurnSql) + " GROUP BY t.session_rowid");
    if (!stmt) return std::unexpected(stmt.error());
    ParamBinder binder(**stmt);
    if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
    std::unordered_map<std::int64_t, double> out;
    auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
        if (!tasks.contains(row.int64(0))) return {};
        auto context = read_context(row.text(2));
        if (!context) return std::unexpected(context.error());
        if (context->total_tokens) out.emplace(row.int64(0), *context->total_tokens);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    return out;
}

} // namespace

std::optional<double> median_turn_ms(std::vector<double> average_turn_ms) {
    if (average_turn_ms.size() < kAlertThresholds.slow_turn_min_tasks) return std::nullopt;
    const std::size_t mid = average_turn_ms.size() / 2;
    std::ranges::nth_element(average_turn_ms, average_turn_ms.begin() + static_cast<std::ptrdiff_t>(mid));
    double median = average_turn_ms[mid];
    if (average_turn_ms.size() % 2 == 0) {
        const double below =
            *std::max_element(average_turn_ms.begin(), average_turn_ms.begin() + static_cast<std::ptrdiff_t>(mid));
        median = (below + median) / 2;
    }
    return median > 0 ? std::optional(median) : std::nullopt;
}

std::vector<Alert> task_alerts(const TaskTotals& task, std::optional<double> context_tokens,
                               std::optional<double> median) {
    const std::pair<AlertRule, Finding> findings[] = {
        {AlertRule::tool_failures, tool_failures(task)}, {AlertRule::model_errors, model_errors(task)},
        {AlertRule::user_wait, user_wait(task)},         {AlertRule::slow_turns, slow_turns(task, median)},
        {AlertRule::context, context(context_tokens)},
    };
    std::vector<Alert> alerts;
    for (const auto& [rule, severity] : findings) {
        if (severity) alerts.push_back({rule, *severity});
    }
    std::ranges::stable_sort(alerts, {}, &Alert::severity);
    return alerts;
}

Result<AlertReport> compute_alerts(Db& db, const TurnFilter& filter, TurnCache* cache) {
    auto facts = read_session_facts(db);
    if (!facts) return std::unexpected(facts.error());
    auto tasks = fold_tasks(db, filter, cache);
    if (!tasks) return std::unexpected(tasks.error());
    auto contexts = latest_context_tokens(db, filter, *tasks);
    if (!contexts) return std::unexpected(contexts.error());

    std::vector<const TaskTotals*> ordered;
    ordered.reserve(tasks->size());
    std::vector<double> averages;
    averages.reserve(tasks->size());
    for (const auto& [id, t] : *tasks) {
        ordered.push_back(&t);
        averages.push_back(average_turn_ms(t));
    }
    std::ranges::sort(ordered, {}, &TaskTotals::session_rowid);

    AlertReport report;
    report.median_turn_ms = median_turn_ms(std::move(averages));
    for (const TaskTotals* t : ordered) {
        auto context = contexts->find(t->session_rowid);
        auto alerts = task_alerts(*t, context != contexts->end() ? std::optional(context->second) : std::nullopt,
                                  report.median_turn_ms);
        if (alerts.empty()) continue;
        auto session = facts->find(t->session_rowid);
        report.tasks.push_back({t->session_rowid, session != facts->end() ? session->second.group : std::nullopt,
                                std::move(alerts), t->last_active_ms});
    }
    return report;
}

} // namespace runtally
