#pragma once
// Everything the store knows about one turn: its row, its steps in order, and the two session-level facts
// that cannot be split by turn.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/turn_stats.hpp"

#include <utility>

namespace runtally {

struct TurnDetail {
    /// The turn carries its steps.
    TurnRow row;
    /// (unit or the empty text, cost) when the session has a cost.
    std::optional<std::pair<std::string, double>> session_cost;
    /// The session context's total_tokens when it is present and above 0.
    std::optional<double> session_context_tokens;
};

/// "seq, at_ms, ... tool_call_id": the columns of a step row, in the order read_step reads them.
inline constexpr std::string_view kStepColumns =
    "seq, at_ms, kind, bucket, duration_ms, tool, status, model, step_index, is_step_start, input_tokens, "
    "output_tokens, cached_tokens, reasoning_tokens, cost, cost_unit, has_error, tool_call_id";
/// Reads one row of kStepColumns; a stored kind or bucket this version does not know fails.
Result<StepRecord> read_step(const Stmt& stmt);

/// The detail of the turn with row id `id`, or nothing when there is none.
Result<std::optional<TurnDetail>> load_turn_detail(Db& db, std::int64_t id);

} // namespace runtally
