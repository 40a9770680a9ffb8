// The picker's rules: which turns a search text keeps, and how a turn is named when its task has no title.
import type { TurnFacts, TurnRow } from "../../bridge/results";
import { AGENT_LABELS, AGENTS, type Agent } from "../../bridge/values";
import { turnNumber } from "../../lib/turns";

/** The keys of a `turns` row that the picker reads. */
export type PickerTurn = Pick<
  TurnRow,
  "id" | "session_id" | "session_kind" | "session_title" | "session_group" | "benchmark_label" | "agent"
> & { turn: Pick<TurnFacts, "ordinal" | "started_ms" | "ended_ms"> };

/** The task's title, or the application and the start of the session id while titles are hidden or absent. */
export function turnName(row: PickerTurn): string {
  return row.session_title ?? `${AGENT_LABELS[row.agent]} 任务 ${row.session_id.slice(0, 8)}`;
}

/**
 * Every word of the search text must occur (ignoring case) in the title, group, label, application name or
 * session id, or be the turn's number as "#3"; an empty text keeps every row.
 */
export function turnMatches(row: PickerTurn, search: string): boolean {
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  const fields = [row.session_title, row.session_group, row.benchmark_label, AGENT_LABELS[row.agent], row.agent, row.session_id].flatMap(
    (f) => (f ? [f.toLowerCase()] : []),
  );
  return words.every((w) => w === `#${turnNumber(row.turn.ordinal)}` || fields.some((f) => f.includes(w)));
}

/**
 * What the store is asked for a search text: the words it matches itself, and the applications the words name.
 * Words naming an application or a turn number ("#3") are the picker's own; turnMatches then checks every word.
 */
export function pickerQuery(search: string): { query: string; agents: Agent[] } {
  const words = search.toLowerCase().split(/\s+/).filter(Boolean);
  const names = (a: Agent) => [a, AGENT_LABELS[a].toLowerCase()];
  const appWords = words.filter((w) => AGENTS.some((a) => names(a).some((n) => n.includes(w))));
  const query = words.filter((w) => !/^#\d+$/.test(w) && !appWords.includes(w)).join(" ");
  const agents = appWords.length ? AGENTS.filter((a) => appWords.every((w) => names(a).some((n) => n.includes(w)))) : [];
  return { query, agents };
}
