#pragma once
// A session seen as a task, and the four listings built on the admitted turns: tasks, one task, turns and
// count.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/turn_rows.hpp"

#include <map>
#include <span>

namespace runtally {

/// One session seen as a task, summed over the turns given.
struct TaskSummary {
    std::int64_t session_rowid = 0;
    std::string session_id;
    SessionKind session_kind = SessionKind::main;
    std::optional<std::string> title;
    std::optional<std::string> group_name;
    std::optional<std::string> benchmark_label;
    std::int64_t started_ms = 0;
    std::int64_t last_active_ms = 0;
    std::int64_t turn_count = 0;
    std::int64_t active_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t step_count = 0;
    std::int64_t tool_call_count = 0;
    std::int64_t tool_fail_count = 0;
    std::int64_t model_error_count = 0;
    /// Tokens and cost summed; cost_unit is the first one present.
    Usage usage;
    std::optional<ContextUsage> context;
    std::map<std::string, ToolStat, std::less<>> tool_stats;
    std::map<std::string, ModelStat, std::less<>> model_stats;
    std::optional<std::string> dominant_model;
    std::optional<std::string> top_tool;
    double top_tool_ms = 0;
};

/// The task of one session from its turns, in the order given; `rows` must not be empty.
TaskSummary summarize_task(std::span<const TurnRow> rows);

/// One session's task and the non-empty turns it sums, oldest first, with their statistics.
struct TaskDetail {
    TaskSummary task;
    std::vector<TurnRow> turns;
};

/// A task's place in the list: the end of its latest admitted non-empty turn.
struct RankedTask {
    std::int64_t last_active_ms = 0;
    std::int64_t session_rowid = 0;
};

/// Every task with an admitted non-empty turn, most recently active first (then the larger row id first).
Result<std::vector<RankedTask>> rank_tasks(Db& db, const TurnFilter& filter);
/// Puts ranked tasks in their order.
void sort_ranked(std::vector<RankedTask>& ranked);

/// `tasks`: the most recently active tasks, at most max(limit, 0), after the first `offset` of them.
Result<std::vector<TaskSummary>> list_tasks(Db& db, const TurnFilter& filter, std::int64_t limit,
                                            std::int64_t offset = 0);
/// list_tasks over a ranking already made (by rank_tasks, or from a cache in memory).
Result<std::vector<TaskSummary>> list_ranked_tasks(Db& db, const TurnFilter& filter, std::span<const RankedTask> ranked,
                                                   std::int64_t limit, std::int64_t offset);
/// `task`: one session's task with its statistics and turns, or nothing when it has no non-empty turn.
Result<std::optional<TaskDetail>> load_task(Db& db, std::int64_t session_rowid);
/// `turns`: the newest non-empty turns with their statistics, at most max(limit, 0), after the first `offset`.
Result<std::vector<TurnRow>> list_turns(Db& db, const TurnFilter& filter, std::int64_t limit, std::int64_t offset = 0);
/// `count`: every admitted turn, empty ones included.
Result<std::int64_t> count_turns(Db& db, const TurnFilter& filter);

} // namespace runtally
