// The turn list's own choices as the address keeps them ("#/tasks?list=turns&tool=Read&failed=1"), what they ask
// find_turns for, and the links other pages use to open the list on a subset of turns. Values the list cannot use
// (an unknown application, a time that is no number) are left out rather than shown as an error: an address may
// be old or typed by hand.
import type { FindTurnsArgs, ProjectRef, TurnFilter } from "../bridge/commands";
import { AGENT_LABELS, AGENTS, TURN_SORTS, type Agent, type TurnSort } from "../bridge/values";
import { formatAddress, type Params } from "./address";
import type { SortState } from "./sorting";
import type { Bucket } from "./timeSplit";
import { WINDOW_KEY, type WindowChoice } from "./timeWindows";
import { formatSpan } from "./when";

/** The subset of turns the list shows, and their order. Absent keys do not narrow the list. */
export interface TurnQuery {
  tool?: string;
  model?: string;
  failed?: boolean;
  waiting?: boolean;
  project?: ProjectRef;
  agent?: Agent;
  since?: number;
  until?: number;
  /** Search words, as submitted. */
  text?: string;
  sort?: TurnSort;
  /** Order of `sort`; descending unless false. */
  desc?: boolean;
}

/** A link's subset of turns; `subagents` opens the list with subagent sessions included. */
export interface TurnsLink extends TurnQuery {
  subagents?: boolean;
}

export const DEFAULT_TURN_SORT: SortState<TurnSort> = { key: "started", desc: true };

const isAgent = (text: string | undefined): text is Agent => (AGENTS as readonly (string | undefined)[]).includes(text);
const isSort = (text: string | undefined): text is TurnSort => (TURN_SORTS as readonly (string | undefined)[]).includes(text);

/** Milliseconds since the epoch, written as plain digits. */
function parseMs(text: string | undefined): number | undefined {
  if (text === undefined || !/^\d{1,15}$/.test(text)) return undefined;
  return Number(text);
}

const nonEmpty = (text: string | undefined) => (text !== undefined && text !== "" ? text : undefined);

/**
 * The project an address's "group" and "ws" name, the same for the task and the turn list: "group=docs" a group;
 * "group=" every ungrouped session; with "ws=<hash>" those of one workspace, with "ws=" those of none known.
 */
export function projectOf(group: string, ws: string | undefined): ProjectRef {
  if (group !== "") return { group };
  return ws === undefined ? { group: null } : { group: null, workspace_hash: ws === "" ? null : ws };
}

export function projectParams(project: ProjectRef): { group: string; ws?: string } {
  if (project.group !== null) return { group: project.group };
  return project.workspace_hash === undefined ? { group: "" } : { group: "", ws: project.workspace_hash ?? "" };
}

export function turnQueryOf(params: Params): TurnQuery {
  const q: TurnQuery = {};
  const tool = nonEmpty(params.tool);
  if (tool !== undefined) q.tool = tool;
  const model = nonEmpty(params.model);
  if (model !== undefined) q.model = model;
  if (params.failed === "1") q.failed = true;
  if (params.waiting === "1") q.waiting = true;
  if (params.group !== undefined) q.project = projectOf(params.group, params.ws);
  if (isAgent(params.agent)) q.agent = params.agent;
  const since = parseMs(params.since);
  if (since !== undefined) q.since = since;
  const until = parseMs(params.until);
  if (until !== undefined) q.until = until;
  const text = params.tq?.trim();
  if (text) q.text = text;
  if (isSort(params.tsort)) q.sort = params.tsort;
  if (params.tdesc === "0") q.desc = false;
  return q;
}

/** The address keys of a query, the defaults left out so that plain addresses stay short. */
export function turnParams(q: TurnsLink): Record<string, string> {
  const p: Record<string, string> = {};
  if (q.subagents) p.kinds = "all";
  if (q.agent !== undefined) p.agent = q.agent;
  if (q.since !== undefined) p.since = String(q.since);
  if (q.until !== undefined) p.until = String(q.until);
  if (q.tool !== undefined) p.tool = q.tool;
  if (q.model !== undefined) p.model = q.model;
  if (q.failed) p.failed = "1";
  if (q.waiting) p.waiting = "1";
  if (q.project) Object.assign(p, projectParams(q.project));
  if (q.text) p.tq = q.text;
  if (q.sort !== undefined && q.sort !== DEFAULT_TURN_SORT.key) p.tsort = q.sort;
  if (q.desc === false) p.tdesc = "0";
  return p;
}

/** The turn list opened on `link`'s turns. */
export function turnsAddress(link: TurnsLink = {}): string {
  return formatAddress({ view: "tasks", params: { list: "turns", ...turnParams(link) } });
}

/** The part of a page's filter a link can carry: one application, the time window, subagents. */
export function linkScope(filter: TurnFilter): TurnsLink {
  const scope: TurnsLink = {};
  const [agent, ...others] = filter.agents ?? [];
  if (agent !== undefined && others.length === 0) scope.agent = agent;
  if (typeof filter.since_ms === "number") scope.since = filter.since_ms;
  if (typeof filter.until_ms === "number") scope.until = filter.until_ms;
  if (filter.kinds?.includes("subagent")) scope.subagents = true;
  return scope;
}

