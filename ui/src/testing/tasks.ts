// A task row for tests: a quiet task that raises no alert; tests change what they need.
import type { FindTasksArgs } from "../bridge/commands";
import type { Task, TaskPage, TurnFacts, TurnRow } from "../bridge/results";

/** `over` changes figures; `drop` removes optional keys, as the native side leaves absent values out. */
export function task(over: Partial<Task> = {}, ...drop: (keyof Task)[]): Task {
  const t: Task = {
    session_rowid: 1,
    session_id: "5f2c9a1e-0b7d-4c1a-9e55-3b2f1d0c8a77",
    session_kind: "main",
    title: "整理周报",
    group_name: "工作",
    started_ms: 1_760_000_000_000,
    last_active_ms: 1_760_000_600_000,
    turn_count: 4,
    active_ms: 240_000,
    model_ms: 150_000,
    tool_ms: 80_000,
    interaction_ms: 10_000,
    other_ms: 10_000,
    step_count: 20,
    tool_call_count: 30,
    tool_fail_count: 0,
    model_error_count: 0,
    input_tokens: 100_000,
    cached_tokens: 60_000,
    output_tokens: 5_000,
    reasoning_tokens: null,
    cost: 0.5,
    cost_unit: "USD",
    dominant_model: "glm-4.6",
    top_tool: "Read",
    top_tool_ms: 30_000,
    context: {
      total_tokens: 40_000,
      system_prompt_tokens: 8_000,
      conversation_tokens: 20_000,
      tools_tokens: 8_000,
      mcp_tokens: 2_000,
      skills_tokens: 2_000,
    },
    ...over,
  };
  return Object.fromEntries(Object.entries(t).filter(([key]) => !drop.includes(key as keyof Task))) as unknown as Task;
}

/** A turn row for tests: one quiet turn of `task()`'s session; `over` changes the turn's own facts. */
export function turnRow(id: number, over: Partial<TurnFacts> = {}): TurnRow {
  return {
    id,
    session_rowid: 1,
    session_id: "5f2c9a1e-0b7d-4c1a-9e55-3b2f1d0c8a77",
    session_kind: "main",
    session_title: "整理周报",
    agent: "workbuddy",
    workspace_hash: null,
    source_mtime_ms: 1_760_000_600_000,
    turn: {
      ordinal: id,
      started_ms: 1_760_000_000_000 + id * 60_000,
      ended_ms: 1_760_000_030_000 + id * 60_000,
      marker_ms: null,
      model_ms: 20_000,
      tool_ms: 8_000,
      interaction_ms: 0,
      other_ms: 2_000,
      step_count: 3,
      steps_with_usage: 3,
      tool_call_count: 2,
      tool_fail_count: 0,
      model_error_count: 0,
      usage: { input_tokens: 1_000, output_tokens: 100, cached_tokens: 500, reasoning_tokens: null, cost: null, cost_unit: null },
      tool_stats: {},
      model_stats: {},
      steps: [],
      duration_source: "inferred",
      split: "inferred",
      ...over,
    },
  };
}

/** find_tasks over `all`, as the store answers it: words in names and groups, a group, a sort by name or time, a page. */
export function findTasksIn(all: Task[], args: FindTasksArgs): TaskPage {
  const words = (args.query ?? "").toLowerCase().split(/\s+/).filter(Boolean);
  const hay = (t: Task) => [t.title, t.group_name, t.session_id, t.dominant_model, t.top_tool].join("\n").toLowerCase();
  const matched = all.filter((t) => words.every((w) => hay(t).includes(w)));
  const counts = new Map<string | null, number>();
  for (const t of matched) counts.set(t.group_name ?? null, (counts.get(t.group_name ?? null) ?? 0) + 1);
  const groups = [...counts]
    .sort(([a], [b]) => (a === null ? 1 : b === null ? -1 : a.localeCompare(b, "zh-CN")))
    .map(([group, count]) => ({ group, count }));
  const inGroup = args.group === undefined ? matched : matched.filter((t) => (t.group_name ?? null) === args.group);
  const sorted = args.sort === "name" ? [...inGroup].sort((a, b) => (a.title ?? "").localeCompare(b.title ?? "", "zh-CN")) : inGroup;
  if (args.descending === false) sorted.reverse();
  const offset = args.offset ?? 0;
  return { total: inGroup.length, groups, rows: sorted.slice(offset, offset + args.limit) };
}
