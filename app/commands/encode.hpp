#pragma once
// The JSON forms of what the read side returns: turn rows, tasks, the detail of one task or turn, the overview and
// the benchmark comparison. Key order
// is part of each form.

#include "metrics/alerts.hpp"
#include "metrics/benchmarks.hpp"
#include "metrics/detail.hpp"
#include "metrics/listings.hpp"
#include "metrics/overview.hpp"
#include "metrics/projects.hpp"
#include "metrics/search.hpp"
#include "metrics/subagents.hpp"
#include "metrics/trend.hpp"
#include "model/json.hpp"
#include "store/status.hpp"

#include <optional>
#include <vector>

namespace runtally::commands {

/// The task object of the task list.
Json task_json(const TaskSummary& task);
/// The task object followed by its tool_stats, model_stats and turns.
Json task_detail_json(const TaskDetail& detail);
/// The turn-row object; the turn's steps are written when it has any.
Json turn_row_json(const TurnRow& row);
/// The turn-row object followed by session_cost and session_context_tokens.
Json turn_detail_json(const TurnDetail& detail);
/// A session's parent link (or null) and its subagents' links.
Json subagent_links_json(const SubagentLinks& links);
/// The trend's step ("day" or "hour") and its points, oldest first.
Json trend_json(TrendStep step, const std::vector<TrendPoint>& points);
/// {total, groups: [{group, count}], rows: [task]}.
Json task_page_json(const TaskPage& page);
/// {median_turn_ms, tasks: [{session_rowid, group, alerts: [{rule, severity}]}]}.
/// With `last_active`, each task also says when it was last active ("last_active_ms").
Json alert_report_json(const AlertReport& report, bool last_active = false);
/// {total, rows: [turn row]}.
Json turn_page_json(const TurnPage& page);
/// The project rows, in their order.
Json projects_json(const std::vector<ProjectRow>& rows);
/// One agent's entry of `status`.
Json source_status_json(const SourceStatus& status);
/// The usage object: four token counts, cost and cost_unit, absent values as null.
Json usage_json(const Usage& usage);
/// The calls, failures and ms of one tool.
Json tool_stat_json(const ToolStat& stat);
/// The steps, ms, tokens and cost of one model.
Json model_stat_json(const ModelStat& stat);
/// The distribution object {count, min, p50, p90, max}.
Json distribution_json(const Distribution& distribution);
/// The overview object, keys in their fixed order, non-finite numbers as null.
Json overview_json(const OverviewResult& overview);
/// One label of the benchmark comparison: label, total_runs and one entry per agent.
Json benchmark_group_json(const BenchmarkGroup& group);

/// An array of the forms of `items`.
template <class T> Json json_array(const std::vector<T>& items, Json (*form)(const T&)) {
    Json out = Json::array();
    for (const auto& item : items) out.push_back(form(item));
    return out;
}

/// The form of `value`, or null when there is none.
template <class T> Json json_or_null(const std::optional<T>& value, Json (*form)(const T&)) {
    return value ? form(*value) : Json(nullptr);
}

} // namespace runtally::commands
