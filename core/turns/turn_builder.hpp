#pragma once
// The turn builder: cuts one session's normalized events into turns and steps and attributes every gap
// between consecutive events to model, tool (with waiting for the user as part of it) or wrap-up time.

#include "model/records.hpp"
#include "model/usage.hpp"

#include <span>
#include <vector>

namespace runtally {

/// The turns of one session and what the builder skipped or clamped on the way.
struct TimelineResult {
    /// In order of start, ordinals 0, 1, 2, ...
    std::vector<TurnRecord> turns;
    // Only orphan_tool_results, orphan_model_events, out_of_order_events and duplicate_usage_records are
    // set; the adapter adds them to its own counters.
    Warnings warnings;
};

/// Cuts one session's events, taken in the given order, into turns and attributes every gap; never fails.
TimelineResult build_turns(std::span<const SourceEvent> events);

} // namespace runtally
