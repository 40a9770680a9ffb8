// The value sets the native side speaks in.

export type Agent = "workbuddy" | "qwenwork" | "doubaowork";

export type SessionKind = "main" | "subagent";
export type Provenance = "reported" | "inferred" | "estimated" | "missing";

export type StepBucket = "model" | "tool" | "interaction" | "other";
export type StepKind = "user_prompt" | "model_output" | "tool_result" | "turn_end" | "context_snapshot";

export type OverviewFigure =
  | "active_time"
  | "calendar_span"
  | "cost"
  | "interaction_time"
  | "model_time"
  | "session_cost"
  | "step_latency"
  | "tokens"
  | "tool_time"
  | "turn_duration";

export type CapabilityMetric =
  | "turn_start_and_end"
  | "time_split"
  | "model_name"
  | "tokens"
  | "cost"
  | "context_size"
  | "tool_calls"
  | "tool_time"
  | "errors"
  | "subagents";
