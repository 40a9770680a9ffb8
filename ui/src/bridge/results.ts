// Shapes of what the native commands answer and what its events carry.
import type { Agent, CapabilityMetric, OverviewFigure, Provenance, SessionKind, StepBucket, StepKind, TrendStep } from "./values";

export interface ScanAgentReport {
  agent: Agent;
  implemented: boolean;
  root: string | null;
  root_found: boolean;
  app_version: string | null;
  discovered: number;
  parsed: number;
  unchanged: number;
  removed: number;
  failures: { label: string; error: string }[];
  elapsed_ms: number;
}
export interface ScanReport {
  agents: ScanAgentReport[];
}

export interface ScanProgress {
  agent: Agent;
  phase: "discovering" | "parsing" | "done";
  done: number;
  total: number;
}

export interface UpdateInfo {
  current_version: string;
  latest_version: string;
  has_update: boolean;
  pub_date: string | null;
  notes: string;
  download_url: string | null;
  sha256: string | null;
  force: boolean;
  platform: string;
}

export interface UpdateProgress {
  phase: "downloading" | "verifying" | "installing";
  downloaded: number;
  total: number | null;
  percent: number | null;
}

export interface Distribution {
  count: number;
  min: number;
  p50: number;
  p90: number;
  max: number;
}

export interface Overview {
  sessions: number;
  turns: number;
  turns_with_end_marker: number;
  turns_with_reported_duration: number;
  turns_with_estimated_duration: number;
  turns_without_split: number;
  calendar_ms: number;
  active_ms: number;
  split_ms: number;
  idle_ms: number;
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
  steps: number;
  steps_with_usage: number;
  tool_calls: number;
  tool_failures: number;
  model_errors: number;
  input_tokens: number | null;
  cached_tokens: number | null;
  output_tokens: number | null;
  reasoning_tokens: number | null;
  cost_by_unit: Record<string, number | null>;
  session_cost_by_unit: Record<string, number | null>;
  sessions_with_cost: number;
  session_context_tokens: number | null;
  turn_duration_ms: Distribution;
  step_latency_ms: Distribution;
  by_tool: { tool: string; calls: number; failures: number; ms: number | null }[];
  by_model: {
    model: string;
    steps: number;
    ms: number | null;
    input_tokens: number | null;
    output_tokens: number | null;
    cost: number | null;
  }[];
  end_reasons: Record<string, number>;
  warnings: Record<string, unknown>;
  sources: Record<OverviewFigure, Provenance>;
}

/** One source application's runs under one benchmark label. */
export interface BenchmarkEntry {
  agent: Agent;
  runs: number;
  duration_ms: Distribution;
  avg_duration_ms: number;
  duration_source: Provenance;
  split_runs: number;
  split_ms: number;
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  tool_calls: number;
  tool_failures: number;
  model_errors: number;
  output_tokens: number | null;
  cost_by_unit: Record<string, number | null>;
  session_cost_by_unit: Record<string, number | null>;
}
export interface BenchmarkLabel {
  label: string;
  total_runs: number;
  agents: BenchmarkEntry[];
}

export interface Coverage {
  agent: Agent;
  applies_to: string;
  app_version: string | null;
  rows: { metric: CapabilityMetric; source: Provenance; note: string }[];
}

export interface Structure {
  kinds: string[];
  fields: Record<string, string[]>;
  /** Kinds that had more fields than a fingerprint keeps; present only when there are some. */
  crowded?: string[];
  /** More kinds were met than a fingerprint keeps. */
  more_kinds?: boolean;
}
export interface FingerprintReport {
  app_version: string | null;
  baseline_version: string | null;
  baseline_digest: string;
  seen_digest: string;
  additions: Structure;
  addition_lines: string[];
  updated_at_ms: number;
}
/** What a source skipped or doubted; counters are present always, unknown types only when there are some. */
export interface SourceWarnings {
  unknown_event_types?: Record<string, number>;
  skipped_lines: number;
  events_without_timestamp: number;
  orphan_tool_results: number;
  orphan_model_events: number;
  out_of_order_events: number;
  duplicate_usage_records: number;
  inconsistent_reported_durations: number;
}
export interface SourceStatus {
  agent: Agent;
  implemented: boolean;
  root: string | null;
  root_found: boolean;
  app_version: string | null;
  sources: number;
  sessions: number;
  turns: number;
  last_parsed_ms: number | null;
  warnings: SourceWarnings;
  fingerprint: FingerprintReport | null;
}

export interface Settings {
  show_titles: boolean;
}

// Tasks and turns: the task list, one task with its turns, turn rows and one turn in full.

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

/** A page of matching turns; `total` counts every match, not only the page. Turns without a step are left out. */
export interface TurnPage {
  total: number;
  rows: TurnRow[];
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

/** A session at one end of a subagent link, with the turn and step of the call that started the subagent. */
export interface SessionLink {
  session_rowid: number;
  session_id: string;
  title?: string;
  started_ms: number | null;
  ended_ms: number | null;
  turn_count: number;
  active_ms: number;
  turn_id: number | null;
  turn_ordinal: number | null;
  step_seq: number | null;
}

/** The session that started this one, if it is a subagent, and the subagents it started itself. */
export interface SubagentLinks {
  parent: SessionLink | null;
  subagents: SessionLink[];
}

/** The time of a set of turns, as the trend's points and the projects give it. */
export interface TimeTotals {
  turns: number;
  active_ms: number;
  /** Active time of the turns with a split; the four buckets split this. */
  split_ms: number;
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
  tool_failures: number;
}

/** One local day (or hour); a turn counts on the day it started. */
export interface TrendPoint extends TimeTotals {
  start_ms: number;
  label: string;
  p50_turn_ms: number | null;
}

export interface Trend {
  step: TrendStep;
  placement: "start";
  points: TrendPoint[];
}

/** A project: a group where the source names one, else the ungrouped sessions of one workspace (by hash). */
export interface ProjectRow extends TimeTotals {
  group: string | null;
  workspace_hash: string | null;
  tasks: number;
  model_errors: number;
  cost_by_unit: Record<string, number | null>;
}

/** A page of tasks found over the whole store, with the total and the count per group of every match. */
export type AlertSeverity = "critical" | "warning" | "notice";
export type AlertRule = "tool-failures" | "model-errors" | "user-wait" | "slow-turns" | "context";

/** The alerts of every task of a filter (only tasks that have one), and the median the slow-turn rule used. */
export interface AlertReport {
  median_turn_ms: number | null;
  tasks: {
    session_rowid: number;
    group: string | null;
    alerts: { rule: AlertRule; severity: AlertSeverity }[];
    /** Only when asked for with `with_last_active`. */
    last_active_ms?: number;
  }[];
}

export interface TaskPage {
  total: number;
  groups: { group: string | null; count: number }[];
  rows: Task[];
}
