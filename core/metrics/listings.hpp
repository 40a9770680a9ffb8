#pragma once
// The admitted turns with their session's columns, a session seen as a task, and the four listings built on
// them (tasks, one task, turns, count), with their JSON forms.
//
// Reads only; the caller holds the store mutex for the whole command.

#include "metrics/filter.hpp"
#include "model/records.hpp"

#include <deque>
#include <map>
#include <span>

namespace runtally {

/// One admitted turn and the columns of its session. The turn's steps stay empty unless the detail loads
/// them.
struct TurnRow {
    std::int64_t id = 0;
    std::int64_t session_rowid = 0;
    std::string session_id;
    SessionKind session_kind = SessionKind::main;
    std::optional<std::string> session_title;
    std::optional<std::string> session_group;
    std::optional<std::string> benchmark_label;
    Agent agent = Agent::workbuddy;
    std::optional<std::string> workspace_hash;
    std::int64_t source_mtime_ms = 0;
    TurnRecord turn;
};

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

/// The admitted turns, newest start first (then larger id first), with tool and model statistics.
Result<std::vector<TurnRow>> load_turns(Db& db, const TurnFilter& filter);

/// Admitted rows without statistics, left where they were read (rows are large), with their order.
struct TurnRows {
    std::deque<TurnRow> rows;
    /// Indexes into rows: newest start first, then larger id first.
    std::vector<std::uint32_t> order;
};

/// The admitted rows of load_turns, without statistics and unmoved.
Result<TurnRows> load_turn_rows(Db& db, const TurnFilter& filter);

/// Fills tool_stats and model_stats of every row, reading 300 turns a statement.
Status attach_turn_stats(Db& db, std::vector<TurnRow>& rows);
/// The same for rows held elsewhere.
Status attach_turn_stats_to(Db& db, std::span<TurnRow* const> rows);
/// True when `wanted` turns are enough of the store's turns that one pass over a per-turn table beats
/// seeking.
Result<bool> worth_scanning(Db& db, std::size_t wanted);

/// The task of one session from its turns, in the order given; `rows` must not be empty.
TaskSummary summarize_task(std::span<const TurnRow> rows);

/// ended = started, no step and no tool call.
bool is_empty_turn(const TurnRecord& turn);

/// The task object of the task list.
Json task_json(const TaskSummary& task);
/// The turn-row object; the turn's steps are written when it has any.
Json turn_row_json(const TurnRow& row);
/// The usage object: four token counts, cost and cost_unit, absent values as null.
Json usage_json(const Usage& usage);

/// `tasks`: the most recently active tasks, at most max(limit, 0).
Result<Json> list_tasks(Db& db, const TurnFilter& filter, std::int64_t limit);
/// `task`: one session's task with its statistics and turns, or null when it has no non-empty turn.
Result<Json> load_task(Db& db, std::int64_t session_rowid);
/// `turns`: the newest non-empty turns, at most max(limit, 0).
Result<Json> list_turns(Db& db, const TurnFilter& filter, std::int64_t limit);
/// `count`: every admitted turn, empty ones included.
Result<std::int64_t> count_turns(Db& db, const TurnFilter& filter);

/// Reads one row of the turn-row column list into `row` (without statistics); a bad stored value fails.
Status read_turn_row(const Stmt& stmt, TurnRow& row);
/// "SELECT <turn-row columns> FROM turns t JOIN ... LEFT JOIN benchmarks b ...", without a WHERE clause.
std::string turn_row_select();
/// The column list of a turn row, for statements that add columns of their own after it.
std::string_view turn_row_columns();
/// The joins a turn row is read through.
std::string_view turn_row_join();

} // namespace runtally
