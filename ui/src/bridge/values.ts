// The value sets the native side speaks in, and the names users know the source applications by.

/** The source applications, in the order every view lists them. */
export const AGENTS = ["workbuddy", "qwenwork", "doubaowork"] as const;
export type Agent = (typeof AGENTS)[number];

export const AGENT_LABELS: Record<Agent, string> = {
  workbuddy: "WorkBuddy",
  qwenwork: "千问办公",
  doubaowork: "豆包工作",
};

export type SessionKind = "main" | "subagent";

/** What the turn search can order its turns by; the native side starts with the newest. */
export const TURN_SORTS = [
  "started",
  "duration",
  "steps",
  "tool_calls",
  "tool_failures",
  "input_tokens",
  "model_time",
  "tool_time",
  "wrap_up_time",
  "accounted",
] as const;
export type TurnSort = (typeof TURN_SORTS)[number];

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
