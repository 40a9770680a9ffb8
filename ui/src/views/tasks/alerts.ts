// Per-task alerts. The store judges every task of the list's filter (its rules and thresholds are native, so the
// count covers the whole list, not the rows read so far); this file names and words what it found.
import type { AlertReport, AlertRule, AlertSeverity, Task } from "../../bridge/results";
import { formatCount, formatDuration, formatMultiple, formatPercent, formatTokens } from "../../lib/format";

export type Severity = AlertSeverity;
export type { AlertRule };

export const SEVERITY_ORDER: Severity[] = ["critical", "warning", "notice"];

export const SEVERITY_LABELS: Record<Severity, string> = {
  critical: "严重",
  warning: "警告",
  notice: "提示",
};

export interface Alert {
  /** Stable while the rule keeps its severity, so a read alert stays read until it gets worse. */
  key: string;
  rule: AlertRule;
  severity: Severity;
  text: string;
}

/** An alert as the store reports it, before it is put in words. */
export interface Finding {
  key: string;
  rule: AlertRule;
  severity: Severity;
}

/** The store's report by task, with each finding's read-state key. */
export interface TaskFindings {
  group: string | null;
  findings: Finding[];
  /** The task's latest turn, when the report says. */
  lastActiveMs?: number;
}

export function findingsByTask(report: AlertReport | null): Map<number, TaskFindings> {
  return new Map(
    (report?.tasks ?? []).map((t) => [
      t.session_rowid,
      {
        group: t.group,
        findings: t.alerts.map((a) => ({ ...a, key: `${t.session_rowid}:${a.rule}:${a.severity}` })),
        ...(t.last_active_ms !== undefined ? { lastActiveMs: t.last_active_ms } : {}),
      },
    ]),
  );
}

function averageTurnMs(task: Task): number {
  return task.turn_count > 0 ? task.active_ms / task.turn_count : 0;
}

/** What a finding says, in the task's own figures. */
function describe(rule: AlertRule, t: Task, medianTurnMs: number | null): string {
  switch (rule) {
    case "tool-failures":
      return `工具失败 ${formatCount(t.tool_fail_count)} 次，占调用的 ${formatPercent(t.tool_fail_count, t.tool_call_count)}`;
    case "model-errors":
      return `模型报错 ${formatCount(t.model_error_count)} 次`;
    case "user-wait":
      return `等待用户共 ${formatDuration(t.interaction_ms)}`;
    case "slow-turns": {
      const average = averageTurnMs(t);
      const factor = medianTurnMs ? `，是中位数的 ${formatMultiple(average / medianTurnMs)}` : "";
      return `平均每轮 ${formatDuration(average)}${factor}`;
    }
    case "context":
      return `上下文已有 ${formatTokens(t.context?.total_tokens ?? null)} token`;
  }
}

/** The task's alerts in words, in the store's order (most severe first). */
export function taskAlerts(task: Task, findings: Finding[], medianTurnMs: number | null): Alert[] {
  return findings.map((f) => ({ ...f, text: describe(f.rule, task, medianTurnMs) }));
}

/** The most severe of `alerts`, or null when there are none. */
export function topSeverity(alerts: { severity: Severity }[]): Severity | null {
  for (const s of SEVERITY_ORDER) if (alerts.some((a) => a.severity === s)) return s;
  return null;
}
