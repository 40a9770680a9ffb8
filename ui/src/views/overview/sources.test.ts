import { describe, expect, it } from "vitest";
import type { SourceStatus } from "../../bridge/results";
import { describeSources } from "./sources";

const source = (over: Partial<SourceStatus>): SourceStatus => ({
  agent: "workbuddy",
  implemented: true,
  root: "/home/u/.workbuddy",
  root_found: true,
  app_version: null,
  sources: 0,
  sessions: 0,
  turns: 0,
  last_parsed_ms: null,
  warnings: {} as SourceStatus["warnings"],
  fingerprint: null,
  ...over,
});

describe("the overview's line on what was read", () => {
  it.each<[string, SourceStatus[] | null, string | null]>([
    ["not asked yet", null, null],
    [
      "every application read",
      [
        source({ sessions: 2, turns: 5 }),
        source({ agent: "qwenwork", sessions: 1, turns: 1 }),
        source({ agent: "doubaowork", sessions: 1, turns: 1 }),
      ],
      null,
    ],
    [
      "a home with QwenWork data alone",
      [
        source({ root_found: false }),
        source({ agent: "qwenwork", root: "/home/u/.qwenworkcn", sessions: 3, turns: 1200 }),
        source({ agent: "doubaowork", root: null, root_found: false }),
      ],
      "读到了 千问办公（3 个会话、1,200 轮）；没有找到 WorkBuddy、豆包工作 的数据（查找了 /home/u/.workbuddy）",
    ],
    [
      "an empty home with one folder made",
      [
        source({}),
        source({ agent: "qwenwork", root: "/home/u/.qwenworkcn", root_found: false }),
        source({ agent: "doubaowork", implemented: false, root_found: false }),
      ],
      "WorkBuddy 的数据目录找到了，还没有读到轮次；没有找到 千问办公 的数据（查找了 /home/u/.qwenworkcn）",
    ],
  ])("%s", (_name, status, text) => {
    expect(describeSources(status)).toBe(text);
  });
});
