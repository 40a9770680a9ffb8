// Shapes of the native commands and events the interface uses. Results the views do not read yet are `unknown`.
import type { Task, TaskDetail, TurnDetail, TurnRow } from "./taskTypes";

export type Agent = "workbuddy" | "qwenwork" | "doubaowork";
export type SessionKind = "main" | "subagent";
export type Provenance = "reported" | "inferred" | "estimated" | "missing";

export interface TurnFilter {
  agents?: Agent[];
  kinds?: SessionKind[];
  since_ms?: number | null;
  until_ms?: number | null;
  recent?: number | null;
}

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

export interface Coverage {
  agent: Agent;
  applies_to: string;
  app_version: string | null;
  rows: { metric: CapabilityMetric; source: Provenance; note: string }[];
}

export interface Structure {
  kinds: string[];
  fields: Record<string, string[]>;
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

export type NoArgs = Record<string, never>;

interface Commands {
  scan: { args: { force: boolean }; result: ScanReport };
  app_version: { args: NoArgs; result: string };
  overview: { args: { filter: TurnFilter }; result: Overview };
  export_overview: { args: { filter: TurnFilter; format: "markdown" | "csv" }; result: string };
  save_export: { args: { filename: string; content: string }; result: string };
  reveal_in_finder: { args: { path: string }; result: unknown };
  check_update: { args: NoArgs; result: UpdateInfo };
  install_update: { args: { downloadUrl: string; sha256?: string }; result: null };
  tasks: { args: { filter: TurnFilter; limit: number }; result: Task[] };
  task: { args: { sessionRowid: number }; result: TaskDetail | null };
  turns: { args: { filter: TurnFilter; limit: number }; result: TurnRow[] };
  turn: { args: { id: number }; result: TurnDetail | null };
  count: { args: { filter: TurnFilter }; result: number };
  export_turn: { args: { id: number; format: "markdown" | "csv" }; result: string };
  coverage: { args: NoArgs; result: Coverage[] };
  status: { args: NoArgs; result: SourceStatus[] };
  review: { args: { agent: Agent }; result: null };
  settings: { args: NoArgs; result: Settings };
  set_show_titles: { args: { show: boolean }; result: Settings };
  set_benchmark: { args: { id: number; label: string | null }; result: string | null };
  set_task_benchmark: { args: { sessionRowid: number; label: string | null }; result: string | null };
  benchmarks: { args: NoArgs; result: BenchmarkLabel[] };
  benchmark_labels: { args: NoArgs; result: string[] };
  clear_store: { args: NoArgs; result: null };
}

export type CommandName = keyof Commands;
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
export type CommandResult<N extends CommandName> = Commands[N]["result"];

interface Events {
  "scan-progress": ScanProgress;
  "data-updated": ScanReport;
  "runtally://update-progress": UpdateProgress;
}
export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E];
