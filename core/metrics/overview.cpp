#include "metrics/overview.hpp"

#include "metrics/overview_input.hpp"
#include "metrics/turn_rows.hpp"
#include "metrics/turn_stats.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <compare>
#include <numeric>
#include <tuple>
#include <unordered_set>

namespace runtally {

Status read_figures(const Stmt& stmt, TurnFigures& turn, TextPool& names) {
    turn.id = stmt.int64(0);
    turn.session_rowid = stmt.int64(1);
    turn.started_ms = stmt.int64(2);
    turn.ended_ms = stmt.int64(3);
    turn.has_marker = stmt.int64(4) != 0;
    if (!stmt.is_null(5)) turn.end_reason = names.number(stmt.text_view(5));
    turn.model_ms = stmt.int64(6);
    turn.tool_ms = stmt.int64(7);
    turn.interaction_ms = stmt.int64(8);
    turn.other_ms = stmt.int64(9);
    turn.step_count = stmt.int64(10);
    turn.steps_with_usage = stmt.int64(11);
    turn.tool_call_count = stmt.int64(12);
    turn.tool_fail_count = stmt.int64(13);
    turn.model_error_count = stmt.int64(14);
    turn.input_tokens = stmt.opt_real(15);
    turn.output_tokens = stmt.opt_real(16);
    turn.cached_tokens = stmt.opt_real(17);
    turn.reasoning_tokens = stmt.opt_real(18);
    turn.cost = stmt.opt_real(19);
    if (turn.cost) turn.cost_unit = names.number(stmt.is_null(20) ? "unknown" : stmt.text_view(20));
    auto duration_source = provenance_column("duration_source", stmt.text_view(21));
    if (!duration_source) return std::unexpected(duration_source.error());
    turn.duration_source = *duration_source;
    auto split = provenance_column("split", stmt.text_view(22));
    if (!split) return std::unexpected(split.error());
    turn.split = *split;
    return {};
}

void ToolRow::read(const Stmt& row) {
    calls = row.int64(2);
    failures = row.int64(3);
    ms = row.real(4);
}

void ModelRow::read(const Stmt& row) {
    steps = row.int64(2);
    ms = row.real(3);
    input_tokens = row.real(4);
    output_tokens = row.real(5);
    cost = row.real(6);
}

Result<SessionRow> SessionReader::read(const Stmt& stmt) {
    SessionRow row;
    row.id = stmt.int64(0);
    row.agent = stmt.text(1);
    row.session_id = stmt.text(2);
    row.kind = stmt.text(3);
    row.mtime_ms = stmt.int64(4);
    row.first_event_ms = stmt.opt_int64(5);
    row.last_event_ms = stmt.opt_int64(6);
    // Most sources carry one of a few warning texts.
    auto text = stmt.text(7);
    auto known = warnings_of_.find(text);
    if (known == warnings_of_.end()) known = warnings_of_.emplace(text, warnings_from_json(text)).first;
    if (!known->second) return std::unexpected(known->second.error());
    row.warnings = *known->second;
    row.started_ms = stmt.opt_int64(8);
    row.ended_ms = stmt.opt_int64(9);
    row.cost = stmt.opt_real(10);
    row.cost_unit = stmt.opt_text(11);
    if (!stmt.is_null(12)) {
        auto context = read_context(stmt.text_view(12));
        if (!context) return std::unexpected(context.error());
        row.context = *context;
    }
    row.source_path_hash = stmt.text(13);
    return row;
}

void sort_sessions(std::vector<const SessionRow*>& rows) {
    std::ranges::sort(rows, [](const SessionRow* a, const SessionRow* b) {
        if (a->mtime_ms != b->mtime_ms) return a->mtime_ms > b->mtime_ms;
        return a->id > b->id;
    });
}

namespace {

/// All rows of one (agent, session_id).
struct LogicalSession {
    std::optional<std::int64_t> start;
    std::optional<std::int64_t> end;
    std::optional<std::pair<std::string, double>> cost;
    std::optional<double> context_tokens;
};

// The sessions `ids` of `scope`. A scope by agent and kind is read in one statement and the ids picked from it;
// otherwise by lists of ids.
// The sessions of the scope; `wanted`, when given, keeps only those.
Result<std::vector<SessionRow>> load_session_rows(Db& db, const SessionScope& scope,
                                                  const std::unordered_set<std::int64_t>* wanted) {
    std::vector<SessionRow> rows;
    SessionReader reader;
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached(std::string(kSessionSelect) + scope.condition(part, "s.id"));
        if (!stmt) return failure(stmt);
        ParamBinder binder(**stmt);
        if (auto s = scope.bind(binder, part); !s) return failure(s);
        auto read = for_each_row(**stmt, [&](Stmt& stmt) -> Status {
            if (wanted && !wanted->contains(stmt.int64(0))) return {};
            auto row = reader.read(stmt);
            if (!row) return failure(row);
            rows.push_back(std::move(*row));
            return {};
        });
        if (!read) return failure(read);
    }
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

// One pass over the step starts, in turn order, kept where the turn is wanted: the same values as the
// batched look-ups, which seek the index once per turn and cost more as soon as most turns are wanted.
Status load_step_latencies_scanned(Db& db, std::vector<std::int64_t> turn_ids, std::vector<std::int64_t>& out) {
    std::ranges::sort(turn_ids);
    auto stmt = db.cached("SELECT turn_id, duration_ms FROM steps WHERE is_step_start = 1 ORDER BY turn_id");
    if (!stmt) return std::unexpected(stmt.error());
    auto wanted = turn_ids.begin();
    return for_each_row(**stmt, [&](Stmt& row) -> Status {
        const std::int64_t turn = row.int64(0);
        while (wanted != turn_ids.end() && *wanted < turn) ++wanted;
        if (wanted != turn_ids.end() && *wanted == turn) out.push_back(row.int64(1));
        return {};
    });
}

Status load_step_latencies(Db& db, std::vector<std::int64_t> turn_ids, std::vector<std::int64_t>& out) {
    auto scan = worth_scanning(db, turn_ids.size());
    if (!scan) return std::unexpected(scan.error());
    // The order of the values does not matter: the distribution sorts them.
    if (*scan) return load_step_latencies_scanned(db, std::move(turn_ids), out);
    return load_step_latencies_batched(db, turn_ids, out);
}

/// The admitted turns of `scope` within the filter's time bounds, newest first.
Result<std::vector<TurnFigures>> load_turn_figures(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                                   TextPool& names) {
    // The table's largest id bounds the rows; untouched capacity costs nothing.
    auto last = db.query_int("SELECT COALESCE(MAX(id), 0) FROM turns");
    if (!last) return std::unexpected(last.error());
    std::vector<TurnFigures> turns;
    turns.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*last, 0, 1 << 24)));
    const std::string select = std::string(kFigureColumns) + std::string(admitted_turn_join());
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached(select + " WHERE" + scope.condition(part) + time_conditions(filter));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope.bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) { return read_figures(row, turns.emplace_back(), names); });
        if (!read) return std::unexpected(read.error());
    }
    std::ranges::sort(turns, newer);
    return turns;
}

