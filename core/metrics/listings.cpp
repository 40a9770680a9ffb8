#include "metrics/listings.hpp"

#include "metrics/turn_stats.hpp"
#include "model/sums.hpp"

#include <algorithm>
#include <compare>
#include <unordered_map>

namespace runtally {
namespace {

// Larger ms first (a total order on doubles), then the larger count; a full tie goes to the later entry.
bool ranks_at_least(double ms, std::int64_t count, double best_ms, std::int64_t best_count) {
    const auto by_ms = std::strong_order(ms, best_ms);
    if (by_ms != 0) return by_ms > 0;
    return count >= best_count;
}

} // namespace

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
        for (const auto& stat : turn.tool_stats) add_tool_stat(task.tool_stats, stat);
        for (const auto& stat : turn.model_stats) add_model_stat(task.model_stats, stat);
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

void sort_ranked(std::vector<RankedTask>& ranked) {
    std::ranges::sort(ranked, [](const RankedTask& a, const RankedTask& b) {
        if (a.last_active_ms != b.last_active_ms) return a.last_active_ms > b.last_active_ms;
        return a.session_rowid > b.session_rowid;
    });
}

Result<std::vector<RankedTask>> rank_tasks(Db& db, const TurnFilter& filter) {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    // Tasks are ranked by their latest admitted non-empty turn, which an aggregate reads without the rows.
    std::vector<RankedTask> ranked;
    const std::string tail = time_conditions(filter) + std::string(kNotEmptyTurnSql) + " GROUP BY t.session_rowid";
    for (std::size_t part = 0; part < scope->parts(); ++part) {
        auto stmt = db.cached("SELECT t.session_rowid, MAX(MAX(t.started_ms, t.ended_ms)) " +
                              std::string(admitted_turn_join()) + " WHERE" + scope->condition(part) + tail);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope->bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        auto read = for_each_row(**stmt, [&](Stmt& row) -> Status {
            ranked.push_back({row.int64(1), row.int64(0)});
            return {};
        });
        if (!read) return std::unexpected(read.error());
    }
    sort_ranked(ranked);
    return ranked;
}

Result<std::vector<TaskSummary>> list_tasks(Db& db, const TurnFilter& filter, std::int64_t limit, std::int64_t offset) {
    auto ranked = rank_tasks(db, filter);
    if (!ranked) return std::unexpected(ranked.error());
    return list_ranked_tasks(db, filter, *ranked, limit, offset);
}

Result<std::vector<TaskSummary>> list_ranked_tasks(Db& db, const TurnFilter& filter, std::span<const RankedTask> ranked,
                                                   std::int64_t limit, std::int64_t offset) {
    // Only the tasks shown have their turns read.
    const std::int64_t first = std::clamp<std::int64_t>(offset, 0, std::ssize(ranked));
    const std::int64_t count = std::clamp<std::int64_t>(limit, 0, std::ssize(ranked) - first);
    std::vector<std::int64_t> shown_ids;
    for (const auto& r : ranked.subspan(first, count)) shown_ids.push_back(r.session_rowid);

    auto loaded = load_turn_rows_of(db, filter, SessionScope::of_ids(shown_ids, filter));
    if (!loaded) return std::unexpected(loaded.error());
    auto& rows = loaded->rows;
    // Each task is summarised oldest turn first, the order `task` uses, so the list and the detail agree on
    // label, unit and context.
    std::unordered_map<std::int64_t, std::vector<std::uint32_t>> turns_of;
    for (std::uint32_t i : loaded->order) {
        if (!is_empty_turn(rows[i].turn)) turns_of[rows[i].session_rowid].push_back(i);
    }
    std::vector<TurnRow> shown;
    std::vector<std::size_t> ends;
    for (std::int64_t id : shown_ids) {
        auto& group = turns_of[id];
        // A ranking made elsewhere may name a task that has no turn left in this snapshot.
        if (group.empty()) continue;
        std::ranges::reverse(group);
        for (std::uint32_t i : group) shown.push_back(std::move(rows[i]));
        ends.push_back(shown.size());
    }
    if (auto s = attach_turn_stats(db, shown); !s) return std::unexpected(s.error());
    std::vector<TaskSummary> out;
    out.reserve(ends.size());
    std::size_t begin = 0;
    for (std::size_t end : ends) {
        out.push_back(summarize_task(std::span(shown).subspan(begin, end - begin)));
        begin = end;
    }
    return out;
}

Result<std::optional<TaskDetail>> load_task(Db& db, std::int64_t session_rowid) {
    auto stmt = db.cached(turn_row_select() + " WHERE t.session_rowid = ?1 ORDER BY t.ordinal ASC, t.id ASC");
    if (!stmt) return std::unexpected(stmt.error());
    if (auto s = (*stmt)->bind(session_rowid); !s) return std::unexpected(s.error());
    std::vector<TurnRow> rows;
    if (auto s = read_turn_rows(**stmt, rows); !s) return std::unexpected(s.error());
    std::erase_if(rows, [](const TurnRow& row) { return is_empty_turn(row.turn); });
    if (rows.empty()) return std::optional<TaskDetail>{};
    if (auto s = attach_turn_stats(db, rows); !s) return std::unexpected(s.error());
    TaskSummary task = summarize_task(rows);
    return std::optional<TaskDetail>{TaskDetail{std::move(task), std::move(rows)}};
}

Result<std::vector<TurnRow>> list_turns(Db& db, const TurnFilter& filter, std::int64_t limit, std::int64_t offset) {
    const std::int64_t wanted = std::max<std::int64_t>(limit, 0);
    const std::int64_t skipped = std::max<std::int64_t>(offset, 0);
    if (wanted == 0) return std::vector<TurnRow>{};
    auto scope = SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    auto loaded = load_turn_rows_of(db, filter, *scope, sat_add(skipped, wanted));
    if (!loaded) return std::unexpected(loaded.error());
    // Statistics are read only for the rows shown.
    std::vector<TurnRow> shown;
    const auto order = std::span(loaded->order).subspan(std::min<std::size_t>(skipped, loaded->order.size()));
    for (std::uint32_t i : order) {
        if (std::ssize(shown) == wanted) break;
        shown.push_back(std::move(loaded->rows[i]));
    }
    if (auto s = attach_turn_stats(db, shown); !s) return std::unexpected(s.error());
    return shown;
}

Result<std::int64_t> count_turns(Db& db, const TurnFilter& filter) {
    auto scope = SessionScope::of(db, filter);
    if (!scope) return std::unexpected(scope.error());
    const std::string bounds = time_conditions(filter);
    std::int64_t total = 0;
    for (std::size_t part = 0; part < scope->parts(); ++part) {
        auto stmt = db.cached("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid WHERE" +
                              scope->condition(part) + bounds);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = scope->bind(binder, part); !s) return std::unexpected(s.error());
        if (auto s = bind_time_bounds(binder, filter); !s) return std::unexpected(s.error());
        auto row = (*stmt)->step();
        if (!row) return std::unexpected(row.error());
        if (*row) total = sat_add(total, (*stmt)->int64(0));
        // Not stepped to its end: reset now so the statement does not hold its read snapshot.
        (*stmt)->reset();
    }
    return total;
}

} // namespace runtally
