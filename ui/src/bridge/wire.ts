// Written from the native command table and value sets by tests/app/wire_file_test.cpp; do not edit.
// After changing either: RUNTALLY_WRITE_UI_FILES=1 ctest --preset dev -R UiFiles

/** Every command the native side runs, with the names of the arguments it reads. */
export const COMMAND_ARGS = {
  scan: ["force"],
  overview: ["filter"],
  export_overview: ["filter", "format"],
  tasks: ["filter", "limit", "offset"],
  task: ["sessionRowid"],
  subagents: ["sessionRowid"],
  turns: ["filter", "limit", "offset"],
  turn: ["id"],
  export_turn: ["id", "format"],
  count: ["filter"],
  trend: ["filter", "step"],
  projects: ["filter"],
  find_tasks: ["filter", "query", "descending", "limit", "offset", "sort", "group", "workspace_hash"],
  find_turns: ["filter", "query", "descending", "limit", "offset", "sort", "tool", "model", "failed", "waiting", "project"],
  task_alerts: ["filter", "with_last_active"],
  status: [],
  review: ["agent"],
  coverage: [],
  settings: [],
  set_show_titles: ["show"],
  set_benchmark: ["id", "label"],
  set_task_benchmark: ["sessionRowid", "label"],
  benchmarks: [],
  benchmark_labels: [],
  clear_store: [],
  save_export: ["filename", "content"],
  reveal_in_finder: ["path"],
  app_version: [],
  check_update: [],
  install_update: ["downloadUrl", "sha256"],
} as const;

/** The source applications, in registry order. */
export const AGENTS = ["workbuddy", "qwenwork", "doubaowork"] as const;

/** Session kinds. */
export const SESSION_KINDS = ["main", "subagent"] as const;

/** How a figure was obtained. */
export const PROVENANCES = ["reported", "inferred", "estimated", "missing"] as const;

/** Kinds of step. */
export const STEP_KINDS = ["user_prompt", "model_output", "tool_result", "turn_end", "context_snapshot"] as const;

/** Where a step's time goes. */
export const STEP_BUCKETS = ["model", "tool", "interaction", "other"] as const;

/** What the task search can order its tasks by. */
export const TASK_SORTS = [
  "last_active",
  "name",
  "turns",
  "active",
  "tool_calls",
  "tool_failures",
  "model_errors",
  "input_tokens",
  "cost",
  "accounted",
] as const;

/** What the turn search can order its turns by. */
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

/** The trend's steps. */
export const TREND_STEPS = ["day", "hour"] as const;

/** The formats of an export. */
export const EXPORT_FORMATS = ["markdown", "csv"] as const;
