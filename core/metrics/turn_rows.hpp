#pragma once
// The admitted turns with their session's columns: the column list, how a row is read, and the two ways of
// loading the rows a filter admits.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "model/records.hpp"

#include <deque>
#include <optional>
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

/// load_turn_rows for the sessions of `scope`, with the time bounds of `filter`. `newest`, when given, keeps
/// only the newest non-empty turns of each part of the scope, up to that many: the newest of those are then the
/// newest of all.
Result<TurnRows> load_turn_rows_of(Db& db, const TurnFilter& filter, const SessionScope& scope,
                                   std::optional<std::int64_t> newest = std::nullopt);

/// Reads one row of the turn-row column list into `row` (without statistics); a bad stored value fails.
Status read_turn_row(const Stmt& stmt, TurnRow& row);
/// Appends every row of a statement that selects the turn-row columns.
template <class Rows> Status read_turn_rows(Stmt& stmt, Rows& rows) {
    return for_each_row(stmt, [&](Stmt& row) -> Status { return read_turn_row(row, rows.emplace_back()); });
}
/// "SELECT <turn-row columns> FROM turns t JOIN ... LEFT JOIN benchmarks b ...", without a WHERE clause.
std::string turn_row_select();
/// The column list of a turn row, for statements that add columns of their own after it.
std::string_view turn_row_columns();
/// The joins a turn row is read through.
std::string_view turn_row_join();
/// "FROM turns t JOIN sessions s ... JOIN sources src ...": the admitted turns' joins without the benchmark
/// labels, for reads that need no session texts.
std::string_view admitted_turn_join();
/// A stored context: the writer's own shape is read directly, anything else by the general reader.
Result<ContextUsage> read_context(std::string_view text);
/// The error for a stored text that names no value of its column.
Error conversion_error(std::string_view column, std::string_view text);
/// A stored provenance text; another text fails naming the column.
Result<Provenance> provenance_column(std::string_view column, std::string_view text);

} // namespace runtally
