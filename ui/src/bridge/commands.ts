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
import type { Agent, ExportFormat, SessionKind, TaskSort, TrendStep, TurnSort } from "./values";
import type { COMMAND_ARGS } from "./wire";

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

export interface FindTasksArgs {
  filter: TurnFilter;
  query?: string;
  /** Absent: every group; null: the ungrouped tasks. */
  group?: string | null;
  /** With group null: the ungrouped tasks of this workspace (null: of none known). */
  workspace_hash?: string | null;
  sort?: TaskSort;
  descending?: boolean;
  limit: number;
  offset?: number;
}

interface Commands {
  scan: { args: { force: boolean }; result: ScanReport };
  app_version: { args: NoArgs; result: string };
  overview: { args: { filter: TurnFilter }; result: Overview };
  export_overview: { args: { filter: TurnFilter; format: ExportFormat }; result: string };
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
  trend: { args: { filter: TurnFilter; step?: TrendStep }; result: Trend };
  projects: { args: { filter: TurnFilter }; result: ProjectRow[] };
  find_tasks: { args: FindTasksArgs; result: TaskPage };
  task_alerts: { args: { filter: TurnFilter; with_last_active?: boolean }; result: AlertReport };
  export_turn: { args: { id: number; format: ExportFormat }; result: string };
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

/** Every command here is one the native side runs, asked with only the arguments it reads (see wire.ts). */
type ArgNames<A> = string extends keyof A ? never : keyof A; // NoArgs names none
type Undeclared = {
  [N in CommandName]: N extends keyof typeof COMMAND_ARGS ? Exclude<ArgNames<Commands[N]["args"]>, (typeof COMMAND_ARGS)[N][number]> : N;
}[CommandName];
export const commandsMatchTheWire: [Undeclared] extends [never] ? true : Undeclared = true;
export type CommandArgs<N extends CommandName> = Commands[N]["args"];
export type CommandResult<N extends CommandName> = Commands[N]["result"];

interface Events {
  "scan-progress": ScanProgress;
  "data-updated": ScanReport;
  "runtally://update-progress": UpdateProgress;
}
export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E];
