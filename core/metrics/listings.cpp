#include "metrics/listings.hpp"

#include "model/sums.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <compare>
#include <deque>
#include <numeric>
#include <unordered_map>

namespace runtally {
namespace {

constexpr std::string_view kColumns =
    "t.id, t.session_rowid, s.session_id, s.kind, s.title AS session_title, s.group_name AS session_group, "
    "b.label AS benchmark_label, s.agent, s.workspace_hash, src.mtime_ms, t.ordinal, t.started_ms, "
    "t.ended_ms, "
    "t.marker_ms, t.end_reason, t.model_ms, t.tool_ms, t.interaction_ms, t.other_ms, t.step_count, "
    "t.steps_with_usage, t.tool_call_count, t.tool_fail_count, t.model_error_count, t.input_tokens, "
    "t.output_tokens, t.cached_tokens, t.reasoning_tokens, t.cost, t.cost_unit, t.context_json, "
    "t.reported_ms, "
    "t.duration_source, t.split";

constexpr std::string_view kJoin =
    "FROM turns t JOIN sessions s ON s.id = t.session_rowid JOIN sources src ON src.agent = s.agent AND "
    "src.path_hash = s.source_path_hash LEFT JOIN benchmarks b ON b.agent = s.agent AND b.session_id = "
    "s.session_id AND b.ordinal = t.ordinal AND b.started_ms = t.started_ms";

Error conversion_error(std::string_view column, std::string_view text) {
    return Error::database("invalid value \"" + std::string(text) + "\" in column " + std::string(column));
}

Result<Agent> agent_from_column(std::string_view text) {
    // Stored agent texts are compared without regard to ASCII case.
    if (auto exact = from_text<Agent>(text)) return *exact;
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
    auto agent = from_text<Agent>(lower);
    if (!agent) return std::unexpected(conversion_error("agent", text));
    return *agent;
}

template <class E> Result<E> exact_from_column(std::string_view column, std::string_view text) {
    auto value = from_text<E>(text);
    if (!value) return std::unexpected(conversion_error(column, text));
    return *value;
}

// True when `token` is a JSON number.
bool is_json_number(std::string_view token) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
        return i > from;
    };
    if (i < token.size() && token[i] == '-') ++i;
    if (i < token.size() && token[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < token.size() && token[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == token.size();
}

// The writer stores contexts in one exact shape: six keys in order, each a number or null. That shape is read
// here directly (a listing meets one per turn); anything else goes to the general reader, which decides.
std::optional<ContextUsage> read_canonical_context(std::string_view text) {
    static constexpr std::array<std::string_view, 6> kKeys = {"total_tokens",        "system_prompt_tokens",
                                                              "conversation_tokens", "tools_tokens",
                                                              "mcp_tokens",          "skills_tokens"};
    static constexpr std::array<std::optional<double> ContextUsage::*, 6> kFields = {
        &ContextUsage::total_tokens, &ContextUsage::system_prompt_tokens, &ContextUsage::conversation_tokens,
        &ContextUsage::tools_tokens, &ContextUsage::mcp_tokens,           &ContextUsage::skills_tokens};
    ContextUsage context;
    std::size_t at = 0;
    auto take = [&](std::string_view piece) {
        if (text.substr(at, piece.size()) != piece) return false;
        at += piece.size();
        return true;
    };
    if (!take("{")) return std::nullopt;
    for (std::size_t k = 0; k < kKeys.size(); ++k) {
        if (k > 0 && !take(",")) return std::nullopt;
        if (!take("\"") || !take(kKeys[k]) || !take("\":")) return std::nullopt;
        if (take("null")) continue;
        const std::size_t end = text.find_first_of(",}", at);
        if (end == std::string_view::npos) return std::nullopt;
        const std::string_view token = text.substr(at, end - at);
        if (!is_json_number(token)) return std::nullopt;
        double value = 0;
        const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec != std::errc{} || ptr != token.data() + token.size()) return std::nullopt;
        // An integer token is read as an integer first, so "-0" is plain zero.
        if (token.find_first_of(".eE") == std::string_view::npos) value += 0.0;
        context.*kFields[k] = value;
        at = end;
    }
    if (!take("}") || at != text.size()) return std::nullopt;
    return context;
}

Result<ContextUsage> read_context(std::string_view text) {
    if (auto context = read_canonical_context(text)) return *context;
    return context_from_json(text);
}

// Larger ms first (a total order on doubles), then the larger count; a full tie goes to the later entry.
bool ranks_at_least(double ms, std::int64_t count, double best_ms, std::int64_t best_count) {
    const auto by_ms = std::strong_order(ms, best_ms);
    if (by_ms != 0) return by_ms > 0;
    return count >= best_count;
}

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

template <class Rows> Status read_rows(Stmt& stmt, Rows& rows) {
    return for_each_row(stmt, [&](Stmt& row) -> Status { return read_turn_row(row, rows.emplace_back()); });
}

// Rows are large: they stay where they were read and are ordered through an index. Row ids are unique, so
// the order is total.
std::vector<std::uint32_t> newest_first(const std::deque<TurnRow>& rows) {
    std::vector<std::uint32_t> order(rows.size());
    std::iota(order.begin(), order.end(), 0u);
    std::ranges::sort(order, [&](std::uint32_t a, std::uint32_t b) {
        const auto& x = rows[a];
        const auto& y = rows[b];
        if (x.turn.started_ms != y.turn.started_ms) return x.turn.started_ms > y.turn.started_ms;
        return x.id > y.id;
    });
    return order;
}

} // namespace

std::string_view turn_row_columns() { return kColumns; }
std::string_view turn_row_join() { return kJoin; }

std::string turn_row_select() {
    std::string sql = "SELECT ";
    sql.append(kColumns).append(" ").append(kJoin);
    return sql;
}

Status read_turn_row(const Stmt& stmt, TurnRow& row) {
    row.id = stmt.int64(0);
    row.session_rowid = stmt.int64(1);
    row.session_id = stmt.text(2);
    auto kind = exact_from_column<SessionKind>("kind", stmt.text_view(3));
    if (!kind) return std::unexpected(kind.error());
    row.session_kind = *kind;
    row.session_title = stmt.opt_text(4);
    row.session_group = stmt.opt_text(5);
    row.benchmark_label = stmt.opt_text(6);
    auto agent = agent_from_column(stmt.text_view(7));
    if (!agent) return std::unexpected(agent.error());
    row.agent = *agent;
    row.workspace_hash = stmt.opt_text(8);
    row.source_mtime_ms = stmt.int64(9);
    TurnRecord& turn = row.turn;
    turn.ordinal = stmt.int64(10);
    turn.started_ms = stmt.int64(11);
    turn.ended_ms = stmt.int64(12);
    turn.marker_ms = stmt.opt_int64(13);
    turn.end_reason = stmt.opt_text(14);
    turn.model_ms = stmt.int64(15);
    turn.tool_ms = stmt.int64(16);
    turn.interaction_ms = stmt.int64(17);
    turn.other_ms = stmt.int64(18);
    turn.step_count = stmt.int64(19);
    turn.steps_with_usage = stmt.int64(20);
    turn.tool_call_count = stmt.int64(21);
    turn.tool_fail_count = stmt.int64(22);
    turn.model_error_count = stmt.int64(23);
    turn.usage.input_tokens = stmt.opt_real(24);
    turn.usage.output_tokens = stmt.opt_real(25);
    turn.usage.cached_tokens = stmt.opt_real(26);
    turn.usage.reasoning_tokens = stmt.opt_real(27);
    turn.usage.cost = stmt.opt_real(28);
    turn.usage.cost_unit = stmt.opt_text(29);
    if (!stmt.is_null(30)) {
        auto context = read_context(stmt.text_view(30));
        if (!context) return std::unexpected(context.error());
        turn.context = *context;
    }
    turn.reported_ms = stmt.opt_int64(31);
    auto duration_source = exact_from_column<Provenance>("duration_source", stmt.text_view(32));
    if (!duration_source) return std::unexpected(duration_source.error());
    turn.duration_source = *duration_source;
    auto split = exact_from_column<Provenance>("split", stmt.text_view(33));
    if (!split) return std::unexpected(split.error());
    turn.split = *split;
    return {};
}

Status attach_turn_stats(Db& db, std::vector<TurnRow>& rows) {
    std::vector<TurnRow*> pointers;
    pointers.reserve(rows.size());
    for (auto& row : rows) pointers.push_back(&row);
    return attach_turn_stats_to(db, pointers);
}

namespace {

// Reads the statistics rows of a statement into the turns `find` knows.
template <class Find> Status read_stats(Stmt& tools, Stmt& models, Find&& find) {
    auto read_tools = for_each_row(tools, [&](Stmt& row) -> Status {
        if (TurnRow* into = find(row.int64(0))) {
            into->turn.tool_stats.push_back({row.text(1), row.int64(2), row.int64(3), row.real(4)});
        }
        return {};
    });
    if (!read_tools) return read_tools;
    return for_each_row(models, [&](Stmt& row) -> Status {
        if (TurnRow* into = find(row.int64(0))) {
            into->turn.model_stats.push_back(
                {row.text(1), row.int64(2), row.real(3), row.real(4), row.real(5), row.real(6)});
        }
        return {};
    });
}

Status attach_batched(Db& db, std::span<TurnRow* const> rows) {
    // Looked up per batch: 300 ids sorted, searched by halving.
    std::vector<std::pair<std::int64_t, TurnRow*>> batch;
    auto find = [&](std::int64_t id) -> TurnRow* {
        auto it = std::ranges::lower_bound(batch, id, {}, &std::pair<std::int64_t, TurnRow*>::first);
        return it != batch.end() && it->first == id ? it->second : nullptr;
    };
    for (std::size_t start = 0; start < rows.size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, rows.size() - start);
        batch.clear();
        for (std::size_t i = start; i < start + n; ++i) batch.emplace_back(rows[i]->id, rows[i]);
        std::ranges::sort(batch);
        const std::string list = placeholders(n);
        auto tools =
            db.cached("SELECT turn_id, tool, calls, failures, ms FROM tool_stats WHERE turn_id IN " + list);
        if (!tools) return std::unexpected(tools.error());
        auto models = db.cached("SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost "
                                "FROM model_stats WHERE turn_id IN " +
                                list);
        if (!models) return std::unexpected(models.error());
        ParamBinder tool_binder(**tools);
        ParamBinder model_binder(**models);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = tool_binder.add(rows[i]->id); !s) return s;
            if (auto s = model_binder.add(rows[i]->id); !s) return s;
        }
        if (auto s = read_stats(**tools, **models, find); !s) return s;
    }
    return {};
}

