import { describe, expect, it } from "vitest";
import type { Task } from "../../bridge/results";
import { task } from "../../testing/tasks";
import { ALERT_THRESHOLDS as T, alertPeers, taskAlerts, topSeverity, type AlertRule, type Severity } from "./alerts";

const noPeers = { medianTurnMs: null };
const MIN = 60_000;

describe("taskAlerts", () => {
  it("raises nothing for a quiet task", () => {
    expect(taskAlerts(task(), noPeers)).toEqual([]);
  });

  it.each<[string, Partial<Task>, AlertRule, Severity | null]>([
    ["failures at the critical count", { tool_fail_count: T.toolFailuresCritical, tool_call_count: 500 }, "tool-failures", "critical"],
    ["failures just below it", { tool_fail_count: T.toolFailuresCritical - 1, tool_call_count: 500 }, "tool-failures", "warning"],
    ["few failures but a high rate", { tool_fail_count: 3, tool_call_count: T.toolFailureRateMinCalls }, "tool-failures", "critical"],
    ["a high rate over too few calls", { tool_fail_count: 2, tool_call_count: 4 }, "tool-failures", null],
    ["failures below the warning count", { tool_fail_count: T.toolFailuresWarning - 1, tool_call_count: 500 }, "tool-failures", null],
    ["model errors at the critical count", { model_error_count: T.modelErrorsCritical }, "model-errors", "critical"],
    ["model errors at the warning count", { model_error_count: T.modelErrorsWarning }, "model-errors", "warning"],
    ["a single model error", { model_error_count: 1 }, "model-errors", "notice"],
    ["a long wait for the user", { interaction_ms: 30 * MIN }, "user-wait", "warning"],
    ["a noticeable wait", { interaction_ms: 10 * MIN }, "user-wait", "notice"],
    ["a short wait", { interaction_ms: 10 * MIN - 1 }, "user-wait", null],
    ["a heavy context", { context: { ...task().context!, total_tokens: T.contextWarningTokens } }, "context", "warning"],
    ["a large context", { context: { ...task().context!, total_tokens: T.contextNoticeTokens } }, "context", "notice"],
  ])("%s", (_name, over, rule, severity) => {
    const found = taskAlerts(task(over), noPeers).filter((a) => a.rule === rule);
    expect(found.map((a) => a.severity)).toEqual(severity ? [severity] : []);
  });

  it("raises no context alert without a context snapshot", () => {
    expect(taskAlerts(task({}, "context"), noPeers)).toEqual([]);
  });

  it.each<[number, Severity | null]>([
    [T.slowTurnWarningFactor, "warning"],
    [T.slowTurnNoticeFactor, "notice"],
    [T.slowTurnNoticeFactor - 0.1, null],
  ])("a task whose turns average %f times the median: %s", (factor, severity) => {
    const alerts = taskAlerts(task({ turn_count: 1, active_ms: factor * 60_000 }), { medianTurnMs: 60_000 });
    expect(alerts.filter((a) => a.rule === "slow-turns").map((a) => a.severity)).toEqual(severity ? [severity] : []);
  });

  it("orders alerts most severe first and keys them by task, rule and severity", () => {
    const alerts = taskAlerts(task({ session_rowid: 7, model_error_count: 1, tool_fail_count: 50 }), noPeers);
    expect(alerts.map((a) => a.key)).toEqual(["7:tool-failures:critical", "7:model-errors:notice"]);
    expect(alerts[0]!.text).toMatch(/^工具失败 50 次/);
    expect(topSeverity(alerts)).toBe("critical");
    expect(topSeverity([])).toBeNull();
  });
});

describe("alertPeers", () => {
  const ofAverages = (...ms: number[]) => ms.map((m) => task({ turn_count: 2, active_ms: 2 * m }));
  it.each<[string, Task[], number | null]>([
    ["too few tasks to judge", ofAverages(1, 2, 3), null],
    ["an odd count", ofAverages(5, 1, 9, 3, 7), 5],
    ["an even count", ofAverages(4, 1, 3, 2), 2.5],
    ["only idle tasks", ofAverages(0, 0, 0, 0), null],
  ])("%s", (_name, tasks, median) => {
    expect(alertPeers(tasks).medianTurnMs).toBe(median);
  });

  it("leaves a task without turns out of trouble", () => {
    expect(taskAlerts(task({ turn_count: 0, active_ms: 0 }), { medianTurnMs: 1000 })).toEqual([]);
  });
});
