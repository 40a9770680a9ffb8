#include "metrics/benchmarks.hpp"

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

BenchmarkEntry agent_entry(Agent agent, const std::vector<const TaggedRun*>& runs) {
    BenchmarkEntry entry;
    entry.agent = agent;
    std::vector<std::int64_t> durations;
    std::int64_t duration_sum = 0;
    std::set<std::string> sessions_counted;
    for (const auto* run : runs) {
        const auto& turn = run->row.turn;
        const auto duration = duration_of(turn);
        durations.push_back(duration);
        duration_sum += duration;
        if (turn.split != Provenance::missing) {
            ++entry.split_runs;
            entry.split_ms += duration;
            entry.model_ms += turn.model_ms;
            entry.tool_ms += turn.tool_ms;
            entry.interaction_ms += turn.interaction_ms;
        }
        entry.tool_calls += turn.tool_call_count;
        entry.tool_failures += turn.tool_fail_count;
        entry.model_errors += turn.model_error_count;
        if (turn.usage.output_tokens) {
            entry.output_tokens = entry.output_tokens.value_or(0) + *turn.usage.output_tokens;
        }
        if (turn.usage.cost) entry.cost_by_unit[turn.usage.cost_unit.value_or("unknown")] += *turn.usage.cost;
        if (run->session_cost && sessions_counted.insert(run->row.session_id).second) {
            entry.session_cost_by_unit[run->session_cost_unit.value_or("")] += *run->session_cost;
        }
    }
    entry.runs = static_cast<std::int64_t>(runs.size());
    entry.duration_ms = distribution_of(durations);
    entry.avg_duration_ms = entry.runs > 0 ? duration_sum / entry.runs : 0;
    entry.duration_source = combined_source(runs);
    return entry;
}

} // namespace

Result<std::vector<BenchmarkGroup>> compare_benchmarks(Db& db) {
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

    std::vector<BenchmarkGroup> out;
    for (const auto& [label, by_agent] : grouped) {
        BenchmarkGroup& group = out.emplace_back();
        group.label = label;
        for (const auto& [agent, agent_runs] : by_agent) {
            group.total_runs += static_cast<std::int64_t>(agent_runs.size());
            group.agents.push_back(agent_entry(agent, agent_runs));
        }
    }
    return out;
}

} // namespace runtally
