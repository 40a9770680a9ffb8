#include "commands/encode.hpp"

namespace runtally::commands {
namespace {

Json step_json(const StepRecord& step) {
    Json out = Json::object();
    out["seq"] = step.seq;
    out["at_ms"] = step.at_ms;
    out["kind"] = to_text(step.kind);
    out["bucket"] = to_text(step.bucket);
    out["duration_ms"] = step.duration_ms;
    if (step.tool) out["tool"] = *step.tool;
    if (step.status) out["status"] = *step.status;
    if (step.model) out["model"] = *step.model;
    out["step_index"] = step.step_index;
    out["is_step_start"] = step.is_step_start;
    if (step.usage) out["usage"] = usage_json(*step.usage);
    out["has_error"] = step.has_error;
    return out;
}

Json turn_json(const TurnRecord& turn) {
    Json out = Json::object();
    out["ordinal"] = turn.ordinal;
    out["started_ms"] = turn.started_ms;
    out["ended_ms"] = turn.ended_ms;
    out["marker_ms"] = value_or_null(turn.marker_ms);
    if (turn.end_reason) out["end_reason"] = *turn.end_reason;
    out["model_ms"] = turn.model_ms;
    out["tool_ms"] = turn.tool_ms;
    out["interaction_ms"] = turn.interaction_ms;
    out["other_ms"] = turn.other_ms;
    out["step_count"] = turn.step_count;
    out["steps_with_usage"] = turn.steps_with_usage;
    out["tool_call_count"] = turn.tool_call_count;
    out["tool_fail_count"] = turn.tool_fail_count;
    out["model_error_count"] = turn.model_error_count;
    out["usage"] = usage_json(turn.usage);
    if (turn.context) out["context"] = to_json(*turn.context);
    Json tools = Json::object();
    for (const auto& stat : turn.tool_stats) tools[stat.tool] = tool_stat_json(stat);
    out["tool_stats"] = std::move(tools);
    Json models = Json::object();
    for (const auto& stat : turn.model_stats) models[stat.model] = model_stat_json(stat);
    out["model_stats"] = std::move(models);
    Json steps = Json::array();
    for (const auto& step : turn.steps) steps.push_back(step_json(step));
    out["steps"] = std::move(steps);
    if (turn.reported_ms) out["reported_ms"] = *turn.reported_ms;
    out["duration_source"] = to_text(turn.duration_source);
    out["split"] = to_text(turn.split);
    return out;
}

Json costs_json(const std::map<std::string, double, std::less<>>& by_unit) {
    Json out = Json::object();
    for (const auto& [unit, cost] : by_unit) out[unit] = number_or_null(cost);
    return out;
}

} // namespace

Json tool_stat_json(const ToolStat& stat) {
    Json out = Json::object();
    out["calls"] = stat.calls;
    out["failures"] = stat.failures;
    out["ms"] = number_or_null(stat.ms);
    return out;
}

Json model_stat_json(const ModelStat& stat) {
    Json out = Json::object();
    out["steps"] = stat.steps;
    out["ms"] = number_or_null(stat.ms);
    out["input_tokens"] = number_or_null(stat.input_tokens);
    out["output_tokens"] = number_or_null(stat.output_tokens);
    out["cost"] = number_or_null(stat.cost);
    return out;
}

Json usage_json(const Usage& usage) {
    Json out = Json::object();
    out["input_tokens"] = number_or_null(usage.input_tokens);
    out["output_tokens"] = number_or_null(usage.output_tokens);
    out["cached_tokens"] = number_or_null(usage.cached_tokens);
    out["reasoning_tokens"] = number_or_null(usage.reasoning_tokens);
    out["cost"] = number_or_null(usage.cost);
    out["cost_unit"] = value_or_null(usage.cost_unit);
    return out;
}

Json task_json(const TaskSummary& task) {
    Json out = Json::object();
    out["session_rowid"] = task.session_rowid;
    out["session_id"] = task.session_id;
    out["session_kind"] = to_text(task.session_kind);
    if (task.title) out["title"] = *task.title;
    if (task.group_name) out["group_name"] = *task.group_name;
    if (task.benchmark_label) out["benchmark_label"] = *task.benchmark_label;
    out["started_ms"] = task.started_ms;
    out["last_active_ms"] = task.last_active_ms;
    out["turn_count"] = task.turn_count;
    out["active_ms"] = task.active_ms;
    out["model_ms"] = task.model_ms;
    out["tool_ms"] = task.tool_ms;
    out["interaction_ms"] = task.interaction_ms;
    out["other_ms"] = task.other_ms;
    out["step_count"] = task.step_count;
    out["tool_call_count"] = task.tool_call_count;
    out["tool_fail_count"] = task.tool_fail_count;
    out["model_error_count"] = task.model_error_count;
    out["input_tokens"] = number_or_null(task.usage.input_tokens);
    out["cached_tokens"] = number_or_null(task.usage.cached_tokens);
    out["output_tokens"] = number_or_null(task.usage.output_tokens);
    out["reasoning_tokens"] = number_or_null(task.usage.reasoning_tokens);
    out["cost"] = number_or_null(task.usage.cost);
    out["cost_unit"] = value_or_null(task.usage.cost_unit);
    if (task.dominant_model) out["dominant_model"] = *task.dominant_model;
    if (task.top_tool) out["top_tool"] = *task.top_tool;
    out["top_tool_ms"] = number_or_null(task.top_tool_ms);
    if (task.context) out["context"] = to_json(*task.context);
    return out;
}

Json turn_row_json(const TurnRow& row) {
    Json out = Json::object();
    out["id"] = row.id;
    out["session_rowid"] = row.session_rowid;
    out["session_id"] = row.session_id;
    out["session_kind"] = to_text(row.session_kind);
    if (row.session_title) out["session_title"] = *row.session_title;
    if (row.session_group) out["session_group"] = *row.session_group;
    if (row.benchmark_label) out["benchmark_label"] = *row.benchmark_label;
    out["agent"] = to_text(row.agent);
    out["workspace_hash"] = value_or_null(row.workspace_hash);
    out["source_mtime_ms"] = row.source_mtime_ms;
    out["turn"] = turn_json(row.turn);
    return out;
}

Json task_detail_json(const TaskDetail& detail) {
    Json out = task_json(detail.task);
    Json tools = Json::object();
    for (const auto& [name, stat] : detail.task.tool_stats) tools[name] = tool_stat_json(stat);
    out["tool_stats"] = std::move(tools);
    Json models = Json::object();
    for (const auto& [name, stat] : detail.task.model_stats) models[name] = model_stat_json(stat);
    out["model_stats"] = std::move(models);
    Json turns = Json::array();
    for (const auto& row : detail.turns) turns.push_back(turn_row_json(row));
    out["turns"] = std::move(turns);
    return out;
}

Json source_status_json(const SourceStatus& status) {
    const SourceInfo& info = status.info;
    Json entry = Json::object();
    entry["agent"] = to_text(info.agent);
    entry["implemented"] = info.implemented;
    entry["root"] = info.root ? Json(info.root->string()) : Json(nullptr);
    entry["root_found"] = info.root_found;
    entry["app_version"] = value_or_null(info.app_version);
    entry["sources"] = status.sources;
    entry["sessions"] = status.sessions;
    entry["turns"] = status.turns;
    entry["last_parsed_ms"] = value_or_null(status.last_parsed_ms);
    entry["warnings"] = to_json(status.warnings);
    entry["fingerprint"] = status.fingerprint ? fingerprint_report(*status.fingerprint) : Json(nullptr);
    return entry;
}

Json turn_detail_json(const TurnDetail& detail) {
    Json out = turn_row_json(detail.row);
    if (detail.session_cost) {
        out["session_cost"] = Json::array({detail.session_cost->first, number_or_null(detail.session_cost->second)});
    } else {
        out["session_cost"] = nullptr;
    }
    out["session_context_tokens"] = number_or_null(detail.session_context_tokens);
    return out;
}

Json distribution_json(const Distribution& distribution) {
    Json out = Json::object();
    out["count"] = distribution.count;
    out["min"] = distribution.min;
    out["p50"] = distribution.p50;
    out["p90"] = distribution.p90;
    out["max"] = distribution.max;
    return out;
}

Json overview_json(const OverviewResult& o) {
    Json out = Json::object();
    out["sessions"] = o.sessions;
    out["turns"] = o.turns;
    out["turns_with_end_marker"] = o.turns_with_end_marker;
    out["turns_with_reported_duration"] = o.turns_with_reported_duration;
    out["turns_with_estimated_duration"] = o.turns_with_estimated_duration;
    out["turns_without_split"] = o.turns_without_split;
    out["calendar_ms"] = o.calendar_ms;
    out["active_ms"] = o.active_ms;
    out["split_ms"] = o.split_ms;
    out["idle_ms"] = o.idle_ms;
    out["model_ms"] = o.model_ms;
    out["tool_ms"] = o.tool_ms;
    out["interaction_ms"] = o.interaction_ms;
    out["other_ms"] = o.other_ms;
    out["steps"] = o.steps;
    out["steps_with_usage"] = o.steps_with_usage;
    out["tool_calls"] = o.tool_calls;
    out["tool_failures"] = o.tool_failures;
    out["model_errors"] = o.model_errors;
    out["input_tokens"] = number_or_null(o.tokens.input_tokens);
    out["cached_tokens"] = number_or_null(o.tokens.cached_tokens);
    out["output_tokens"] = number_or_null(o.tokens.output_tokens);
    out["reasoning_tokens"] = number_or_null(o.tokens.reasoning_tokens);
    out["cost_by_unit"] = costs_json(o.cost_by_unit);
    out["session_cost_by_unit"] = costs_json(o.session_cost_by_unit);
    out["sessions_with_cost"] = o.sessions_with_cost;
    out["session_context_tokens"] = number_or_null(o.session_context_tokens);
    out["turn_duration_ms"] = distribution_json(o.turn_duration_ms);
    out["step_latency_ms"] = distribution_json(o.step_latency_ms);
    Json tools = Json::array();
    for (const auto& stat : o.by_tool) {
        Json t = Json{{"tool", stat.tool}};
        t.update(tool_stat_json(stat));
        tools.push_back(std::move(t));
    }
    out["by_tool"] = std::move(tools);
    Json models = Json::array();
    for (const auto& stat : o.by_model) {
        Json m = Json{{"model", stat.model}};
        m.update(model_stat_json(stat));
        models.push_back(std::move(m));
    }
    out["by_model"] = std::move(models);
    Json reasons = Json::object();
    for (const auto& [reason, count] : o.end_reasons) reasons[reason] = count;
    out["end_reasons"] = std::move(reasons);
    out["warnings"] = to_json(o.warnings);
    Json sources = Json::object();
    for (const auto& [figure, provenance] : o.sources) sources[figure] = to_text(provenance);
    out["sources"] = std::move(sources);
    return out;
}

namespace {

Json session_link_json(const SessionLink& link) {
    Json out = Json::object();
    out["session_rowid"] = link.session_rowid;
    out["session_id"] = link.session_id;
    if (link.title) out["title"] = *link.title;
    out["started_ms"] = value_or_null(link.started_ms);
    out["ended_ms"] = value_or_null(link.ended_ms);
    out["turn_count"] = link.turn_count;
    out["active_ms"] = link.active_ms;
    out["turn_id"] = value_or_null(link.turn_id);
    out["turn_ordinal"] = value_or_null(link.turn_ordinal);
    out["step_seq"] = value_or_null(link.step_seq);
    return out;
}

} // namespace

Json subagent_links_json(const SubagentLinks& links) {
    return Json{{"parent", json_or_null(links.parent, &session_link_json)},
                {"subagents", json_array(links.subagents, &session_link_json)}};
}

namespace {

void add_totals(Json& out, const TimeTotals& totals) {
    out["turns"] = totals.turns;
    out["active_ms"] = totals.active_ms;
    out["split_ms"] = totals.split_ms;
    out["model_ms"] = totals.model_ms;
    out["tool_ms"] = totals.tool_ms;
    out["interaction_ms"] = totals.interaction_ms;
    out["other_ms"] = totals.other_ms;
    out["tool_failures"] = totals.tool_failures;
}

Json trend_point_json(const TrendPoint& point) {
    Json out = Json::object();
    out["start_ms"] = point.start_ms;
    out["label"] = point.label;
    add_totals(out, point.totals);
    out["p50_turn_ms"] = value_or_null(point.p50_turn_ms);
    return out;
}

Json project_json(const ProjectRow& row) {
    Json out = Json::object();
    out["group"] = value_or_null(row.group);
    out["workspace_hash"] = value_or_null(row.workspace_hash);
    out["tasks"] = row.tasks;
    add_totals(out, row.totals);
    out["model_errors"] = row.model_errors;
    out["cost_by_unit"] = costs_json(row.cost_by_unit);
    return out;
}

} // namespace

Json trend_json(TrendStep step, const std::vector<TrendPoint>& points) {
    // Where a turn that crosses midnight is counted, for whoever reads the figures.
    return Json{{"step", to_text(step)}, {"placement", "start"}, {"points", json_array(points, &trend_point_json)}};
}

Json projects_json(const std::vector<ProjectRow>& rows) { return json_array(rows, &project_json); }

Json task_page_json(const TaskPage& page) {
    Json groups = Json::array();
    for (const auto& g : page.groups) groups.push_back(Json{{"group", value_or_null(g.group)}, {"count", g.count}});
    return Json{{"total", page.total}, {"groups", std::move(groups)}, {"rows", json_array(page.rows, &task_json)}};
}

Json alert_report_json(const AlertReport& report, bool last_active) {
    Json tasks = Json::array();
    for (const auto& task : report.tasks) {
        Json alerts = Json::array();
        for (const Alert& a : task.alerts) {
            alerts.push_back(Json{{"rule", to_text(a.rule)}, {"severity", to_text(a.severity)}});
        }
        Json entry{
            {"session_rowid", task.session_rowid}, {"group", value_or_null(task.group)}, {"alerts", std::move(alerts)}};
        if (last_active) entry["last_active_ms"] = task.last_active_ms;
        tasks.push_back(std::move(entry));
    }
    return Json{{"median_turn_ms", value_or_null(report.median_turn_ms)}, {"tasks", std::move(tasks)}};
}

Json turn_page_json(const TurnPage& page) {
    return Json{{"total", page.total}, {"rows", json_array(page.rows, &turn_row_json)}};
}

Json benchmark_group_json(const BenchmarkGroup& group) {
    Json agents = Json::array();
    for (const auto& entry : group.agents) {
        Json e = Json::object();
        e["agent"] = to_text(entry.agent);
        e["runs"] = entry.runs;
        e["duration_ms"] = distribution_json(entry.duration_ms);
        e["avg_duration_ms"] = entry.avg_duration_ms;
        e["duration_source"] = to_text(entry.duration_source);
        e["split_runs"] = entry.split_runs;
        e["split_ms"] = entry.split_ms;
        e["model_ms"] = entry.model_ms;
        e["tool_ms"] = entry.tool_ms;
        e["interaction_ms"] = entry.interaction_ms;
        e["tool_calls"] = entry.tool_calls;
        e["tool_failures"] = entry.tool_failures;
        e["model_errors"] = entry.model_errors;
        e["output_tokens"] = number_or_null(entry.output_tokens);
        e["cost_by_unit"] = costs_json(entry.cost_by_unit);
        e["session_cost_by_unit"] = costs_json(entry.session_cost_by_unit);
        agents.push_back(std::move(e));
    }
    return Json{{"label", group.label}, {"total_runs", group.total_runs}, {"agents", std::move(agents)}};
}

} // namespace runtally::commands
