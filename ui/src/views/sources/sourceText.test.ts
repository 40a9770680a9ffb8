import { describe, expect, it } from "vitest";
import type { Coverage } from "../../bridge/results";
import { quietWarnings, sourceStatus } from "../../testing/sources";
import { sourcePills, warningLines } from "./sourceText";

const quiet = quietWarnings;
const status = sourceStatus;
const coverage: Coverage = { agent: "workbuddy", applies_to: "5.x", app_version: "5.2.1", rows: [] };
const drift = {
  app_version: "5.3.0",
  baseline_version: "5.2.1",
  baseline_digest: "0000000000000000",
  seen_digest: "1111111111111111",
  additions: { kinds: ["event:sandbox"], fields: {} },
  addition_lines: ["新的事件类型：sandbox"],
  updated_at_ms: 0,
};

describe("warningLines", () => {
  it("says nothing of a quiet source", () => {
    expect(warningLines(quiet)).toEqual([]);
  });

  it("names each counter that is not zero, then the unknown types by frequency", () => {
    expect(
      warningLines({
        ...quiet,
        skipped_lines: 1200,
        orphan_tool_results: 3,
        unknown_event_types: { "message:tool": 2, compact: 9, beta: 2, gone: 0 },
      }),
    ).toEqual([
      "跳过了读不懂的行：1,200 次",
      "工具结果对不上调用：3 次",
      "未知的事件类型 compact：9 次",
      "未知的事件类型 beta：2 次",
      "未知的事件类型 message:tool：2 次",
    ]);
  });
});

describe("sourcePills", () => {
  const text = (pills: { text: string; ok: boolean }[]) => pills.map((p) => `${p.ok ? "ok" : "warn"} ${p.text}`);

  it.each([
    ["a healthy source", status({}), ["ok 已安装 v5.2.1", "ok 能力表按 5.x", "ok 已读 24 个源文件"]],
    [
      "a source whose data directory is missing",
      status({ app_version: null, root_found: false, sources: 0 }),
      ["ok 已安装 v5.2.1", "ok 能力表按 5.x", "warn 没找到数据目录"],
    ],
    ["a found source not scanned yet", status({ sources: 0 }), ["ok 已安装 v5.2.1", "ok 能力表按 5.x", "warn 还没扫描到数据"]],
    [
      "warnings and a changed structure",
      status({ warnings: { ...quiet, out_of_order_events: 2 }, fingerprint: drift }),
      ["ok 已安装 v5.2.1", "ok 能力表按 5.x", "ok 已读 24 个源文件", "warn 1 类告警", "warn 数据结构有变化"],
    ],
    [
      "a reviewed structure",
      status({ fingerprint: { ...drift, additions: { kinds: [], fields: {} }, addition_lines: [] } }),
      ["ok 已安装 v5.2.1", "ok 能力表按 5.x", "ok 已读 24 个源文件"],
    ],
  ])("%s", (_name, s, pills) => {
    expect(text(sourcePills(s, coverage))).toEqual(pills);
  });

  it("says when no version was read at all, and needs no status to head the capabilities", () => {
    expect(text(sourcePills(undefined, { ...coverage, app_version: null }))).toEqual(["warn 没读到安装版本", "ok 能力表按 5.x"]);
  });
});
