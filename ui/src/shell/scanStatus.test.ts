import { describe, expect, it } from "vitest";
import type { ScanAgentReport, ScanProgress } from "../bridge/results";
import { scanPercent, scanStatusText, type ScanState } from "./scanStatus";

const progress = (phase: ScanProgress["phase"], done: number, total: number): ScanState => ({
  kind: "running",
  force: false,
  progress: { agent: "workbuddy", phase, done, total },
});

const agentReport = (over: Partial<ScanAgentReport>): ScanAgentReport => ({
  agent: "workbuddy",
  implemented: true,
  root: "/home/u/.workbuddy",
  root_found: true,
  app_version: null,
  discovered: 0,
  parsed: 0,
  unchanged: 0,
  removed: 0,
  failures: [],
  elapsed_ms: 0,
  ...over,
});

describe("scan box", () => {
  it.each<[string, ScanState, number, string]>([
    ["idle", { kind: "idle" }, 0, "读取本机各应用的最新会话"],
    ["started, no event yet", { kind: "running", force: false, progress: null }, 0, "正在准备扫描…"],
    ["discovering", progress("discovering", 0, 0), 0, "正在查找 WorkBuddy 的会话…"],
    ["parsing", progress("parsing", 3, 12), 25, "正在解析 WorkBuddy：3 / 12"],
    ["done with nothing to count", progress("done", 0, 0), 100, "WorkBuddy 已扫描完"],
    ["done beyond total", progress("parsing", 14, 12), 100, "正在解析 WorkBuddy：14 / 12"],
    ["rejected", { kind: "failed", message: "已经有一个扫描在进行了" }, 0, "已经有一个扫描在进行了"],
    [
      "finished with changes and failures",
      {
        kind: "finished",
        force: false,
        report: {
          agents: [
            agentReport({ parsed: 3, removed: 1, elapsed_ms: 800, failures: [{ label: "a", error: "x" }] }),
            agentReport({ agent: "qwenwork", parsed: 2, elapsed_ms: 1700 }),
          ],
        },
      },
      100,
      "扫描完成：更新 5 个会话，移除 1 个，1 个读取失败（耗时 2.5 秒）；读取了 WorkBuddy、千问办公",
    ],
    [
      "finished without changes",
      { kind: "finished", force: false, report: { agents: [agentReport({ discovered: 9, unchanged: 9, elapsed_ms: 40 })] } },
      100,
      "扫描完成：没有新的会话（耗时 40 毫秒）；读取了 WorkBuddy",
    ],
    [
      "finished reading one application of three",
      {
        kind: "finished",
        force: false,
        report: {
          agents: [
            agentReport({ root: "/home/u/.workbuddy", root_found: false }),
            agentReport({ agent: "qwenwork", root: "/home/u/.qwenworkcn", discovered: 3, parsed: 3, elapsed_ms: 90 }),
            agentReport({ agent: "doubaowork", root: null, root_found: false }),
          ],
        },
      },
      100,
      "扫描完成：更新 3 个会话（耗时 90 毫秒）；读取了 千问办公；没有找到 WorkBuddy、豆包工作 的数据",
    ],
    [
      "finished finding no application's data",
      {
        kind: "finished",
        force: false,
        report: {
          agents: [
            agentReport({ root_found: false }),
            agentReport({ agent: "qwenwork", root: "/home/u/.qwenworkcn", root_found: false }),
            agentReport({ agent: "doubaowork", root: null, root_found: false }),
          ],
        },
      },
      100,
      "扫描完成：没有找到 WorkBuddy、千问办公、豆包工作 的数据（查找了 /home/u/.workbuddy、/home/u/.qwenworkcn）",
    ],
    [
      "finished with one folder found but empty",
      {
        kind: "finished",
        force: false,
        report: { agents: [agentReport({}), agentReport({ agent: "qwenwork", root: "/home/u/.qwenworkcn", root_found: false })] },
      },
      100,
      "扫描完成：没有找到 千问办公 的数据（查找了 /home/u/.qwenworkcn）；WorkBuddy 的数据目录里还没有会话",
    ],
  ])("%s", (_name, state, percent, text) => {
    expect(scanPercent(state)).toBe(percent);
    expect(scanStatusText(state)).toBe(text);
  });
});
