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

Result<std::vector<TaskSummary>> list_tasks(Db& db, const TurnFilter& filter, std::int64_t limit) {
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

Result<std::vector<TurnRow>> list_turns(Db& db, const TurnFilter& filter, std::int64_t limit) {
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
    return shown;
}

Result<std::int64_t> count_turns(Db& db, const TurnFilter& filter) {
    auto ids = select_sessions(db, filter);
    if (!ids) return std::unexpected(ids.error());
    const auto kinds = filter.effective_kinds();
    const std::string bounds = time_conditions(filter);
    std::int64_t total = 0;
    for (std::size_t start = 0; start < ids->size(); start += kIdBatch) {
        const std::size_t n = std::min(kIdBatch, ids->size() - start);
        auto stmt = db.cached("SELECT COUNT(*) FROM turns t JOIN sessions s ON s.id = t.session_rowid "
                              "WHERE t.session_rowid IN " +
                              placeholders(n) + " AND s.kind IN " + placeholders(kinds.size()) + bounds);
        if (!stmt) return std::unexpected(stmt.error());
        ParamBinder binder(**stmt);
        if (auto s = bind_ids(binder, std::span(*ids).subspan(start, n)); !s) return std::unexpected(s.error());
        if (auto s = bind_kinds(binder, kinds); !s) return std::unexpected(s.error());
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
