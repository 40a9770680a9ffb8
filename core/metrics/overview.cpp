#include "metrics/overview.hpp"

#include "metrics/turn_rows.hpp"
#include "metrics/turn_stats.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <compare>
#include <set>
#include <tuple>
#include <unordered_map>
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

constexpr std::string_view kSessionSelect =
    "SELECT s.id, s.agent, s.session_id, s.kind, s.parent_session_id, s.started_ms, s.ended_ms, s.workspace_hash, "
    "s.app_version, src.mtime_ms, src.first_event_ms, src.last_event_ms, src.warnings_json, s.cost, s.cost_unit, "
    "s.context_json, s.title, s.source_path_hash FROM sessions s JOIN sources src ON src.agent = s.agent AND "
    "src.path_hash = s.source_path_hash WHERE";

// The sessions `ids` of `scope`. A scope by agent and kind is read in one statement and the ids picked from it;
// otherwise by lists of ids.
Result<std::vector<SessionRow>> load_session_rows(Db& db, const SessionScope& scope,
                                                  const std::vector<std::int64_t>& ids,
                                                  const std::vector<SessionKind>& kinds) {
    std::vector<SessionRow> rows;
    const std::unordered_set<std::int64_t> wanted(ids.begin(), ids.end());
    // Most sources carry one of a few warning texts: each is parsed once.
    std::unordered_map<std::string, Result<Warnings>> warnings_of;
    auto read_row = [&](Stmt& stmt_row) -> Status {
        if (!wanted.contains(stmt_row.int64(0))) return {};
        SessionRow row;
        row.id = stmt_row.int64(0);
        row.agent = stmt_row.text(1);
        row.session_id = stmt_row.text(2);
        row.started_ms = stmt_row.opt_int64(5);
        row.ended_ms = stmt_row.opt_int64(6);
        row.mtime_ms = stmt_row.int64(9);
        row.first_event_ms = stmt_row.opt_int64(10);
        row.last_event_ms = stmt_row.opt_int64(11);
        auto text = stmt_row.text(12);
        auto known = warnings_of.find(text);
        if (known == warnings_of.end()) known = warnings_of.emplace(text, warnings_from_json(text)).first;
        if (!known->second) return std::unexpected(known->second.error());
        row.warnings = *known->second;
        row.cost = stmt_row.opt_real(13);
        row.cost_unit = stmt_row.opt_text(14);
        if (!stmt_row.is_null(15)) {
            auto context = read_context(stmt_row.text_view(15));
            if (!context) return std::unexpected(context.error());
            row.context = *context;
        }
        row.source_path_hash = stmt_row.text(17);
        rows.push_back(std::move(row));
        return {};
    };
    if (!scope.by_ids()) {
        auto stmt = db.cached(std::string(kSessionSelect) + scope.condition(0));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope.bind(binder, 0); !s) return std::unexpected(s.error());
        if (auto s = for_each_row(**stmt, read_row); !s) return std::unexpected(s.error());
    }
    for (std::size_t start = 0; scope.by_ids() && start < ids.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids.size() - start);
        auto stmt = db.cached(std::string(kSessionSelect) + " s.id IN " + placeholders(n) + " AND s.kind IN " +
                              placeholders(kinds.size()));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_ids(binder, std::span(ids).subspan(start, n)); !s) return std::unexpected(s.error());
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
        if (auto s = for_each_row(**stmt, read_row); !s) return std::unexpected(s.error());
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

