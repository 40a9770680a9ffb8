// The native commands by name with their arguments and results, and the events by name with their payloads.
// Results the views do not read yet are `unknown`.
import type {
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
  TaskDetail,
  Trend,
  TurnDetail,
  TurnRow,
  UpdateInfo,
  UpdateProgress,
} from "./results";
import type { Agent, SessionKind } from "./values";

export interface TurnFilter {
  agents?: Agent[];
  kinds?: SessionKind[];
  since_ms?: number | null;
  until_ms?: number | null;
  recent?: number | null;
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
  tasks: { args: { filter: TurnFilter; limit: number; offset?: number }; result: Task[] };
  task: { args: { sessionRowid: number }; result: TaskDetail | null };
  subagents: { args: { sessionRowid: number }; result: SubagentLinks | null };
  turns: { args: { filter: TurnFilter; limit: number; offset?: number }; result: TurnRow[] };
  turn: { args: { id: number }; result: TurnDetail | null };
  count: { args: { filter: TurnFilter }; result: number };
  trend: { args: { filter: TurnFilter; step?: "day" | "hour" }; result: Trend };
  projects: { args: { filter: TurnFilter }; result: ProjectRow[] };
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
