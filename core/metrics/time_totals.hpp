#pragma once
// The time of a set of turns: how many, their active time, and its split with the turns' failures. The trend's
// days and the projects add up the same figures.

#include "metrics/overview_input.hpp"
#include "model/sums.hpp"

#include <cstdint>

namespace runtally {

struct TimeTotals {
    std::int64_t turns = 0;
    std::int64_t active_ms = 0;
    /// Active time of the turns with a split, and that split.
    std::int64_t split_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t tool_failures = 0;

    bool operator==(const TimeTotals&) const = default;
    TimeTotals& operator+=(const TimeTotals& other) {
        turns = sat_add(turns, other.turns);
        active_ms = sat_add(active_ms, other.active_ms);
        split_ms = sat_add(split_ms, other.split_ms);
        model_ms = sat_add(model_ms, other.model_ms);
        tool_ms = sat_add(tool_ms, other.tool_ms);
        interaction_ms = sat_add(interaction_ms, other.interaction_ms);
        other_ms = sat_add(other_ms, other.other_ms);
        tool_failures = sat_add(tool_failures, other.tool_failures);
        return *this;
    }
};

/// One turn's figures as totals.
inline TimeTotals totals_of(const TurnFigures& turn) {
    const std::int64_t duration = sat_sub(turn.ended_ms, turn.started_ms);
    return {.turns = 1,
            .active_ms = duration,
            .split_ms = turn.split != Provenance::missing ? duration : 0,
            .model_ms = turn.model_ms,
            .tool_ms = turn.tool_ms,
            .interaction_ms = turn.interaction_ms,
            .other_ms = turn.other_ms,
            .tool_failures = turn.tool_fail_count};
}

} // namespace runtally
