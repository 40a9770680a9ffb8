// What an empty list or view says. While the store holds no turn at all, every view says the same thing: how to
// fill it, or that no application's data was found. Only a store with turns blames the view's own choices.
import type { SourceStatus } from "../bridge/results";
import { invoke } from "../bridge/transport";
import { notFoundText } from "../lib/sourcesFound";
import { useCommand } from "../lib/useCommand";
import { Empty } from "./kit";

export const SCAN_FIRST = "还没有读到任何轮次：点左下角「立即扫描」读取本机的数据；到「数据源」可以看各应用的数据在哪里、读到了什么。";

/** The text for a store without turns; null while the status is unknown or once any application has turns. */
export function emptyStoreText(status: SourceStatus[] | null): string | null {
  if (!status) return null;
  const readable = status.filter((s) => s.implemented);
  if (readable.some((s) => s.turns > 0)) return null;
  if (readable.length > 0 && readable.every((s) => !s.root_found)) {
    return `还没有读到任何轮次：${notFoundText(readable)}。用过其中一个应用之后，点左下角「立即扫描」。`;
  }
  return SCAN_FIRST;
}

/** An empty list: the empty store's text when the store is empty, else `otherwise`. */
export function EmptyList({ otherwise }: { otherwise: string }) {
  const { data, loading } = useCommand("status", () => invoke("status"));
  if (loading && data === null) return <Empty>正在读取…</Empty>;
  return <Empty>{emptyStoreText(data) ?? otherwise}</Empty>;
}