// One pass over both tables: the same rows as the batched look-ups, cheaper once most turns are wanted.
Status attach_scanned(Db& db, std::span<TurnRow* const> rows) {
    std::unordered_map<std::int64_t, TurnRow*> by_id;
    by_id.reserve(rows.size());
    for (TurnRow* row : rows) by_id.emplace(row->id, row);
    auto find = [&](std::int64_t id) -> TurnRow* {
        auto it = by_id.find(id);
        return it == by_id.end() ? nullptr : it->second;
    };
    auto tools = db.cached("SELECT turn_id, tool, calls, failures, ms FROM tool_stats");
    if (!tools) return std::unexpected(tools.error());
    auto models =
        db.cached("SELECT turn_id, model, steps, ms, input_tokens, output_tokens, cost FROM model_stats");
    if (!models) return std::unexpected(models.error());
    return read_stats(**tools, **models, find);
}

// Below this many turns the batched look-ups always win and the store is not even counted.
constexpr std::size_t kScanAbove = 3000;

} // namespace

Result<bool> worth_scanning(Db& db, std::size_t wanted) {
    if (wanted <= kScanAbove) return false;
    auto total = db.query_int("SELECT COUNT(*) FROM turns");
    if (!total) return std::unexpected(total.error());
    return static_cast<std::int64_t>(wanted) * 4 >= *total;
}

