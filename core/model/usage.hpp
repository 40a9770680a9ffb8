#pragma once
// Usage, context snapshots and warning counters, with the JSON forms the store keeps.

#include "model/error.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace runtally {

/// Tokens and cost of a model call, or their sum over a turn. Absent is distinct from zero.
struct Usage {
    std::optional<double> input_tokens;
    std::optional<double> output_tokens;
    std::optional<double> cached_tokens;
    std::optional<double> reasoning_tokens;
    std::optional<double> cost;
    std::optional<std::string> cost_unit;

    /// Field by field: present + present = sum, present + absent = present. The first cost_unit met stays.
    Usage& operator+=(const Usage& other);
    /// At least one of the four token counts is present.
    bool has_tokens() const;
    bool operator==(const Usage&) const = default;
};

/// Size of the model's context at a snapshot, split by category. The last snapshot wins; never summed.
struct ContextUsage {
    std::optional<double> total_tokens;
    std::optional<double> system_prompt_tokens;
    std::optional<double> conversation_tokens;
    std::optional<double> tools_tokens;
    std::optional<double> mcp_tokens;
    std::optional<double> skills_tokens;

    bool operator==(const ContextUsage&) const = default;
};

/// What an adapter and the turn builder skipped or doubted in one source.
struct Warnings {
    /// Keyed by type name, in byte order.
    std::map<std::string, std::int64_t, std::less<>> unknown_event_types;
    std::int64_t skipped_lines = 0;
    std::int64_t events_without_timestamp = 0;
    std::int64_t orphan_tool_results = 0;
    std::int64_t orphan_model_events = 0;
    std::int64_t out_of_order_events = 0;
    std::int64_t duplicate_usage_records = 0;
    std::int64_t inconsistent_reported_durations = 0;

    /// Counters summed, unknown types merged by key.
    Warnings& operator+=(const Warnings& other);
    void count_unknown(std::string_view type);
    bool operator==(const Warnings&) const = default;
};

/// Six keys in order; absent or non-finite values as null.
nlohmann::ordered_json to_json(const ContextUsage& context);
Result<ContextUsage> context_from_json(std::string_view text);

/// Seven counters always; unknown_event_types first and only when non-empty.
nlohmann::ordered_json to_json(const Warnings& warnings);
Result<Warnings> warnings_from_json(std::string_view text);

} // namespace runtally
