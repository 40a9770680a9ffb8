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

/// The detail of the turn with row id `id`, or nothing when there is none.
Result<std::optional<TurnDetail>> load_turn_detail(Db& db, std::int64_t id);

} // namespace runtally