/// Turn id -> position in the overview's order: a table when the ids are close together, else a hash map.
class Positions {
public:
    explicit Positions(const std::vector<TurnFigures>& turns) {
        if (turns.empty()) return;
        auto [low, high] = std::ranges::minmax(turns, {}, &TurnFigures::id);
        const std::uint64_t span = static_cast<std::uint64_t>(high.id) - static_cast<std::uint64_t>(low.id) + 1;
        if (span <= 4 * turns.size() + 1024) {
            first_ = low.id;
            table_.assign(span, kNone);
            for (std::size_t i = 0; i < turns.size(); ++i) {
                table_[static_cast<std::uint64_t>(turns[i].id - first_)] = static_cast<std::uint32_t>(i);
            }
        } else {
            map_.reserve(turns.size());
            for (std::size_t i = 0; i < turns.size(); ++i) map_.emplace(turns[i].id, static_cast<std::uint32_t>(i));
        }
    }
    /// kNone for a turn the overview does not count.
    std::uint32_t of(std::int64_t id) const {
        if (!table_.empty()) {
            const auto at = static_cast<std::uint64_t>(id) - static_cast<std::uint64_t>(first_);
            return at < table_.size() ? table_[at] : kNone;
        }
        auto it = map_.find(id);
        return it == map_.end() ? kNone : it->second;
    }
    static constexpr std::uint32_t kNone = UINT32_MAX;

private:
    std::int64_t first_ = 0;
    std::vector<std::uint32_t> table_;
    std::unordered_map<std::int64_t, std::uint32_t> map_;
};

