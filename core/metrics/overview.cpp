#include "metrics/overview.hpp"

#include "metrics/turn_stats.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <compare>
#include <set>
#include <tuple>
#include <unordered_set>

namespace runtally {
namespace {

struct SessionRow {
    std::int64_t id = 0;
    std::string agent;
    std::string session_id;
    std::optional<std::int64_t> started_ms;
    std::optional<std::int64_t> ended_ms;
    std::int64_t mtime_ms = 0;
    std::optional<std::int64_t> first_event_ms;
    std::optional<std::int64_t> last_event_ms;
    Warnings warnings;
    std::optional<double> cost;
    std::optional<std::string> cost_unit;
    std::optional<ContextUsage> context;
    std::string source_path_hash;
};

/// All rows of one (agent, session_id).
struct LogicalSession {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::optional<std::pair<std::string, double>> cost;
    std::optional<double> context_tokens;
};

Result<std::vector<SessionRow>> load_session_rows(Db& db, const std::vector<std::int64_t>& ids,
                                                  const std::vector<SessionKind>& kinds) {
    std::vector<SessionRow> rows;
    for (std::size_t start = 0; start < ids.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids.size() - start);
        auto stmt = db.cached("SELECT s.id, s.agent, s.session_id, s.kind, s.parent_session_id, s.started_ms, "
                              "s.ended_ms,\n    s.workspace_hash, s.app_version, src.mtime_ms, src.first_event_ms, "
                              "src.last_event_ms,\n    src.warnings_json, s.cost, s.cost_unit, s.context_json, "
                              "s.title, s.source_path_hash\n    FROM sessions s\n    JOIN sources src ON "
                              "src.agent = s.agent AND src.path_hash = s.source_path_hash\n    WHERE s.id IN " +
                              placeholders(n) + " AND s.kind IN " + placeholders(kinds.size()) +
                              "\n    ORDER BY src.mtime_ms DESC, s.id DESC");
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_ids(binder, std::span(ids).subspan(start, n)); !s) return std::unexpected(s.error());
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& stmt_row) -> Status {
            SessionRow row;
            row.id = stmt_row.int64(0);
            row.agent = stmt_row.text(1);
            row.session_id = stmt_row.text(2);
            row.started_ms = stmt_row.opt_int64(5);
            row.ended_ms = stmt_row.opt_int64(6);
            row.mtime_ms = stmt_row.int64(9);
            row.first_event_ms = stmt_row.opt_int64(10);
            row.last_event_ms = stmt_row.opt_int64(11);
            auto warnings = warnings_from_json(stmt_row.text(12));
            if (!warnings) return std::unexpected(warnings.error());
            row.warnings = std::move(*warnings);
            row.cost = stmt_row.opt_real(13);
            row.cost_unit = stmt_row.opt_text(14);
            if (!stmt_row.is_null(15)) {
                auto context = context_from_json(stmt_row.text(15));
                if (!context) return std::unexpected(context.error());
                row.context = *context;
            }
            row.source_path_hash = stmt_row.text(17);
            rows.push_back(std::move(row));
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    std::ranges::stable_sort(rows, [](const SessionRow& a, const SessionRow& b) {
        if (a.mtime_ms != b.mtime_ms) return a.mtime_ms > b.mtime_ms;
        return a.id > b.id;
    });
    return rows;
}

Status load_step_latencies_batched(Db& db, const std::vector<std::int64_t>& turn_ids, std::vector<std::int64_t>& out) {
    for (std::size_t start = 0; start < turn_ids.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, turn_ids.size() - start);
        auto stmt =
            db.cached("SELECT duration_ms FROM steps WHERE is_step_start = 1 AND turn_id IN " + placeholders(n));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_ids(binder, std::span(turn_ids).subspan(start, n)); !s) return s;
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            out.push_back(row.int64(0));
            return {};
        });
        if (!read) return read;
    }
    return {};
}

// One pass over the step table, keeping the steps of the wanted turns: the same values as the batched
// look-ups, which seek the index once per step and cost more as soon as most turns are wanted.
Status load_step_latencies_scanned(Db& db, const std::vector<std::int64_t>& turn_ids, std::vector<std::int64_t>& out) {
    const std::unordered_set<std::int64_t> wanted(turn_ids.begin(), turn_ids.end());
    auto stmt = db.cached("SELECT turn_id, duration_ms FROM steps WHERE is_step_start = 1");
    if (!stmt) return std::unexpected(stmt.error());
    return for_each_row(**stmt, [&](Stmt& row) -> Status {
        if (wanted.contains(row.int64(0))) out.push_back(row.int64(1));
        return {};
    });
}

