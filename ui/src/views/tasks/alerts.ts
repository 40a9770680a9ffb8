// Per-task alerts, derived from the task list's figures. Every threshold lives in ALERT_THRESHOLDS, named by what
// it measures, so tuning one is one edit; each rule raises at most one alert, of the highest severity it reaches.
import type { Task } from "../../bridge/results";
import { formatCount, formatDuration, formatPercent, formatTokens } from "../../lib/format";

export type Severity = "critical" | "warning" | "notice";

export const SEVERITY_ORDER: Severity[] = ["critical", "warning", "notice"];

export const SEVERITY_LABELS: Record<Severity, string> = {
  critical: "严重",
  warning: "警告",
  notice: "提示",
};

export const ALERT_THRESHOLDS = {
  /** 工具失败次数：达到即严重 / 警告。 */
  toolFailuresCritical: 10,
  toolFailuresWarning: 3,
  /** 工具失败率：调用不少于 `toolFailureRateMinCalls` 次时，失败率达到即严重。 */
  toolFailureRateCritical: 0.3,
  toolFailureRateMinCalls: 10,
  /** 模型报错次数：达到即严重 / 警告 / 提示。 */
  modelErrorsCritical: 5,
  modelErrorsWarning: 2,
  modelErrorsNotice: 1,
  /** 等待用户的总时长：达到即警告 / 提示。 */
  userWaitWarningMs: 30 * 60_000,
  userWaitNoticeMs: 10 * 60_000,
  /** 平均每轮时长是列表中位数的几倍：达到即警告 / 提示；列表至少要有 `slowTurnMinTasks` 个任务才比较。 */
  slowTurnWarningFactor: 5,
  slowTurnNoticeFactor: 3,
  slowTurnMinTasks: 4,
  /** 最近一次上下文的 token 数：达到即警告 / 提示。 */
  contextWarningTokens: 160_000,
  contextNoticeTokens: 100_000,
} as const;

export type AlertRule = "tool-failures" | "model-errors" | "user-wait" | "slow-turns" | "context";

export interface Alert {
  /** Stable while the rule keeps its severity, so a read alert stays read until it gets worse. */
  key: string;
  rule: AlertRule;
  severity: Severity;
  text: string;
}

/** What the rules compare a task against: figures of the whole fetched list. */
export interface AlertPeers {
  /** Median of the tasks' average turn durations; null when the list is too short to judge. */
  medianTurnMs: number | null;
}

function averageTurnMs(task: Task): number {
  return task.turn_count > 0 ? task.active_ms / task.turn_count : 0;
}

export function alertPeers(tasks: Task[]): AlertPeers {
  if (tasks.length < ALERT_THRESHOLDS.slowTurnMinTasks) return { medianTurnMs: null };
  const sorted = tasks.map(averageTurnMs).sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  const at = (i: number) => sorted[i] ?? 0;
  const median = sorted.length % 2 ? at(mid) : (at(mid - 1) + at(mid)) / 2;
  return { medianTurnMs: median > 0 ? median : null };
}

type Finding = [Severity, string] | null;

function toolFailures(t: Task): Finding {
  const T = ALERT_THRESHOLDS;
  const fails = t.tool_fail_count;
  const rate = t.tool_call_count > 0 ? fails / t.tool_call_count : 0;
  const text = `工具失败 ${formatCount(fails)} 次，占调用的 ${formatPercent(fails, t.tool_call_count)}`;
  if (fails >= T.toolFailuresCritical) return ["critical", text];
  if (t.tool_call_count >= T.toolFailureRateMinCalls && rate >= T.toolFailureRateCritical) return ["critical", text];
  if (fails >= T.toolFailuresWarning) return ["warning", text];
  return null;
}

function modelErrors(t: Task): Finding {
  const T = ALERT_THRESHOLDS;
  const n = t.model_error_count;
  const text = `模型报错 ${formatCount(n)} 次`;
  if (n >= T.modelErrorsCritical) return ["critical", text];
  if (n >= T.modelErrorsWarning) return ["warning", text];
  if (n >= T.modelErrorsNotice) return ["notice", text];
  return null;
}

function userWait(t: Task): Finding {
  const T = ALERT_THRESHOLDS;
  const text = `等待用户共 ${formatDuration(t.interaction_ms)}`;
  if (t.interaction_ms >= T.userWaitWarningMs) return ["warning", text];
  if (t.interaction_ms >= T.userWaitNoticeMs) return ["notice", text];
  return null;
}

function slowTurns(t: Task, peers: AlertPeers): Finding {
  const T = ALERT_THRESHOLDS;
  if (peers.medianTurnMs === null) return null;
  const factor = averageTurnMs(t) / peers.medianTurnMs;
  const text = `平均每轮 ${formatDuration(averageTurnMs(t))}，是中位数的 ${factor.toFixed(1)} 倍`;
  if (factor >= T.slowTurnWarningFactor) return ["warning", text];
  if (factor >= T.slowTurnNoticeFactor) return ["notice", text];
  return null;
}

function context(t: Task): Finding {
  const T = ALERT_THRESHOLDS;
  const tokens = t.context?.total_tokens ?? null;
  if (tokens === null) return null;
  const text = `上下文已有 ${formatTokens(tokens)} token`;
  if (tokens >= T.contextWarningTokens) return ["warning", text];
  if (tokens >= T.contextNoticeTokens) return ["notice", text];
  return null;
}

/** The task's alerts, most severe first. */
export function taskAlerts(task: Task, peers: AlertPeers): Alert[] {
  const findings: [AlertRule, Finding][] = [
    ["tool-failures", toolFailures(task)],
    ["model-errors", modelErrors(task)],
    ["user-wait", userWait(task)],
    ["slow-turns", slowTurns(task, peers)],
    ["context", context(task)],
  ];
  const alerts: Alert[] = [];
  for (const [rule, finding] of findings) {
    if (!finding) continue;
    const [severity, text] = finding;
    alerts.push({ key: `${task.session_rowid}:${rule}:${severity}`, rule, severity, text });
  }
  return alerts.sort((a, b) => SEVERITY_ORDER.indexOf(a.severity) - SEVERITY_ORDER.indexOf(b.severity));
}

/** The most severe of `alerts`, or null when there are none. */
export function topSeverity(alerts: Alert[]): Severity | null {
  for (const s of SEVERITY_ORDER) if (alerts.some((a) => a.severity === s)) return s;
  return null;
}
