// The native commands by name with their arguments and results, and the events by name with their payloads.
// Results the views do not read yet are `unknown`.
import type {
  AlertReport,
  BenchmarkLabel,
  Coverage,
  Overview,
  ProjectRow,
  ScanProgress,
  ScanReport,
  Settings,
  SubagentLinks,
  SourceStatus,
  Task,
  TaskPage,
  TaskDetail,
  Trend,
  TurnDetail,
  TurnPage,
  TurnRow,
  UpdateInfo,
  UpdateProgress,
} from "./results";
import type { Agent, SessionKind, TurnSort } from "./values";

export interface TurnFilter {
  agents?: Agent[];
  kinds?: SessionKind[];
  since_ms?: number | null;
  until_ms?: number | null;
  recent?: number | null;
}

/** A project as the projects view names it: a group, or (group null) the ungrouped sessions of one workspace. */
export interface ProjectRef {
  group: string | null;
  /** Only for the ungrouped: the workspace's hash, null for the sessions without one, absent for every workspace. */
  workspace_hash?: string | null;
}

/** Turns over the whole store: words, conditions on a turn, a sort and a page. */
export interface FindTurnsArgs {
  filter: TurnFilter;
  query?: string;
  tool?: string;
  model?: string;
  /** Turns with a failed tool call or a model error. */
  failed?: boolean;
  /** Turns that waited for the user. */
  waiting?: boolean;
  project?: ProjectRef;
  sort?: TurnSort;
  /** True unless given. */
  descending?: boolean;
  limit: number;
  offset?: number;
}

export type NoArgs = Record<string, never>;

export type TaskSortKey =
  "last_active" | "name" | "turns" | "active" | "tool_calls" | "tool_failures" | "model_errors" | "input_tokens" | "cost" | "accounted";

export interface FindTasksArgs {
  filter: TurnFilter;
  query?: string;
  /** Absent: every group; null: the ungrouped tasks. */
  group?: string | null;
  /** With group null: the ungrouped tasks of this workspace (null: of none known). */
  workspace_hash?: string | null;
  sort?: TaskSortKey;
  descending?: boolean;
  limit: number;
  offset?: number;
}

interface Commands {
  scan: { args: { force: boolean }; result: ScanReport };
  app_version: { args: NoArgs; result: string };
  overview: { args: { filter: TurnFilter }; result: Overview };
  export_overview: { args: { filter: TurnFilter; format: "markdown" | "csv" }; result: string };
  save_export: { args: { filename: string; content: string }; result: string };
  reveal_in_finder: { args: { path: string }; result: unknown };
  check_update: { args: NoArgs; result: UpdateInfo };
  install_update: { args: { downloadUrl: string; sha256?: string }; result: null };
  tasks: { args: { filter: TurnFilter; limit: number; offset?: number }; result: Task[] };
  task: { args: { sessionRowid: number }; result: TaskDetail | null };
  subagents: { args: { sessionRowid: number }; result: SubagentLinks | null };
  turns: { args: { filter: TurnFilter; limit: number; offset?: number }; result: TurnRow[] };
  turn: { args: { id: number }; result: TurnDetail | null };
  find_turns: { args: FindTurnsArgs; result: TurnPage };
  count: { args: { filter: TurnFilter }; result: number };
  trend: { args: { filter: TurnFilter; step?: "day" | "hour" }; result: Trend };
  projects: { args: { filter: TurnFilter }; result: ProjectRow[] };
  find_tasks: { args: FindTasksArgs; result: TaskPage };
  task_alerts: { args: { filter: TurnFilter; with_last_active?: boolean }; result: AlertReport };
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
