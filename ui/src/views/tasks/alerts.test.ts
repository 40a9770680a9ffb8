import { describe, expect, it } from "vitest";
import type { AlertReport } from "../../bridge/results";
import { task } from "../../testing/tasks";
import { findingsByTask, taskAlerts, topSeverity, type AlertRule } from "./alerts";

const report: AlertReport = {
  median_turn_ms: 60_000,
  tasks: [
    {
      session_rowid: 7,
      group: "docs",
      alerts: [
        { rule: "tool-failures", severity: "critical" },
        { rule: "model-errors", severity: "notice" },
      ],
    },
  ],
};

describe("alerts", () => {
  it("keys each finding by task, rule and severity, so a read alert comes back only when it gets worse", () => {
    const found = findingsByTask(report).get(7)!;
    expect(found.group).toBe("docs");
    expect(found.findings.map((f) => f.key)).toEqual(["7:tool-failures:critical", "7:model-errors:notice"]);
    expect(findingsByTask(null).size).toBe(0);
  });

  it.each<[AlertRule, string]>([
    ["tool-failures", "工具失败 50 次，占调用的 50.0%"],
    ["model-errors", "模型报错 2 次"],
    ["user-wait", "等待用户共 12 分 0 秒"],
    ["slow-turns", "平均每轮 5 分 0 秒，是中位数的 5.0 倍"],
    ["context", "上下文已有 12.0 万 token"],
  ])("words %s in the task's own figures", (rule, text) => {
    const t = task({
      tool_fail_count: 50,
      tool_call_count: 100,
      model_error_count: 2,
      interaction_ms: 12 * 60_000,
      turn_count: 2,
      active_ms: 10 * 60_000,
      context: { ...task().context!, total_tokens: 120_000 },
    });
    const [alert] = taskAlerts(t, [{ key: "k", rule, severity: "warning" }], 60_000);
    expect(alert).toEqual({ key: "k", rule, severity: "warning", text });
  });

  it("names the worst severity", () => {
    expect(topSeverity(findingsByTask(report).get(7)!.findings)).toBe("critical");
    expect(topSeverity([])).toBeNull();
  });
});