// Reads the statistics of `turns` from `Row::kSelect`: the whole table when most turns are wanted, else by
// lists of ids.
template <class Row>
Status load_stat_rows(Db& db, const std::vector<TurnFigures>& turns, const Positions& positions, bool scan,
                      TextPool& names, std::vector<Row>& out) {
    auto read = [&](Stmt& stmt) {
        return for_each_row(stmt, [&](Stmt& row) -> Status {
            const std::uint32_t position = positions.of(row.int64(0));
            if (position != Positions::kNone) out.push_back(read_stat_row<Row>(row, position, names));
            return {};
        });
    };
    if (scan) {
        // Reading the whole table: its largest row id bounds its rows, and untouched capacity costs nothing.
        auto last = db.query_int(("SELECT COALESCE(MAX(rowid), 0) FROM " + std::string(Row::kTable)).c_str());
        if (!last) return std::unexpected(last.error());
        out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*last, 64 * (turns.size() + 1))));
        auto stmt = db.cached(Row::kSelect);
        if (!stmt) return std::unexpected(stmt.error());
        return read(**stmt);
    }
    for (std::size_t start = 0; start < turns.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, turns.size() - start);
        auto stmt = db.cached(std::string(Row::kSelect) + " WHERE turn_id IN " + placeholders(n));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add(turns[i].id); !s) return s;
        }
        if (auto s = read(**stmt); !s) return s;
    }
    return {};
}

/// The rows one overview reads from the store; the view points into them.
struct OverviewRows {
    std::vector<TurnFigures> turns;
    std::vector<ToolRow> tools;
    std::vector<ModelRow> models;
    std::vector<std::int64_t> latencies;
    std::vector<SessionRow> sessions;
};

Result<OverviewRows> read_overview_rows(Db& db, const TurnFilter& filter, TextPool& names) {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return failure(scope);
    OverviewRows input;
    auto turns = load_turn_figures(db, filter, *scope, names);
    if (!turns) return std::unexpected(turns.error());
    input.turns = std::move(*turns);
    const Positions positions(input.turns);
    auto scan = worth_scanning(db, input.turns.size());
    if (!scan) return std::unexpected(scan.error());
    if (auto s = load_stat_rows(db, input.turns, positions, *scan, names, input.tools); !s) {
        return std::unexpected(s.error());
    }
    if (auto s = load_stat_rows(db, input.turns, positions, *scan, names, input.models); !s) {
        return std::unexpected(s.error());
    }

    // With a time window only the sessions that still have a turn in it count, so only those are read.
    std::unordered_set<std::int64_t> with_turns;
    if (filter.has_window()) {
        for (const TurnFigures& turn : input.turns) with_turns.insert(turn.session_rowid);
    }
    auto sessions = load_session_rows(db, *scope, filter.has_window() ? &with_turns : nullptr);
    if (!sessions) return std::unexpected(sessions.error());
    input.sessions = std::move(*sessions);

    std::vector<std::int64_t> split_turn_ids;
    std::int64_t split_steps = 0;
    for (const TurnFigures& turn : input.turns) {
        if (turn.split == Provenance::missing) continue;
        split_turn_ids.push_back(turn.id);
        split_steps = sat_add(split_steps, turn.step_count);
    }
    // A turn's steps are about its step starts: a capacity hint only.
    input.latencies.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(split_steps, 0, 1 << 26)));
    if (auto s = load_step_latencies(db, std::move(split_turn_ids), input.latencies); !s) {
        return std::unexpected(s.error());
    }
    return input;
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

