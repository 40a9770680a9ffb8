// An overview result for tests: a healthy history that the insight rules read as fine; tests change what they need.
import type { Overview } from "../bridge/results";

export const dist = (p50: number, p90: number, count = 100) => ({ count, min: p50 / 10, p50, p90, max: p90 * 2 });

/** A healthy history: every rule reads it as fine. */
export function overview(over: Partial<Overview> = {}): Overview {
  return {
    sessions: 10,
    turns: 100,
    turns_with_end_marker: 100,
    turns_with_reported_duration: 80,
    turns_with_estimated_duration: 5,
    turns_without_split: 5,
    calendar_ms: 36_000_000,
    active_ms: 6_000_000,
    split_ms: 6_000_000,
    idle_ms: 30_000_000,
    model_ms: 4_000_000,
    tool_ms: 1_800_000,
    interaction_ms: 300_000,
    other_ms: 200_000,
    steps: 1000,
    steps_with_usage: 1000,
    tool_calls: 1000,
    tool_failures: 10,
    model_errors: 2,
    input_tokens: 10_000_000,
    cached_tokens: 8_000_000,
    output_tokens: 200_000,
    reasoning_tokens: null,
    cost_by_unit: {},
    session_cost_by_unit: {},
    sessions_with_cost: 0,
    session_context_tokens: 60_000,
    turn_duration_ms: dist(60_000, 180_000),
    step_latency_ms: dist(4_000, 12_000),
    by_tool: [
      { tool: "Bash", calls: 600, failures: 8, ms: 1_200_000 },
      { tool: "Read", calls: 400, failures: 2, ms: 600_000 },
    ],
    by_model: [],
    end_reasons: {},
    warnings: {},
    sources: {
      active_time: "inferred",
      calendar_span: "inferred",
      cost: "missing",
      interaction_time: "inferred",
      model_time: "inferred",
      session_cost: "missing",
      step_latency: "inferred",
      tokens: "reported",
      tool_time: "inferred",
      turn_duration: "reported",
    },
    ...over,
  };
}