/// Texts that repeat over many rows (tool and model names, units, end reasons), each kept once and numbered.
class Names {
public:
    std::uint32_t number(std::string_view text) {
        if (auto it = numbers_.find(text); it != numbers_.end()) return it->second;
        const auto number = static_cast<std::uint32_t>(texts_.size());
        numbers_.emplace(texts_.emplace_back(text), number);
        return number;
    }
    const std::string& text(std::uint32_t number) const { return texts_[number]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::deque<std::string> texts_; ///< stable addresses: the map's keys view them
    std::unordered_map<std::string_view, std::uint32_t> numbers_;
};

inline constexpr std::uint32_t kNoName = UINT32_MAX;

/// What the overview needs of one admitted turn, without texts of its own.
struct TurnFigures {
    std::int64_t id = 0;
    std::int64_t session_rowid = 0;
    std::int64_t started_ms = 0;
    std::int64_t ended_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t step_count = 0;
    std::int64_t steps_with_usage = 0;
    std::int64_t tool_call_count = 0;
    std::int64_t tool_fail_count = 0;
    std::int64_t model_error_count = 0;
    std::optional<double> input_tokens;
    std::optional<double> output_tokens;
    std::optional<double> cached_tokens;
    std::optional<double> reasoning_tokens;
    std::optional<double> cost;
    std::uint32_t cost_unit = kNoName; ///< "unknown" when the cost has no unit
    std::uint32_t end_reason = kNoName;
    bool has_marker = false;
    Provenance duration_source = Provenance::inferred;
    Provenance split = Provenance::missing;
};

constexpr std::string_view kFigureColumns =
    "SELECT t.id, t.session_rowid, t.started_ms, t.ended_ms, t.marker_ms IS NOT NULL, t.end_reason, t.model_ms, "
    "t.tool_ms, t.interaction_ms, t.other_ms, t.step_count, t.steps_with_usage, t.tool_call_count, "
    "t.tool_fail_count, t.model_error_count, t.input_tokens, t.output_tokens, t.cached_tokens, "
    "t.reasoning_tokens, t.cost, t.cost_unit, t.duration_source, t.split ";

Status read_figures(const Stmt& stmt, TurnFigures& turn, Names& names) {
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

/// The admitted turns of `scope` within the filter's time bounds, newest start first, then larger id first.
Result<std::vector<TurnFigures>> load_turn_figures(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                                   Names& names) {
    const std::string select = std::string(kFigureColumns) + std::string(admitted_turn_join());
    // The table's largest id bounds the rows; untouched capacity costs nothing.
    auto last = db.query_int("SELECT COALESCE(MAX(id), 0) FROM turns");
    if (!last) return std::unexpected(last.error());
    std::vector<TurnFigures> turns;
    turns.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(*last, 0, 1 << 24)));
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached(select + " WHERE" + scope.condition(part) + time_conditions(filter));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope.bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) { return read_figures(row, turns.emplace_back(), names); });
        if (!read) return std::unexpected(read.error());
    }
    std::ranges::sort(turns, [](const TurnFigures& a, const TurnFigures& b) {
        if (a.started_ms != b.started_ms) return a.started_ms > b.started_ms;
        return a.id > b.id;
    });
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

struct ToolRow {
    std::uint32_t turn = 0; ///< position of the turn
    std::uint32_t name = 0;
    std::int64_t calls = 0;
    std::int64_t failures = 0;
    double ms = 0;

    static constexpr std::string_view kTable = "tool_stats";
    static constexpr std::string_view kSelect = "SELECT turn_id, tool, calls, failures, ms FROM tool_stats";
    void read(const Stmt& row) {
        calls = row.int64(2);
        failures = row.int64(3);
        ms = row.real(4);
    }
    void add_to(ToolStat& into) const {
        into.calls = sat_add(into.calls, calls);
        into.failures = sat_add(into.failures, failures);
        into.ms += ms;
    }
};

struct ModelRow {
    std::uint32_t turn = 0;
    std::uint32_t name = 0;
    std::int64_t steps = 0;
    double ms = 0;
    double input_tokens = 0;
    double output_tokens = 0;
    double cost = 0;

    static constexpr std::string_view kTable = "model_stats";
    static constexpr std::string_view kSelect =
        "SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost FROM model_stats";
    void read(const Stmt& row) {
        steps = row.int64(2);
        ms = row.real(3);
        input_tokens = row.real(4);
        output_tokens = row.real(5);
        cost = row.real(6);
    }
    void add_to(ModelStat& into) const {
        into.steps = sat_add(into.steps, steps);
        into.ms += ms;
        into.input_tokens += input_tokens;
        into.output_tokens += output_tokens;
        into.cost += cost;
    }
};

/// The statistics rows of the counted turns, as read.
template <class Row> struct StatRows {
    std::vector<Row> rows;

    Status read(Stmt& stmt, const Positions& positions, Names& names) {
        return for_each_row(stmt, [&](Stmt& row) -> Status {
            const std::uint32_t turn = positions.of(row.int64(0));
            if (turn == Positions::kNone) return {};
            Row& into = rows.emplace_back();
            into.turn = turn;
            into.name = names.number(row.text_view(1));
            into.read(row);
            return {};
        });
    }

    /// Per name, the rows added in turn order: a turn has one row per name, so each sum adds its values in the
    /// same order as adding turn after turn. By name, as a std::map would hold them.
    template <class Stat>
    std::vector<Stat> totals(std::size_t turns, const Names& names, std::string Stat::*name) const {
        // Row indexes ordered by turn position, in linear time.
        std::vector<std::uint32_t> starts(turns + 1, 0);
        for (const Row& row : rows) ++starts[row.turn + 1];
        for (std::size_t i = 1; i <= turns; ++i) starts[i] += starts[i - 1];
        std::vector<std::uint32_t> order(rows.size());
        for (std::uint32_t i = 0; i < rows.size(); ++i) order[starts[rows[i].turn]++] = i;

        std::vector<std::optional<Stat>> by_name(names.size());
        for (std::uint32_t i : order) {
            const Row& row = rows[i];
            auto& into = by_name[row.name];
            if (!into) {
                into.emplace();
                (*into).*name = names.text(row.name);
            }
            row.add_to(*into);
        }
        std::vector<Stat> out;
        for (auto& stat : by_name) {
            if (stat) out.push_back(std::move(*stat));
        }
        std::ranges::sort(out, {}, name);
        return out;
    }
};