void add_row(ToolStat& into, const ToolRow& row) {
    into.calls = sat_add(into.calls, row.calls);
    into.failures = sat_add(into.failures, row.failures);
    into.ms += row.ms;
}

void add_row(ModelStat& into, const ModelRow& row) {
    into.steps = sat_add(into.steps, row.steps);
    into.ms += row.ms;
    into.input_tokens += row.input_tokens;
    into.output_tokens += row.output_tokens;
    into.cost += row.cost;
}

// Orders rows by turn position in linear time and gives each position its rows.
template <class Row> void by_turn(std::vector<Row>& rows, std::size_t turns, std::vector<std::span<const Row>>& spans) {
    std::vector<std::uint32_t> starts(turns + 1, 0);
    for (const Row& row : rows) ++starts[row.turn + 1];
    for (std::size_t i = 1; i <= turns; ++i) starts[i] += starts[i - 1];
    std::vector<Row> ordered(rows.size());
    std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
    for (const Row& row : rows) ordered[next[row.turn]++] = row;
    rows = std::move(ordered);
    spans.clear();
    for (std::size_t i = 0; i < turns; ++i) spans.emplace_back(rows.data() + starts[i], starts[i + 1] - starts[i]);
}

// Per name, the rows added turn after turn: each sum adds its values in the overview's order. By name, as a
// std::map would hold them.
template <class Stat, class Row>
std::vector<Stat> totals(const std::vector<std::span<const Row>>& rows_of, const TextPool& names,
                         std::string Stat::*name) {
    std::vector<std::optional<Stat>> by_name(names.size());
    for (const auto& rows : rows_of) {
        for (const Row& row : rows) {
            auto& into = by_name[row.name];
            if (!into) {
                into.emplace();
                (*into).*name = names.text(row.name);
            }
            add_row(*into, row);
        }
    }
    std::vector<Stat> out;
    for (auto& stat : by_name) {
        if (stat) out.push_back(std::move(*stat));
    }
    std::ranges::sort(out, {}, name);
    return out;
}

/// The distribution of `values`, reordering them.
Distribution distribution_in_place(std::vector<std::int64_t>& v) {
    if (v.empty()) return {};
    const std::size_t n = v.size();
    // The upper median's index passes the p90 index for two values; a 90th percentile below the median would
    // be a plainly wrong figure, so p90 never takes an earlier value than p50.
    const std::size_t p50 = n / 2;
    const std::size_t p90 = std::max(p50, 9 * (n - 1) / 10);
    // The values a full sort would put at these indexes, found by partitioning instead of sorting.
    const auto middle = v.begin() + static_cast<std::ptrdiff_t>(p50);
    std::ranges::nth_element(v, middle);
    Distribution out{
        .count = static_cast<std::int64_t>(n), .min = *std::min_element(v.begin(), middle + 1), .p50 = *middle};
    // Everything from the median on is at least the median, so p90 is found among those alone.
    const auto upper = v.begin() + static_cast<std::ptrdiff_t>(p90);
    std::ranges::nth_element(middle, upper, v.end());
    out.p90 = *upper;
    out.max = *std::max_element(upper, v.end());
    return out;
}

} // namespace

void OverviewRefs::clear() {
    turns.clear();
    tools.clear();
    models.clear();
    latencies.clear();
    sessions.clear();
    scratch.clear();
}

