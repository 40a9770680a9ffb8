#include "metrics/benchmarks.hpp"

#include "metrics/overview.hpp"
#include "metrics/turn_rows.hpp"

#include <map>
#include <set>

namespace runtally {
namespace {

struct TaggedRun {
    TurnRow row;
    std::optional<double> session_cost;
    std::optional<std::string> session_cost_unit;
};

std::int64_t duration_of(const TurnRecord& turn) { return turn.ended_ms - turn.started_ms; }

Provenance combined_source(const std::vector<const TaggedRun*>& runs) {
    bool all_reported = true;
    bool all_reported_or_estimated = true;
    for (const auto* run : runs) {
        const auto source = run->row.turn.duration_source;
        all_reported = all_reported && source == Provenance::reported;
        all_reported_or_estimated =
            all_reported_or_estimated && (source == Provenance::reported || source == Provenance::estimated);
    }
    if (all_reported) return Provenance::reported;
    if (all_reported_or_estimated) return Provenance::estimated;
    return Provenance::inferred;
}

Json agent_entry(Agent agent, const std::vector<const TaggedRun*>& runs) {
    std::vector<std::int64_t> durations;
    std::int64_t duration_sum = 0;
    std::int64_t split_runs = 0, split_ms = 0, model_ms = 0, tool_ms = 0, interaction_ms = 0;
    std::int64_t tool_calls = 0, tool_failures = 0, model_errors = 0;
    std::optional<double> output_tokens;
    std::map<std::string, double> cost_by_unit;
    std::map<std::string, double> session_cost_by_unit;
    std::set<std::string> sessions_counted;
    for (const auto* run : runs) {
        const auto& turn = run->row.turn;
        const auto duration = duration_of(turn);
        durations.push_back(duration);
        duration_sum += duration;
        if (turn.split != Provenance::missing) {
            ++split_runs;
            split_ms += duration;
            model_ms += turn.model_ms;
            tool_ms += turn.tool_ms;
            interaction_ms += turn.interaction_ms;
        }
        tool_calls += turn.tool_call_count;
        tool_failures += turn.tool_fail_count;
        model_errors += turn.model_error_count;
        if (turn.usage.output_tokens) output_tokens = output_tokens.value_or(0) + *turn.usage.output_tokens;
        if (turn.usage.cost) cost_by_unit[turn.usage.cost_unit.value_or("unknown")] += *turn.usage.cost;
        // A session's own cost counts once per label and agent, however many of its turns carry the tag.
        if (run->session_cost && sessions_counted.insert(run->row.session_id).second) {
            session_cost_by_unit[run->session_cost_unit.value_or("")] += *run->session_cost;
        }
    }
    const auto count = static_cast<std::int64_t>(runs.size());
    Json costs = Json::object();
    for (const auto& [unit, cost] : cost_by_unit) costs[unit] = number_or_null(cost);
    Json session_costs = Json::object();
    for (const auto& [unit, cost] : session_cost_by_unit) session_costs[unit] = number_or_null(cost);

    Json entry = Json::object();
    entry["agent"] = to_text(agent);
    entry["runs"] = count;
    entry["duration_ms"] = distribution_json(distribution_of(durations));
    entry["avg_duration_ms"] = count > 0 ? duration_sum / count : 0;
    entry["duration_source"] = to_text(combined_source(runs));
    entry["split_runs"] = split_runs;
    entry["split_ms"] = split_ms;
    entry["model_ms"] = model_ms;
    entry["tool_ms"] = tool_ms;
    entry["interaction_ms"] = interaction_ms;
    entry["tool_calls"] = tool_calls;
    entry["tool_failures"] = tool_failures;
    entry["model_errors"] = model_errors;
    entry["output_tokens"] = number_or_null(output_tokens);
    entry["cost_by_unit"] = std::move(costs);
    entry["session_cost_by_unit"] = std::move(session_costs);
    return entry;
}

} // namespace

Result<Json> compare_benchmarks(Db& db) {
    const std::string sql =
        "SELECT " + std::string(turn_row_columns()) + ", s.cost AS session_cost, s.cost_unit AS session_cost_unit " +
        std::string(turn_row_join()) + " WHERE b.label IS NOT NULL ORDER BY b.label, s.agent, t.started_ms DESC";
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    // The session's cost and unit follow the turn row's columns.
    const int extra = stmt->column_count() - 2;
    std::vector<TaggedRun> runs;
    for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        TaggedRun& run = runs.emplace_back();
        if (auto s = read_turn_row(*stmt, run.row); !s) return std::unexpected(s.error());
        run.session_cost = stmt->opt_real(extra);
        run.session_cost_unit = stmt->opt_text(extra + 1);
    }

    // label -> agent (in code order) -> runs
    std::map<std::string, std::map<Agent, std::vector<const TaggedRun*>>> grouped;
    for (const auto& run : runs) grouped[*run.row.benchmark_label][run.row.agent].push_back(&run);

    Json out = Json::array();
    for (const auto& [label, by_agent] : grouped) {
        Json agents = Json::array();
        std::int64_t total_runs = 0;
        for (const auto& [agent, agent_runs] : by_agent) {
            total_runs += static_cast<std::int64_t>(agent_runs.size());
            agents.push_back(agent_entry(agent, agent_runs));
        }
        out.push_back(Json{{"label", label}, {"total_runs", total_runs}, {"agents", std::move(agents)}});
    }
    return out;
}

} // namespace runtally
