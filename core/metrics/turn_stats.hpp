#pragma once
// The tool and model statistics of turns: reading them for the rows a view shows, by batched look-ups or one
// pass over each table, whichever is cheaper; and adding one turn's statistics into a total.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/turn_rows.hpp"

#include <map>
#include <span>

namespace runtally {

/// Fills tool_stats and model_stats of every row, reading 300 turns a statement.
Status attach_turn_stats(Db& db, std::vector<TurnRow>& rows);
/// The same for rows held elsewhere.
Status attach_turn_stats_to(Db& db, std::span<TurnRow* const> rows);
/// True when `wanted` turns are enough of the store's turns that one pass over a per-turn table beats
/// seeking.
Result<bool> worth_scanning(Db& db, std::size_t wanted);

/// Adds `stat` into the entry of its tool: calls and failures saturate, ms adds.
void add_tool_stat(std::map<std::string, ToolStat, std::less<>>& totals, const ToolStat& stat);
/// Adds `stat` into the entry of its model: steps saturate, the rest adds.
void add_model_stat(std::map<std::string, ModelStat, std::less<>>& totals, const ModelStat& stat);

} // namespace runtally