Status attach_turn_stats_to(Db& db, std::span<TurnRow* const> rows) {
    auto scan = worth_scanning(db, rows.size());
    if (!scan) return std::unexpected(scan.error());
    if (auto s = *scan ? attach_scanned(db, rows) : attach_batched(db, rows); !s) return s;
    for (TurnRow* row : rows) {
        std::ranges::sort(row->turn.tool_stats, {}, &ToolStat::tool);
        std::ranges::sort(row->turn.model_stats, {}, &ModelStat::model);
    }
    return {};
}

Result<TurnRows> load_turn_rows(Db& db, const TurnFilter& filter) {
    auto ids = select_sessions(db, filter);
    if (!ids) return std::unexpected(ids.error());
    const auto kinds = filter.effective_kinds();
    // The time bounds go into the statement: the same rows as filtering afterwards, without reading the rest.
    // The statement has no ORDER BY: the rows of all batches are put in one total order below anyway, and a
    // sort per batch only cost time.
    std::string time_conditions;
    if (filter.since_ms) time_conditions += " AND t.started_ms >= ?";
    if (filter.until_ms) time_conditions += " AND t.started_ms < ?";
    TurnRows out;
    for (std::size_t start = 0; start < ids->size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids->size() - start);
        auto stmt = db.cached(turn_row_select() + " WHERE t.session_rowid IN " + placeholders(n) +
                              " AND s.kind IN " + placeholders(kinds.size()) + time_conditions);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add((*ids)[i]); !s) return std::unexpected(s.error());
        }
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
        if (filter.since_ms) {
            if (auto s = binder.add(*filter.since_ms); !s) return std::unexpected(s.error());
        }
        if (filter.until_ms) {
            if (auto s = binder.add(*filter.until_ms); !s) return std::unexpected(s.error());
        }
        if (auto s = read_rows(**stmt, out.rows); !s) return std::unexpected(s.error());
    }
    out.order = newest_first(out.rows);
    return out;
}

