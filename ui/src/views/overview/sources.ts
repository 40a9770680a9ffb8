// What the overview says of the applications whose data was or was not read, so a home holding one
// application's data (or none) sees why the others are empty.
import type { SourceStatus } from "../../bridge/results";
import { formatCount } from "../../lib/format";
import { agentNames, notFoundText } from "../../lib/sourcesFound";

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
    const each = read.map((s) => `${agentNames([s])}（${formatCount(s.sessions)} 个会话、${formatCount(s.turns)} 轮）`);
    parts.push(`读到了 ${each.join("、")}`);
  }
  if (empty.length) parts.push(`${agentNames(empty)} 的数据目录找到了，还没有读到轮次`);
  if (missing.length) parts.push(notFoundText(missing));
  return parts.join("；");
}