OverviewResult fold_overview(OverviewRefs& view, const TextPool& names) {
    OverviewResult out;
    const auto& rows = view.sessions;
    using Key = std::pair<std::string_view, std::string_view>;
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    // Each source's warnings count once.
    auto source_of = [&](std::uint32_t i) { return Key(rows[i]->agent, rows[i]->source_path_hash); };
    std::ranges::sort(order, {}, source_of);
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (i == 0 || source_of(order[i]) != source_of(order[i - 1])) out.warnings += rows[order[i]]->warnings;
    }
    // All rows of one (agent, session_id) are one session: grouped by that key in key order, each group's rows in
    // fold order, as a map by that key would fold them (its cost sums then add in the same order).
    auto session_of = [&](std::uint32_t i) { return Key(rows[i]->agent, rows[i]->session_id); };
    std::iota(order.begin(), order.end(), 0u);
    std::ranges::stable_sort(order, {}, session_of);
    for (std::size_t i = 0; i < order.size();) {
        LogicalSession session;
        const Key key = session_of(order[i]);
        for (; i < order.size() && session_of(order[i]) == key; ++i) fold_row(session, *rows[order[i]]);
        ++out.sessions;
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

    // Per unit, in turn order; "unknown" stands for a cost without one.
    std::vector<std::optional<double>> cost_by_unit(names.size());
    std::vector<std::int64_t>& values = view.scratch;
    values.clear();
    for (const TurnFigures* row : view.turns) {
        const TurnFigures& turn = *row;
        const std::int64_t duration = sat_sub(turn.ended_ms, turn.started_ms);
        values.push_back(duration);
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
        if (turn.has_marker) ++out.turns_with_end_marker;
        out.tokens += Usage{.input_tokens = turn.input_tokens,
                            .output_tokens = turn.output_tokens,
                            .cached_tokens = turn.cached_tokens,
                            .reasoning_tokens = turn.reasoning_tokens};
        if (turn.cost) {
            auto& sum = cost_by_unit[turn.cost_unit];
            sum = sum.value_or(0) + *turn.cost;
        }
        if (turn.end_reason != kNoName) ++out.end_reasons[names.text(turn.end_reason)];
    }
    for (std::size_t unit = 0; unit < cost_by_unit.size(); ++unit) {
        if (cost_by_unit[unit]) {
            out.cost_by_unit.emplace(names.text(static_cast<std::uint32_t>(unit)), *cost_by_unit[unit]);
        }
    }
    out.by_tool = totals(view.tools, names, &ToolStat::tool);
    out.by_model = totals(view.models, names, &ModelStat::model);
    out.turns = static_cast<std::int64_t>(view.turns.size());
    out.turn_duration_ms = distribution_in_place(values);
    values.clear();
    for (auto latencies : view.latencies) values.insert(values.end(), latencies.begin(), latencies.end());
    out.step_latency_ms = distribution_in_place(values);
    out.idle_ms = std::max<std::int64_t>(0, sat_sub(out.calendar_ms, out.active_ms));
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

Distribution distribution_of(std::span<const std::int64_t> values) {
    std::vector<std::int64_t> copy(values.begin(), values.end());
    return distribution_in_place(copy);
}

Status visit_store_turns(Db& db, const TurnFilter& filter, const TurnVisitor& use) {
    TextPool names;
    auto rows = read_overview_rows(db, filter, names);
    if (!rows) return std::unexpected(rows.error());
    std::vector<const TurnFigures*> turns;
    turns.reserve(rows->turns.size());
    for (const TurnFigures& turn : rows->turns) turns.push_back(&turn);
    std::vector<std::span<const ToolRow>> tools;
    std::vector<std::span<const ModelRow>> models;
    by_turn(rows->tools, rows->turns.size(), tools);
    by_turn(rows->models, rows->turns.size(), models);
    return use(TurnsView{turns, tools, models}, names);
}

Result<OverviewResult> compute_overview(Db& db, const TurnFilter& filter) {
    TextPool names;
    auto rows = read_overview_rows(db, filter, names);
    if (!rows) return std::unexpected(rows.error());
    OverviewRefs view;
    for (const TurnFigures& turn : rows->turns) view.turns.push_back(&turn);
    by_turn(rows->tools, rows->turns.size(), view.tools);
    by_turn(rows->models, rows->turns.size(), view.models);
    view.latencies.emplace_back(rows->latencies);
    for (const SessionRow& session : rows->sessions) view.sessions.push_back(&session);
    sort_sessions(view.sessions);
    return fold_overview(view, names);
}

} // namespace runtally
