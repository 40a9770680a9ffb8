// What the scan box says and how full its bar is, from the scan's state.
import type { ScanProgress, ScanReport } from "../bridge/results";
import { AGENT_LABELS } from "../bridge/values";
import { formatDuration } from "../lib/format";
import { agentNames, notFoundText } from "../lib/sourcesFound";
import type { ScanState } from "../lib/scanRun";

export type { ScanState };

/** Bar width in per cent: done / total of the latest event while running, full after a scan. */
export function scanPercent(state: ScanState): number {
  if (state.kind === "finished") return 100;
  if (state.kind !== "running" || !state.progress) return 0;
  const { done, total, phase } = state.progress;
  if (total <= 0) return phase === "done" ? 100 : 0;
  return Math.min(100, Math.max(0, (done / total) * 100));
}

function describeProgress(progress: ScanProgress | null, force: boolean): string {
  if (!progress) return force ? "正在准备重新读取全部数据…" : "正在准备扫描…";
  const agent = AGENT_LABELS[progress.agent] ?? progress.agent;
  switch (progress.phase) {
    case "discovering":
      return `正在查找 ${agent} 的会话…`;
    case "parsing":
      return `正在解析 ${agent}：${progress.done} / ${progress.total}`;
    case "done":
      return `${agent} 已扫描完`;
  }
}

// A scan that found no data at all says where it looked, instead of "no new sessions".
function describeNothingFound(report: ScanReport): string | null {
  const readable = report.agents.filter((a) => a.implemented);
  if (readable.length === 0 || readable.some((a) => a.discovered > 0 || a.removed > 0)) return null;
  const missing = readable.filter((a) => !a.root_found);
  const empty = readable.filter((a) => a.root_found);
  const parts: string[] = [];
  if (missing.length) parts.push(notFoundText(missing));
  if (empty.length) parts.push(`${agentNames(empty)} 的数据目录里还没有会话`);
  return `扫描完成：${parts.join("；")}`;
}

// Which applications the scan read and which it did not find, so a home with one application's data says so.
function describeSources(report: ScanReport): string {
  const readable = report.agents.filter((a) => a.implemented);
  const read = readable.filter((a) => a.root_found);
  const missing = readable.filter((a) => !a.root_found);
  const parts: string[] = [];
  if (read.length) parts.push(`读取了 ${agentNames(read)}`);
  if (missing.length) parts.push(`没有找到 ${agentNames(missing)} 的数据`);
  return parts.map((p) => `；${p}`).join("");
}

function describeReport(report: ScanReport): string {
  const nothing = describeNothingFound(report);
  if (nothing) return nothing;
  let changed = 0;
  let removed = 0;
  let failed = 0;
  let elapsed = 0;
  for (const a of report.agents) {
    changed += a.parsed;
    removed += a.removed;
    failed += a.failures.length;
    elapsed += a.elapsed_ms;
  }
  const parts = [changed || removed ? `更新 ${changed} 个会话` : "没有新的会话"];
  if (removed) parts.push(`移除 ${removed} 个`);
  if (failed) parts.push(`${failed} 个读取失败`);
  return `扫描完成：${parts.join("，")}（耗时 ${formatDuration(elapsed)}）${describeSources(report)}`;
}

export function scanStatusText(state: ScanState): string {
  switch (state.kind) {
    case "idle":
      return "读取本机各应用的最新会话";
    case "running":
      return describeProgress(state.progress, state.force);
    case "finished":
      return describeReport(state.report);
    case "failed":
      return state.message;
  }
}
