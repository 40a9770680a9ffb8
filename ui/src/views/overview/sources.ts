// What the overview says of the applications whose data was or was not read, so a home holding one
// application's data (or none) sees why the others are empty.
import type { SourceStatus } from "../../bridge/results";
import { AGENT_LABELS } from "../../bridge/values";
import { formatCount } from "../../lib/format";

const names = (sources: SourceStatus[]) => sources.map((s) => AGENT_LABELS[s.agent] ?? s.agent).join("、");

/** Null when every readable application has turns in the store: then there is nothing to explain. */
export function describeSources(status: SourceStatus[] | null): string | null {
  if (!status) return null;
  const readable = status.filter((s) => s.implemented);
  if (readable.every((s) => s.turns > 0)) return null;
  const read = readable.filter((s) => s.turns > 0);
  const empty = readable.filter((s) => s.turns === 0 && s.root_found);
  const missing = readable.filter((s) => !s.root_found);
  const parts: string[] = [];
  if (read.length) {
    const each = read.map(
      (s) => `${AGENT_LABELS[s.agent] ?? s.agent}（${formatCount(s.sessions)} 个会话、${formatCount(s.turns)} 轮）`,
    );
    parts.push(`读到了 ${each.join("、")}`);
  }
  if (empty.length) parts.push(`${names(empty)} 的数据目录找到了，还没有读到轮次`);
  if (missing.length) {
    const roots = missing.flatMap((s) => (s.root ? [s.root] : []));
    parts.push(`没有找到 ${names(missing)} 的数据${roots.length ? `（查找了 ${roots.join("、")}）` : ""}`);
  }
  return parts.join("；");
}