Status load_step_latencies(Db& db, const std::vector<std::int64_t>& turn_ids, std::vector<std::int64_t>& out) {
    auto scan = worth_scanning(db, turn_ids.size());
    if (!scan) return std::unexpected(scan.error());
    // The order of the values does not matter: the distribution sorts them.
    if (*scan) return load_step_latencies_scanned(db, turn_ids, out);
    return load_step_latencies_batched(db, turn_ids, out);
}

void fold_row(LogicalSession& session, const SessionRow& row) {
    if (auto start = row.started_ms ? row.started_ms : row.first_event_ms) {
        session.start = session.start ? std::min(*session.start, *start) : *start;
    }
    if (auto end = row.ended_ms ? row.ended_ms : row.last_event_ms) {
        session.end = session.end ? std::max(*session.end, *end) : *end;
    }
    if (!session.cost && row.cost) session.cost = std::pair{row.cost_unit.value_or(""), *row.cost};
    if (!session.context_tokens && row.context && row.context->total_tokens) {
        session.context_tokens = row.context->total_tokens;
    }
}

Provenance duration_provenance(std::int64_t turns, std::int64_t reported, std::int64_t estimated) {
    if (turns == 0) return Provenance::inferred;
    if (reported == turns) return Provenance::reported;
    if (sat_add(reported, estimated) == turns) return Provenance::estimated;
    return Provenance::inferred;
}

template <class Stat> void sort_by_ms(std::vector<Stat>& stats) {
    std::ranges::stable_sort(stats, [](const Stat& a, const Stat& b) { return std::strong_order(a.ms, b.ms) > 0; });
}

} // namespace

Distribution distribution_of(std::span<const std::int64_t> values) {
    if (values.empty()) return {};
    std::vector<std::int64_t> sorted(values.begin(), values.end());
    std::ranges::sort(sorted);
    const std::size_t n = sorted.size();
    // The upper median's index passes the p90 index for two values; a 90th percentile below the median would
    // be a plainly wrong figure, so p90 never takes an earlier value than p50.
    const std::size_t p50 = n / 2;
    return Distribution{.count = static_cast<std::int64_t>(n),
                        .min = sorted.front(),
                        .p50 = sorted[p50],
                        .p90 = sorted[std::max(p50, 9 * (n - 1) / 10)],
                        .max = sorted.back()};
}

