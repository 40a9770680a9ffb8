#pragma once
// GoogleTest printers for the session records, so a failed comparison shows fields instead of raw bytes.
// They live in the records' namespace so that argument-dependent lookup finds them.

#include "model/records.hpp"
#include "model/usage.hpp"
#include "model/values.hpp"

#include <optional>
#include <ostream>

namespace runtally {

namespace printers {

template <class T> void field(std::ostream& os, const char* name, const std::optional<T>& value) {
    os << ' ' << name << '=';
    if (value) {
        os << *value;
    } else {
        os << '-';
    }
}

} // namespace printers

inline void PrintTo(const Usage& usage, std::ostream* os) {
    *os << "{usage";
    printers::field(*os, "in", usage.input_tokens);
    printers::field(*os, "out", usage.output_tokens);
    printers::field(*os, "cached", usage.cached_tokens);
    printers::field(*os, "reasoning", usage.reasoning_tokens);
    printers::field(*os, "cost", usage.cost);
    printers::field(*os, "unit", usage.cost_unit);
    *os << '}';
}

inline void PrintTo(const ContextUsage& context, std::ostream* os) {
    *os << "{context";
    printers::field(*os, "total", context.total_tokens);
    printers::field(*os, "system", context.system_prompt_tokens);
    printers::field(*os, "conversation", context.conversation_tokens);
    printers::field(*os, "tools", context.tools_tokens);
    printers::field(*os, "mcp", context.mcp_tokens);
    printers::field(*os, "skills", context.skills_tokens);
    *os << '}';
}

inline void PrintTo(const StepRecord& step, std::ostream* os) {
    *os << "{seq=" << step.seq << " at=" << step.at_ms << ' ' << to_text(step.kind) << ' ' << to_text(step.bucket)
        << " duration=" << step.duration_ms;
    printers::field(*os, "tool", step.tool);
    printers::field(*os, "status", step.status);
    printers::field(*os, "model", step.model);
    *os << " index=" << step.step_index << " start=" << step.is_step_start << " error=" << step.has_error << " usage=";
    if (step.usage) {
        PrintTo(*step.usage, os);
    } else {
        *os << '-';
    }
    printers::field(*os, "call", step.tool_call_id);
    *os << '}';
}

inline void PrintTo(const ToolStat& stat, std::ostream* os) {
    *os << '{' << stat.tool << " calls=" << stat.calls << " failures=" << stat.failures << " ms=" << stat.ms << '}';
}

inline void PrintTo(const ModelStat& stat, std::ostream* os) {
    *os << '{' << stat.model << " steps=" << stat.steps << " ms=" << stat.ms << " in=" << stat.input_tokens
        << " out=" << stat.output_tokens << " cost=" << stat.cost << '}';
}

inline void PrintTo(const TurnRecord& turn, std::ostream* os) {
    *os << "\n{turn " << turn.ordinal << " started=" << turn.started_ms << " ended=" << turn.ended_ms;
    printers::field(*os, "marker", turn.marker_ms);
    printers::field(*os, "reason", turn.end_reason);
    *os << " model_ms=" << turn.model_ms << " tool_ms=" << turn.tool_ms << " interaction_ms=" << turn.interaction_ms
        << " other_ms=" << turn.other_ms << " step_count=" << turn.step_count
        << " steps_with_usage=" << turn.steps_with_usage << " tool_calls=" << turn.tool_call_count
        << " tool_fails=" << turn.tool_fail_count << " model_errors=" << turn.model_error_count << ' ';
    PrintTo(turn.usage, os);
    *os << " context=";
    if (turn.context) {
        PrintTo(*turn.context, os);
    } else {
        *os << '-';
    }
    printers::field(*os, "reported", turn.reported_ms);
    *os << " source=" << to_text(turn.duration_source) << " split=" << to_text(turn.split);
    for (const auto& step : turn.steps) {
        *os << "\n  ";
        PrintTo(step, os);
    }
    *os << "\n  tools:";
    for (const auto& stat : turn.tool_stats) {
        *os << ' ';
        PrintTo(stat, os);
    }
    *os << "\n  models:";
    for (const auto& stat : turn.model_stats) {
        *os << ' ';
        PrintTo(stat, os);
    }
    *os << '}';
}

inline void PrintTo(const Warnings& warnings, std::ostream* os) {
    *os << "{orphan_tool_results=" << warnings.orphan_tool_results
        << " orphan_model_events=" << warnings.orphan_model_events
        << " out_of_order_events=" << warnings.out_of_order_events
        << " duplicate_usage_records=" << warnings.duplicate_usage_records
        << " skipped_lines=" << warnings.skipped_lines
        << " events_without_timestamp=" << warnings.events_without_timestamp
        << " inconsistent_reported_durations=" << warnings.inconsistent_reported_durations
        << " unknown_types=" << warnings.unknown_event_types.size() << '}';
}

} // namespace runtally
