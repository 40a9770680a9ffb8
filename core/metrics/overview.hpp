#pragma once
// The main statistic: for what one filter admits, where the time went, how long turns and model steps took,
// the counts, tokens, costs, per-tool and per-model tables, end reasons, parse warnings, and how each figure
// was obtained.
//
// Reads only and keeps no state, all within the caller's read transaction (one snapshot).

#include "metrics/filter.hpp"
#include "model/json.hpp"
#include "model/records.hpp"

#include <map>
#include <span>

namespace runtally {

/// Count, min, median, 90th percentile and max of a list, each one of its values.
struct Distribution {
    std::int64_t count = 0;
    std::int64_t min = 0;
    std::int64_t p50 = 0;
    std::int64_t p90 = 0;
    std::int64_t max = 0;

    bool operator==(const Distribution&) const = default;
};

/// The values a sorted copy has at index count / 2 (p50) and 9 (count - 1) / 10 (p90); all zero for no values.
Distribution distribution_of(std::span<const std::int64_t> values);

struct OverviewResult {
    std::int64_t sessions = 0;
    std::int64_t turns = 0;
    std::int64_t turns_with_end_marker = 0;
    std::int64_t turns_with_reported_duration = 0;
    std::int64_t turns_with_estimated_duration = 0;
    std::int64_t turns_without_split = 0;
    std::int64_t calendar_ms = 0;
    std::int64_t active_ms = 0;
    std::int64_t split_ms = 0;
    std::int64_t idle_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t other_ms = 0;
    std::int64_t steps = 0;
    std::int64_t steps_with_usage = 0;
    std::int64_t tool_calls = 0;
    std::int64_t tool_failures = 0;
    std::int64_t model_errors = 0;
    /// Token sums; cost fields unused (costs are kept per unit).
    Usage tokens;
    std::map<std::string, double, std::less<>> cost_by_unit;
    std::map<std::string, double, std::less<>> session_cost_by_unit;
    std::int64_t sessions_with_cost = 0;
    std::optional<double> session_context_tokens;
    Distribution turn_duration_ms;
    Distribution step_latency_ms;
    /// By ms descending, equal ms in name order.
    std::vector<ToolStat> by_tool;
    std::vector<ModelStat> by_model;
    std::map<std::string, std::int64_t, std::less<>> end_reasons;
    Warnings warnings;
    /// Figure -> provenance, in key order.
    std::map<std::string, Provenance, std::less<>> sources;
};

/// The overview of what `filter` admits.
Result<OverviewResult> compute_overview(Db& db, const TurnFilter& filter);

} // namespace runtally
