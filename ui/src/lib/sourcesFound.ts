// How the scan box and the overview name applications, and the ones whose data folder was not found.
import { AGENT_LABELS, type Agent } from "../bridge/values";

interface Source {
  agent: Agent;
  root: string | null;
}

/** "WorkBuddy、千问办公" */
export function agentNames(sources: { agent: Agent }[]): string {
  return sources.map((s) => AGENT_LABELS[s.agent] ?? s.agent).join("、");
}

/** "没有找到 千问办公 的数据（查找了 /home/u/.qwenworkcn）", naming the folders that were looked for. */
export function notFoundText(missing: Source[]): string {
  const roots = missing.flatMap((s) => (s.root ? [s.root] : []));
  return `没有找到 ${agentNames(missing)} 的数据${roots.length ? `（查找了 ${roots.join("、")}）` : ""}`;
}
