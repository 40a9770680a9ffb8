#pragma once
// The benchmark comparison: tagged turns grouped by label, then by source application.
//
// Reads only, within the caller's read transaction (one snapshot).

#include "metrics/overview.hpp"
#include "model/values.hpp"
#include "sqlite/db.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace runtally {

/// One source application's runs of one label.
struct BenchmarkEntry {
    Agent agent{};
    std::int64_t runs = 0;
    Distribution duration_ms;
    std::int64_t avg_duration_ms = 0;
    /// reported when every run's duration is, estimated when each is reported or estimated, else inferred.
    Provenance duration_source = Provenance::inferred;
    /// Runs with a time split, and the sums over them.
    std::int64_t split_runs = 0;
    std::int64_t split_ms = 0;
    std::int64_t model_ms = 0;
    std::int64_t tool_ms = 0;
    std::int64_t interaction_ms = 0;
    std::int64_t tool_calls = 0;
    std::int64_t tool_failures = 0;
    std::int64_t model_errors = 0;
    std::optional<double> output_tokens;
    std::map<std::string, double, std::less<>> cost_by_unit;
    /// Each session's own cost once, however many of its turns carry the label.
    std::map<std::string, double, std::less<>> session_cost_by_unit;
};

struct BenchmarkGroup {
    std::string label;
    std::int64_t total_runs = 0;
    /// In the agents' code order.
    std::vector<BenchmarkEntry> agents;
};

/// One group per label in ascending order, each with one entry per agent that has tagged turns.
Result<std::vector<BenchmarkGroup>> compare_benchmarks(Db& db);

} // namespace runtally
