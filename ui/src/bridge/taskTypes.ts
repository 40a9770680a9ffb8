// Shapes of the task and turn results: the task list, one task with its turns, turn rows and one turn in full.
import type { Agent, Provenance, SessionKind } from "./types";

export type StepBucket = "model" | "tool" | "interaction" | "other";
export type StepKind = "user_prompt" | "model_output" | "tool_result" | "turn_end" | "context_snapshot";

export interface ContextUsage {
  total_tokens: number | null;
  system_prompt_tokens: number | null;
  conversation_tokens: number | null;
  tools_tokens: number | null;
  mcp_tokens: number | null;
  skills_tokens: number | null;
}

export interface Usage {
  input_tokens: number | null;
  output_tokens: number | null;
  cached_tokens: number | null;
  reasoning_tokens: number | null;
  cost: number | null;
  cost_unit: string | null;
}

export interface ToolStat {
  calls: number;
  failures: number;
  ms: number | null;
}

export interface ModelStat {
  steps: number;
  ms: number | null;
  input_tokens: number | null;
  output_tokens: number | null;
  cost: number | null;
}

export interface Task {
  session_rowid: number;
  session_id: string;
  session_kind: SessionKind;
  title?: string;
  group_name?: string;
  benchmark_label?: string;
  started_ms: number;
  last_active_ms: number;
  turn_count: number;
  active_ms: number;
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
  step_count: number;
  tool_call_count: number;
  tool_fail_count: number;
  model_error_count: number;
  input_tokens: number | null;
  cached_tokens: number | null;
  output_tokens: number | null;
  reasoning_tokens: number | null;
  cost: number | null;
  cost_unit: string | null;
  dominant_model?: string;
  top_tool?: string;
  top_tool_ms: number | null;
  context?: ContextUsage;
}

export interface Step {
  seq: number;
  at_ms: number;
  kind: StepKind;
  bucket: StepBucket;
  /** The gap that ends at `at_ms`. */
  duration_ms: number;
  tool?: string;
  status?: string;
  model?: string;
  step_index: number;
  is_step_start: boolean;
  usage?: Usage;
  has_error: boolean;
}

export interface TurnFacts {
  ordinal: number;
  started_ms: number;
  ended_ms: number;
  marker_ms: number | null;
  end_reason?: string;
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
  step_count: number;
  steps_with_usage: number;
  tool_call_count: number;
  tool_fail_count: number;
  model_error_count: number;
  usage: Usage;
  context?: ContextUsage;
  tool_stats: Record<string, ToolStat>;
  model_stats: Record<string, ModelStat>;
  steps: Step[];
  reported_ms?: number;
  duration_source: Provenance;
  split: Provenance;
}

export interface TurnRow {
  id: number;
  session_rowid: number;
  session_id: string;
  session_kind: SessionKind;
  session_title?: string;
  session_group?: string;
  benchmark_label?: string;
  agent: Agent;
  workspace_hash: string | null;
  source_mtime_ms: number;
  turn: TurnFacts;
}

export interface TaskDetail extends Task {
  tool_stats: Record<string, ToolStat>;
  model_stats: Record<string, ModelStat>;
  turns: TurnRow[];
}

export interface TurnDetail extends TurnRow {
  /** [unit, amount] of the whole session, when the source reports one. */
  session_cost: [string, number | null] | null;
  session_context_tokens: number | null;
}
