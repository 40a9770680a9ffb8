import { describe, expect, it } from "vitest";
import type { SourceStatus } from "../bridge/results";
import { emptyStoreText, SCAN_FIRST } from "./EmptyList";

const source = (agent: SourceStatus["agent"], over: Partial<SourceStatus>) =>
  ({ agent, implemented: true, root: `~/${agent}`, root_found: true, turns: 0, ...over }) as SourceStatus;

describe("the empty store's text", () => {
  it.each([
    ["unknown until the status arrives", null, null],
    ["nothing to say once any application has turns", [source("workbuddy", { turns: 3 }), source("qwenwork", {})], null],
    ["a data folder found and nothing read: scan", [source("workbuddy", {}), source("qwenwork", { root_found: false })], SCAN_FIRST],
    [
      "no data folder found: say where it looked",
      [
        source("workbuddy", { root_found: false }),
        source("qwenwork", { root_found: false }),
        source("doubaowork", { implemented: false, root_found: false }),
      ],
      "还没有读到任何轮次：没有找到 WorkBuddy、千问办公 的数据（查找了 ~/workbuddy、~/qwenwork）。用过其中一个应用之后，点左下角「立即扫描」。",
    ],
  ])("%s", (_name, status, text) => {
    expect(emptyStoreText(status as SourceStatus[] | null)).toBe(text);
  });
});
