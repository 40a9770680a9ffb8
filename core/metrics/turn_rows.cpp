#include "metrics/turn_rows.hpp"

#include "metrics/turn_stats.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <numeric>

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

constexpr std::string_view kSessionJoin =
    " sessions s ON s.id = t.session_rowid JOIN sources src ON src.agent = s.agent AND "
    "src.path_hash = s.source_path_hash";
const std::string kJoinRest = std::string(kSessionJoin) +
                              " LEFT JOIN benchmarks b ON b.agent = s.agent AND b.session_id = "
                              "s.session_id AND b.ordinal = t.ordinal AND b.started_ms = t.started_ms";
const std::string kJoin = "FROM turns t JOIN" + kJoinRest;
const std::string kAdmittedJoin = "FROM turns t JOIN" + std::string(kSessionJoin);
// The same rows with turns as the outer loop: the newest turns of every session are then read from the start-time
// index, newest first, and the reading stops at the limit instead of sorting every turn.
const std::string kJoinTurnsFirst = "FROM turns t CROSS JOIN" + kJoinRest;

Result<Agent> agent_from_column(std::string_view text) {
    // Stored agent texts are compared without regard to ASCII case.
    if (auto exact = from_text<Agent>(text)) return *exact;
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; });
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
    static constexpr std::array<std::string_view, 6> kKeys = {
        "total_tokens", "system_prompt_tokens", "conversation_tokens", "tools_tokens", "mcp_tokens", "skills_tokens"};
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

Result<ContextUsage> read_context(std::string_view text) {
    if (auto context = read_canonical_context(text)) return *context;
    return context_from_json(text);
}

Error conversion_error(std::string_view column, std::string_view text) {
    return Error::database("invalid value \"" + std::string(text) + "\" in column " + std::string(column));
}

Result<Provenance> provenance_column(std::string_view column, std::string_view text) {
    return exact_from_column<Provenance>(column, text);
}

std::string_view turn_row_columns() { return kColumns; }
std::string_view turn_row_join() { return kJoin; }
std::string_view admitted_turn_join() { return kAdmittedJoin; }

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
    auto duration_source = provenance_column("duration_source", stmt.text_view(32));
    if (!duration_source) return std::unexpected(duration_source.error());
    turn.duration_source = *duration_source;
    auto split = provenance_column("split", stmt.text_view(33));
    if (!split) return std::unexpected(split.error());
    turn.split = *split;
    return {};
}

Result<TurnRows> load_turn_rows(Db& db, const TurnFilter& filter) {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    return load_turn_rows_of(db, filter, *scope);
}

Result<TurnRows> load_turn_rows_of(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                   std::optional<std::int64_t> newest) {
    // The time bounds go into the statement: the same rows as filtering afterwards, without reading the rest.
    // Without `newest` the statement has no ORDER BY: the rows of all parts are put in one total order below
    // anyway, and a sort per part only cost time.
    const std::string tail =
        time_conditions(filter) +
        (newest ? std::string(kNotEmptyTurnSql) + " ORDER BY t.started_ms DESC, t.id DESC LIMIT ?" : std::string());
    const std::string select =
        newest && !scope.by_ids() ? "SELECT " + std::string(kColumns) + " " + kJoinTurnsFirst : turn_row_select();
    TurnRows out;
    for (std::size_t part = 0; part < scope.parts(); ++part) {
        auto stmt = db.cached(select + " WHERE" + scope.condition(part) + tail);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope.bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        if (newest) {
            if (auto s = binder.add(*newest); !s) return std::unexpected(s.error());
        }
        if (auto s = read_turn_rows(**stmt, out.rows); !s) return std::unexpected(s.error());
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

} // namespace runtally