export function turnSort(q: TurnQuery): SortState<TurnSort> {
  return { key: q.sort ?? DEFAULT_TURN_SORT.key, desc: q.desc !== false };
}

/** What find_turns is asked for, but the page: the list's filter narrowed by the query's application and time. */
export function findTurnsArgs(filter: TurnFilter, q: TurnQuery): Omit<FindTurnsArgs, "limit" | "offset"> {
  const narrowed: TurnFilter = { ...filter };
  if (q.agent !== undefined) narrowed.agents = [q.agent];
  if (q.since !== undefined) narrowed.since_ms = q.since;
  if (q.until !== undefined) narrowed.until_ms = q.until;
  const sort = turnSort(q);
  return {
    filter: narrowed,
    ...(q.text !== undefined ? { query: q.text } : {}),
    ...(q.tool !== undefined ? { tool: q.tool } : {}),
    ...(q.model !== undefined ? { model: q.model } : {}),
    ...(q.failed ? { failed: true } : {}),
    ...(q.waiting ? { waiting: true } : {}),
    ...(q.project ? { project: q.project } : {}),
    sort: sort.key,
    descending: sort.desc,
  };
}

/** The task list's address keys for an application, a recent window and the sessions shown; defaults left out. */
export function taskListParams(agent: string, timeWindow: WindowChoice, kinds: string): Record<string, string> {
  return {
    ...(agent !== "all" ? { agent } : {}),
    ...(timeWindow !== "all" ? { [WINDOW_KEY]: timeWindow } : {}),
    ...(kinds !== "main" ? { kinds } : {}),
  };
}

/** What a project is called: its group, or 未分组 with the start of its workspace's hash. */
export function projectLabel(project: ProjectRef): string {
  if (project.group !== null) return project.group;
  if (project.workspace_hash === undefined) return "未分组";
  return project.workspace_hash !== null ? `未分组 · 工作区 ${project.workspace_hash.slice(0, 8)}` : "未分组 · 工作区未知";
}

/** The sorts that follow the share bar's buckets, and the time each orders by. */
const BUCKET_SORT_LABELS: Partial<Record<TurnSort, string>> = {
  model_time: "模型时间",
  tool_time: "工具时间（不含等待）",
  wrap_up_time: "收尾时间",
};

/** The bucket a sort follows, with the heading of the column that shows it; none for the other sorts. */
export function bucketSort(sort: TurnSort): { bucket: Bucket; label: string } | undefined {
  const label = BUCKET_SORT_LABELS[sort];
  const bucket = ({ model_time: "model", tool_time: "tool", wrap_up_time: "other" } as const)[sort as string];
  return label !== undefined && bucket !== undefined ? { bucket, label } : undefined;
}

/** The share bar's buckets as links: waiting to the turns that waited, the others to the turns with most of it. */
export function bucketLinks(scope: TurnsLink): Record<Bucket, string> {
  return {
    model: turnsAddress({ ...scope, sort: "model_time" }),
    tool: turnsAddress({ ...scope, sort: "tool_time" }),
    interaction: turnsAddress({ ...scope, waiting: true }),
    other: turnsAddress({ ...scope, sort: "wrap_up_time" }),
  };
}

/** An active filter as the list shows it, and the address keys that removing it clears. */
export interface TurnChip {
  label: string;
  clear: Record<string, null>;
}

export function turnChips(q: TurnQuery, nowMs: number = Date.now()): TurnChip[] {
  const chips: TurnChip[] = [];
  if (q.tool !== undefined) chips.push({ label: `工具：${q.tool}`, clear: { tool: null } });
  if (q.model !== undefined) chips.push({ label: `模型：${q.model}`, clear: { model: null } });
  if (q.failed) chips.push({ label: "失败的轮次", clear: { failed: null } });
  if (q.waiting) chips.push({ label: "等待用户的轮次", clear: { waiting: null } });
  if (q.project) chips.push({ label: `项目：${projectLabel(q.project)}`, clear: { group: null, ws: null } });
  if (q.agent !== undefined) chips.push({ label: `应用：${AGENT_LABELS[q.agent]}`, clear: { agent: null } });
  if (q.since !== undefined || q.until !== undefined) {
    chips.push({ label: `时间：${formatSpan(q.since, q.until, nowMs)}`, clear: { since: null, until: null } });
  }
  // A sort by one bucket of the time split comes from the share bar, not a heading, so a chip also undoes it.
  const bucket = q.sort !== undefined ? BUCKET_SORT_LABELS[q.sort] : undefined;
  if (bucket !== undefined) {
    chips.push({ label: `按${bucket}排序（${q.desc === false ? "最短" : "最长"}在前）`, clear: { tsort: null, tdesc: null } });
  }
  return chips;
}
