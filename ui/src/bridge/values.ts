// The value sets the native side speaks in (from its wire file), and the names users know the source applications by.
import { AGENTS, EXPORT_FORMATS, PROVENANCES, SESSION_KINDS, STEP_BUCKETS, STEP_KINDS, TASK_SORTS, TREND_STEPS, TURN_SORTS } from "./wire";

/** The source applications, in the order every view lists them. */
export { AGENTS, TASK_SORTS, TURN_SORTS };
export type Agent = (typeof AGENTS)[number];

export const AGENT_LABELS: Record<Agent, string> = {
  workbuddy: "WorkBuddy",
  qwenwork: "千问办公",
  doubaowork: "豆包工作",
};

export type SessionKind = (typeof SESSION_KINDS)[number];

/** What the turn search can order its turns by; the native side starts with the newest. */
export type TurnSort = (typeof TURN_SORTS)[number];
/** What the task search can order its tasks by. */
export type TaskSort = (typeof TASK_SORTS)[number];
export type TrendStep = (typeof TREND_STEPS)[number];
export type ExportFormat = (typeof EXPORT_FORMATS)[number];

export type Provenance = (typeof PROVENANCES)[number];

export type StepBucket = (typeof STEP_BUCKETS)[number];
export type StepKind = (typeof STEP_KINDS)[number];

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