Result<std::vector<TurnRow>> load_turns(Db& db, const TurnFilter& filter) {
    auto loaded = load_turn_rows(db, filter);
    if (!loaded) return std::unexpected(loaded.error());
    std::vector<TurnRow> rows;
    rows.reserve(loaded->order.size());
    for (std::uint32_t i : loaded->order) rows.push_back(std::move(loaded->rows[i]));
    if (auto s = attach_turn_stats(db, rows); !s) return std::unexpected(s.error());
    return rows;
}

bool is_empty_turn(const TurnRecord& turn) {
    return turn.ended_ms == turn.started_ms && turn.step_count == 0 && turn.tool_call_count == 0;
}

TaskSummary summarize_task(std::span<const TurnRow> rows) {
    TaskSummary task;
    const TurnRow& first = rows.front();
    task.session_rowid = first.session_rowid;
    task.session_id = first.session_id;
    task.session_kind = first.session_kind;
    task.title = first.session_title;
    task.group_name = first.session_group;
    task.started_ms = first.turn.started_ms;
    task.last_active_ms = std::max(first.turn.started_ms, first.turn.ended_ms);
    std::optional<std::int64_t> context_at;
    for (const auto& row : rows) {
        const TurnRecord& turn = row.turn;
        const std::int64_t active_until = std::max(turn.started_ms, turn.ended_ms);
        if (row.benchmark_label) task.benchmark_label = row.benchmark_label;
        task.started_ms = std::min(task.started_ms, turn.started_ms);
        task.last_active_ms = std::max(task.last_active_ms, active_until);
        ++task.turn_count;
        task.active_ms = sat_add(task.active_ms, sat_sub(turn.ended_ms, turn.started_ms));
        task.model_ms = sat_add(task.model_ms, turn.model_ms);
        task.tool_ms = sat_add(task.tool_ms, turn.tool_ms);
        task.interaction_ms = sat_add(task.interaction_ms, turn.interaction_ms);
        task.other_ms = sat_add(task.other_ms, turn.other_ms);
        task.step_count = sat_add(task.step_count, turn.step_count);
        task.tool_call_count = sat_add(task.tool_call_count, turn.tool_call_count);
        task.tool_fail_count = sat_add(task.tool_fail_count, turn.tool_fail_count);
        task.model_error_count = sat_add(task.model_error_count, turn.model_error_count);
        task.usage += turn.usage;
        if (turn.context && (!context_at || active_until >= *context_at)) {
            task.context = turn.context;
            context_at = active_until;
        }
        for (const auto& stat : turn.tool_stats) {
            auto& into = task.tool_stats[stat.tool];
            into.tool = stat.tool;
            into.calls = sat_add(into.calls, stat.calls);
            into.failures = sat_add(into.failures, stat.failures);
            into.ms += stat.ms;
        }
        for (const auto& stat : turn.model_stats) {
            auto& into = task.model_stats[stat.model];
            into.model = stat.model;
            into.steps = sat_add(into.steps, stat.steps);
            into.ms += stat.ms;
            into.input_tokens += stat.input_tokens;
            into.output_tokens += stat.output_tokens;
            into.cost += stat.cost;
        }
    }
    const ModelStat* dominant = nullptr;
    for (const auto& [name, stat] : task.model_stats) {
        if (!dominant || ranks_at_least(stat.ms, stat.steps, dominant->ms, dominant->steps)) dominant = &stat;
    }
    if (dominant) task.dominant_model = dominant->model;
    const ToolStat* top = nullptr;
    for (const auto& [name, stat] : task.tool_stats) {
        if (!top || ranks_at_least(stat.ms, stat.calls, top->ms, top->calls)) top = &stat;
    }
    if (top) {
        task.top_tool = top->tool;
        task.top_tool_ms = top->ms;
    }
    return task;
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

Result<Json> list_tasks(Db& db, const TurnFilter& filter, std::int64_t limit) {
    auto loaded = load_turn_rows(db, filter);
    if (!loaded) return std::unexpected(loaded.error());
    auto& rows = loaded->rows;
    // Groups in order of first appearance; each group is summarised oldest turn first, the order `task`
    // uses, so the list and the detail agree on label, unit and context.
    std::unordered_map<std::int64_t, std::size_t> group_of;
    std::vector<std::vector<std::uint32_t>> groups;
    for (std::uint32_t i : loaded->order) {
        if (is_empty_turn(rows[i].turn)) continue;
        auto [it, added] = group_of.try_emplace(rows[i].session_rowid, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    // The order of tasks does not depend on statistics, so only the tasks shown get theirs read.
    struct Ranked {
        std::int64_t last_active_ms;
        std::int64_t session_rowid;
        std::size_t group;
    };
    std::vector<Ranked> ranked;
    ranked.reserve(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        std::ranges::reverse(groups[g]);
        std::int64_t last_active = INT64_MIN;
        for (std::uint32_t i : groups[g])
            last_active = std::max({last_active, rows[i].turn.started_ms, rows[i].turn.ended_ms});
        ranked.push_back({last_active, rows[groups[g].front()].session_rowid, g});
    }
    std::ranges::sort(ranked, [](const Ranked& a, const Ranked& b) {
        if (a.last_active_ms != b.last_active_ms) return a.last_active_ms > b.last_active_ms;
        return a.session_rowid > b.session_rowid;
    });
    const auto keep = static_cast<std::size_t>(std::clamp<std::int64_t>(limit, 0, std::ssize(ranked)));
    std::vector<TurnRow> shown;
    std::vector<std::size_t> ends;
    for (std::size_t k = 0; k < keep; ++k) {
        for (std::uint32_t i : groups[ranked[k].group]) shown.push_back(std::move(rows[i]));
        ends.push_back(shown.size());
    }
    if (auto s = attach_turn_stats(db, shown); !s) return std::unexpected(s.error());
    Json out = Json::array();
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        out.push_back(task_json(summarize_task(std::span(shown).subspan(begin, end - begin))));
        begin = end;
    }
    return out;
}

Result<Json> load_task(Db& db, std::int64_t session_rowid) {
    auto stmt = db.cached(turn_row_select() + " WHERE t.session_rowid = ?1 ORDER BY t.ordinal ASC, t.id ASC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = (*stmt)->bind(session_rowid); !s) return std::unexpected(s.error());
    std::vector<TurnRow> rows;
    if (auto s = read_rows(**stmt, rows); !s) return std::unexpected(s.error());
    std::erase_if(rows, [](const TurnRow& row) { return is_empty_turn(row.turn); });
    if (rows.empty()) return Json(nullptr);
    if (auto s = attach_turn_stats(db, rows); !s) return std::unexpected(s.error());
    const TaskSummary task = summarize_task(rows);
    Json out = task_json(task);
    Json tools = Json::object();
    for (const auto& [name, stat] : task.tool_stats) tools[name] = tool_stat_json(stat);
    out["tool_stats"] = std::move(tools);
    Json models = Json::object();
    for (const auto& [name, stat] : task.model_stats) models[name] = model_stat_json(stat);
    out["model_stats"] = std::move(models);
    Json turns = Json::array();
    for (const auto& row : rows) turns.push_back(turn_row_json(row));
    out["turns"] = std::move(turns);
    return out;
}

Result<Json> list_turns(Db& db, const TurnFilter& filter, std::int64_t limit) {
    auto loaded = load_turn_rows(db, filter);
    if (!loaded) return std::unexpected(loaded.error());
    // Statistics are read only for the rows shown.
    std::vector<TurnRow> shown;
    const std::int64_t wanted = std::max<std::int64_t>(limit, 0);
    for (std::uint32_t i : loaded->order) {
        if (std::ssize(shown) == wanted) break;
        if (!is_empty_turn(loaded->rows[i].turn)) shown.push_back(std::move(loaded->rows[i]));
    }
    if (auto s = attach_turn_stats(db, shown); !s) return std::unexpected(s.error());
    Json out = Json::array();
    for (const auto& row : shown) out.push_back(turn_row_json(row));
    return out;
}

Result<std::int64_t> count_turns(Db& db, const TurnFilter& filter) {
    auto ids = select_sessions(db, filter);
    if (!ids) return std::unexpected(ids.error());
    const auto kinds = filter.effective_kinds();
    std::string time_conditions;
    if (filter.since_ms) time_conditions += " AND t.started_ms >= ?";
    if (filter.until_ms) time_conditions += " AND t.started_ms < ?";
    std::int64_t total = 0;
    for (std::size_t start = 0; start < ids->size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids->size() - start);
        auto stmt =
            db.cached("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                      "WHERE t.session_rowid IN " +
                      placeholders(n) + " AND s.kind IN " + placeholders(kinds.size()) + time_conditions);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        for (std::size_t i = start; i < start + n; ++i) {
            if (auto s = binder.add((*ids)[i]); !s) return std::unexpected(s.error());
        }
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
        if (filter.since_ms) {
            if (auto s = binder.add(*filter.since_ms); !s) return std::unexpected(s.error());
        }
        if (filter.until_ms) {
            if (auto s = binder.add(*filter.until_ms); !s) return std::unexpected(s.error());
        }
        auto row = (*stmt)->step();
        if (!row) return std::unexpected(row.error());
        if (*row) total = sat_add(total, (*stmt)->int64(0));
        // Not stepped to its end: reset now so the statement does not hold its read snapshot.
        (*stmt)->reset();
    }
    return total;
}

} // namespace runtally