// Reads the statistics of `turns` from `Row::kSelect`: the whole table when most turns are wanted, else by
// lists of ids.
template <class Row>
Result<StatRows<Row>> load_stat_rows(Db& db, const std::vector<TurnFigures>& turns, const Positions& positions,
                                     bool scan, Names& names) {
    StatRows<Row> out;
    if (scan) {
        // Reading the whole table: its largest row id bounds its rows, and untouched capacity costs nothing.
        auto last = db.query_int(("SELECT COALESCE(MAX(rowid), 0) FROM " + std::string(Row::kTable)).c_str());
        if (!last) return std::unexpected(last.error());
        out.rows.reserve(static_cast<std::size_t>(std::min<std::int64_t>(*last, 64 * (turns.size() + 1))));
        auto stmt = db.cached(Row::kSelect);
        if (!stmt) return std::unexpected(stmt.error());
        if (auto s = out.read(**stmt, positions, names); !s) return std::unexpected(s.error());
        return out;
    }
    for (std::size_t start = 0; start < turns.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, turns.size() - start);
        auto stmt = db.cached(std::string(Row::kSelect) + " WHERE turn_id IN " + placeholders(n));
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add(turns[i].id); !s) return std::unexpected(s.error());
        }
        if (auto s = out.read(**stmt, positions, names); !s) return std::unexpected(s.error());
    }
    return out;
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
    std::vector<std::int64_t> v(values.begin(), values.end());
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

Result<OverviewResult> compute_overview(Db& db, const TurnFilter& filter) {
    auto ids = select_sessions(db, filter);
    if (!ids) return std::unexpected(ids.error());
    // The sessions are known already; only a filter without `recent` is read faster by agent and kind.
    auto scope =
        filter.recent ? Result<SessionScope>(SessionScope::of_ids(*ids, filter)) : SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    Names names;
    auto turns = load_turn_figures(db, filter, *scope, names);
    if (!turns) return std::unexpected(turns.error());
    const Positions positions(*turns);
    auto scan = worth_scanning(db, turns->size());
    if (!scan) return std::unexpected(scan.error());
    auto tool_rows = load_stat_rows<ToolRow>(db, *turns, positions, *scan, names);
    if (!tool_rows) return std::unexpected(tool_rows.error());
    auto model_rows = load_stat_rows<ModelRow>(db, *turns, positions, *scan, names);
    if (!model_rows) return std::unexpected(model_rows.error());

    // With a time window only the sessions that still have a turn in it count, so only those are read.
    if (filter.since_ms || filter.until_ms) {
        std::unordered_set<std::int64_t> with_turns;
        for (const TurnFigures& turn : *turns) with_turns.insert(turn.session_rowid);
        std::erase_if(*ids, [&](std::int64_t id) { return !with_turns.contains(id); });
    }
    auto session_rows = load_session_rows(db, *scope, *ids, filter.effective_kinds());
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
    std::int64_t split_steps = 0;
    for (const TurnFigures& turn : *turns) {
        if (turn.split == Provenance::missing) continue;
        split_turn_ids.push_back(turn.id);
        split_steps = sat_add(split_steps, turn.step_count);
    }
    // A turn's steps are about its step starts: a capacity hint only.
    std::vector<std::int64_t> latencies;
    latencies.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(split_steps, 0, 1 << 26)));
    if (auto s = load_step_latencies(db, std::move(split_turn_ids), latencies); !s) return std::unexpected(s.error());

    std::vector<std::int64_t> durations;
    durations.reserve(turns->size());
    // Per unit, in turn order; "unknown" stands for a cost without one.
    std::vector<std::optional<double>> cost_by_unit(names.size());
    for (const TurnFigures& turn : *turns) {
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
        if (cost_by_unit[unit])
            out.cost_by_unit.emplace(names.text(static_cast<std::uint32_t>(unit)), *cost_by_unit[unit]);
    }
    out.by_tool = tool_rows->totals(turns->size(), names, &ToolStat::tool);
    out.by_model = model_rows->totals(turns->size(), names, &ModelStat::model);
    out.turns = static_cast<std::int64_t>(turns->size());
    out.turn_duration_ms = distribution_of(durations);
    out.step_latency_ms = distribution_of(latencies);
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

} // namespace runtally
