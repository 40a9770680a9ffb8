// What the sources view says about one application: the metrics' names, its warnings as sentences, and the
// pills of its heading.
import type { Coverage, SourceStatus, SourceWarnings } from "../../bridge/results";
import type { CapabilityMetric } from "../../bridge/values";
import { formatCount } from "../../lib/format";

export const METRIC_LABELS: Record<CapabilityMetric, string> = {
  turn_start_and_end: "轮次起止",
  time_split: "时间拆分",
  model_name: "模型名",
  tokens: "Token 用量",
  cost: "费用",
  context_size: "上下文大小",
  tool_calls: "工具调用",
  tool_time: "工具耗时",
  errors: "报错",
  subagents: "子代理",
};

type Counter = Exclude<keyof SourceWarnings, "unknown_event_types">;

const COUNTER_TEXT: Record<Counter, string> = {
  skipped_lines: "跳过了读不懂的行",
  events_without_timestamp: "事件没有时间戳",
  orphan_tool_results: "工具结果对不上调用",
  orphan_model_events: "模型事件落在轮次之外",
  out_of_order_events: "事件时间倒序",
  duplicate_usage_records: "重复的用量记录",
  inconsistent_reported_durations: "上报耗时与时间戳对不上，改用了时间戳",
};

/** One sentence per counter that is not zero, then one per unknown event type, most frequent first. */
export function warningLines(w: SourceWarnings): string[] {
  const counters = (Object.keys(COUNTER_TEXT) as Counter[])
    .filter((key) => (w[key] ?? 0) > 0)
    .map((key) => `${COUNTER_TEXT[key]}：${formatCount(w[key])} 次`);
  const unknown = Object.entries(w.unknown_event_types ?? {})
    .filter(([, n]) => n > 0)
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0))
    .map(([type, n]) => `未知的事件类型 ${type}：${formatCount(n)} 次`);
  return [...counters, ...unknown];
}

export interface Pill {
  text: string;
  ok: boolean;
}

/** The heading's pills: where the data is, which version is installed, what was read, what needs a look. */
export function sourcePills(status: SourceStatus | undefined, coverage: Coverage | undefined): Pill[] {
  const pills: Pill[] = [];
  const version = status?.app_version ?? coverage?.app_version ?? null;
  pills.push(version ? { text: `已安装 v${version}`, ok: true } : { text: "没读到安装版本", ok: false });
  if (coverage) pills.push({ text: `能力表按 ${coverage.applies_to}`, ok: true });
  if (status) {
    if (!status.implemented) pills.push({ text: "尚未接入", ok: false });
    else if (!status.root_found) pills.push({ text: "没找到数据目录", ok: false });
    else if (status.sources === 0) pills.push({ text: "还没扫描到数据", ok: false });
    else pills.push({ text: `已读 ${formatCount(status.sources)} 个源文件`, ok: true });
    const warnings = warningLines(status.warnings).length;
    if (warnings > 0) pills.push({ text: `${warnings} 类告警`, ok: false });
    if ((status.fingerprint?.addition_lines.length ?? 0) > 0) pills.push({ text: "数据结构有变化", ok: false });
  }
  return pills;
}