Result<OverviewResult> compute_overview(Db& db, const TurnFilter& filter) {
    auto ids = select_sessions(db, filter);
    if (!ids) return std::unexpected(ids.error());
    // The sessions are known already; only a filter without `recent` is read faster by agent and kind.
    auto scope =
        filter.recent ? Result<SessionScope>(SessionScope::of_ids(*ids, filter)) : SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    auto loaded = load_turn_rows_of(db, filter, *scope);
    if (!loaded) return std::unexpected(loaded.error());
    // Rows stay where they were read; this walks them in their order.
    std::vector<TurnRow*> turns;
    turns.reserve(loaded->order.size());
    for (std::uint32_t i : loaded->order) turns.push_back(&loaded->rows[i]);
    if (auto s = attach_turn_stats_to(db, turns); !s) return std::unexpected(s.error());

    // With a time window only the sessions that still have a turn in it count, so only those are read.
    if (filter.since_ms || filter.until_ms) {
        std::unordered_set<std::int64_t> with_turns;
        for (const TurnRow* row : turns) with_turns.insert(row->session_rowid);
        std::erase_if(*ids, [&](std::int64_t id) { return !with_turns.contains(id); });
    }
    auto session_rows = load_session_rows(db, *ids, filter.effective_kinds());
    if (!session_rows) return std::unexpected(session_rows.error());

    OverviewResult out;
    std::vector<const SessionRow*> considered;
    for (const auto& row : *session_rows) considered.push_back(&row);

    std::set<std::pair<std::string_view, std::string_view>> sources_seen;
    std::map<std::pair<std::string_view, std::string_view>, LogicalSession> logical;
    for (const SessionRow* row : considered) {
        if (sources_seen.emplace(row->agent, row->source_path_hash).second) out.warnings += row->warnings;
        fold_row(logical[{row->agent, row->session_id}], *row);
    }
    out.sessions = static_cast<std::int64_t>(logical.size());
    for (const auto& [key, session] : logical) {
        if (session.start && session.end) {
            const std::int64_t span = sat_sub(*session.end, *session.start);
            if (span >= 1) out.calendar_ms = sat_add(out.calendar_ms, span);
        }
        if (session.cost) {
            ++out.sessions_with_cost;
            out.session_cost_by_unit[session.cost->first] += session.cost->second;
        }
        if (session.context_tokens && *session.context_tokens > 0) {
            if (!out.session_context_tokens || *session.context_tokens > *out.session_context_tokens) {
                out.session_context_tokens = session.context_tokens;
            }
        }
    }

    std::vector<std::int64_t> split_turn_ids;
    for (const TurnRow* row : turns) {
        if (row->turn.split != Provenance::missing) split_turn_ids.push_back(row->id);
    }
    std::vector<std::int64_t> latencies;
    if (auto s = load_step_latencies(db, split_turn_ids, latencies); !s) return std::unexpected(s.error());

    std::vector<std::int64_t> durations;
    durations.reserve(turns.size());
    std::map<std::string, ToolStat, std::less<>> by_tool;
    std::map<std::string, ModelStat, std::less<>> by_model;
    for (const TurnRow* row : turns) {
        const TurnRecord& turn = row->turn;
        const std::int64_t duration = sat_sub(turn.ended_ms, turn.started_ms);
        durations.push_back(duration);
        out.active_ms = sat_add(out.active_ms, duration);
        if (turn.split != Provenance::missing) {
            out.split_ms = sat_add(out.split_ms, duration);
        } else {
            ++out.turns_without_split;
        }
        if (turn.duration_source == Provenance::reported) ++out.turns_with_reported_duration;
        if (turn.duration_source == Provenance::estimated) ++out.turns_with_estimated_duration;
        out.model_ms = sat_add(out.model_ms, turn.model_ms);
        out.tool_ms = sat_add(out.tool_ms, turn.tool_ms);
        out.interaction_ms = sat_add(out.interaction_ms, turn.interaction_ms);
        out.other_ms = sat_add(out.other_ms, turn.other_ms);
        out.steps = sat_add(out.steps, turn.step_count);
        out.steps_with_usage = sat_add(out.steps_with_usage, turn.steps_with_usage);
        out.tool_calls = sat_add(out.tool_calls, turn.tool_call_count);
        out.tool_failures = sat_add(out.tool_failures, turn.tool_fail_count);
        out.model_errors = sat_add(out.model_errors, turn.model_error_count);
        if (turn.marker_ms) ++out.turns_with_end_marker;
        out.tokens += Usage{.input_tokens = turn.usage.input_tokens,
                            .output_tokens = turn.usage.output_tokens,
                            .cached_tokens = turn.usage.cached_tokens,
                            .reasoning_tokens = turn.usage.reasoning_tokens};
        if (turn.usage.cost) out.cost_by_unit[turn.usage.cost_unit.value_or("unknown")] += *turn.usage.cost;
        for (const auto& stat : turn.tool_stats) add_tool_stat(by_tool, stat);
        for (const auto& stat : turn.model_stats) add_model_stat(by_model, stat);
        if (turn.end_reason) ++out.end_reasons[*turn.end_reason];
    }
    out.turns = static_cast<std::int64_t>(turns.size());
    out.turn_duration_ms = distribution_of(durations);
    out.step_latency_ms = distribution_of(latencies);
    out.idle_ms = std::max<std::int64_t>(0, sat_sub(out.calendar_ms, out.active_ms));
    for (auto& [name, stat] : by_tool) out.by_tool.push_back(std::move(stat));
    for (auto& [name, stat] : by_model) out.by_model.push_back(std::move(stat));
    sort_by_ms(out.by_tool);
    sort_by_ms(out.by_model);

    const Provenance split_time = out.split_ms < 1 ? Provenance::missing : Provenance::inferred;
    out.sources = {
        {"active_time", Provenance::inferred},
        {"calendar_span", Provenance::inferred},
        {"cost", out.cost_by_unit.empty() ? Provenance::missing : Provenance::reported},
        {"interaction_time", split_time},
        {"model_time", split_time},
        {"session_cost", out.sessions_with_cost < 1 ? Provenance::missing : Provenance::reported},
        {"step_latency", split_time},
        {"tokens", !out.tokens.input_tokens && !out.tokens.output_tokens ? Provenance::missing : Provenance::reported},
        {"tool_time", split_time},
        {"turn_duration",
         duration_provenance(out.turns, out.turns_with_reported_duration, out.turns_with_estimated_duration)},
    };
    return out;
}

} // namespace runtally
