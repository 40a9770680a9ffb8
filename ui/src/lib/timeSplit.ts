// How the share bar divides the time the turns account for. Waiting for the user is part of tool time, so the
// tool segment shows only the rest of tool time and the waiting segment sits beside it; the four never overlap.

import { DASH, formatPercent } from "./format";

export type Bucket = "model" | "tool" | "interaction" | "other";

export interface Segment {
  bucket: Bucket;
  ms: number;
  /** Share of the accounted time, 0..1. */
  share: number;
}

export interface SplitInput {
  model_ms: number;
  tool_ms: number;
  interaction_ms: number;
  other_ms: number;
}

export const BUCKET_LABELS: Record<Bucket, string> = {
  model: "模型",
  tool: "工具",
  interaction: "等待用户",
  other: "收尾",
};

/** What each segment holds, for legends and tooltips. */
export const BUCKET_HINTS: Record<Bucket, string> = {
  model: "模型生成回复的时间",
  tool: "工具执行的时间，不含等待用户",
  interaction: "工具在等你回答或确认的时间（属于工具时间）",
  other: "最后一步之后到轮次结束的时间",
};

export const BUCKETS: Bucket[] = ["model", "tool", "interaction", "other"];

export function accountedMs(split: SplitInput): number {
  return Math.max(0, split.model_ms) + Math.max(0, split.tool_ms) + Math.max(0, split.other_ms);
}

/**
 * A turn's one total: the time its split accounts for (model + tool + wrap-up, so the bar's parts add up to it), or
 * its span from start to last step when nothing was split.
 */
export function turnTotalMs(turn: SplitInput & { started_ms: number; ended_ms: number }): number {
  const accounted = accountedMs(turn);
  return accounted > 0 ? accounted : Math.max(0, turn.ended_ms - turn.started_ms);
}

/** How the turn's total was obtained: the split's provenance, or the span's where nothing was split. */
export function turnTotalSource<P>(turn: SplitInput & { split: P; duration_source: P }): P {
  return accountedMs(turn) > 0 ? turn.split : turn.duration_source;
}

/** Segments in bar order; empty when nothing is accounted (the bar then shows its bare track). */
export function splitSegments(split: SplitInput): Segment[] {
  const total = accountedMs(split);
  if (total <= 0) return [];
  const tool = Math.max(0, split.tool_ms);
  const waiting = Math.min(tool, Math.max(0, split.interaction_ms));
  const parts: [Bucket, number][] = [
    ["model", Math.max(0, split.model_ms)],
    ["tool", tool - waiting],
    ["interaction", waiting],
    ["other", Math.max(0, split.other_ms)],
  ];
  return parts.filter(([, ms]) => ms > 0).map(([bucket, ms]) => ({ bucket, ms, share: ms / total }));
}

/**
 * Tenths of a percent for each part, rounded so that they add up to exactly 1000: every part is rounded down and
 * the tenths left over go to the largest remainders, so a legend never reads 99.9 % or 100.1 %.
 */
export function roundedTenths(parts: number[]): number[] {
  const total = parts.reduce((sum, p) => sum + Math.max(0, p), 0);
  if (total <= 0) return parts.map(() => 0);
  const exact = parts.map((p) => (Math.max(0, p) / total) * 1000);
  const tenths = exact.map(Math.floor);
  let left = 1000 - tenths.reduce((sum, t) => sum + t, 0);
  const byRemainder = exact.map((e, i) => [e - Math.floor(e), i] as const).sort((a, b) => b[0] - a[0] || a[1] - b[1]);
  for (const [, i] of byRemainder) {
    if (left <= 0) break;
    tenths[i] = (tenths[i] ?? 0) + 1;
    left -= 1;
  }
  return tenths;
}

export interface SplitShares {
  /** The bar's segments, in bar order, without the empty ones. */
  segments: Segment[];
  /** Each bucket's milliseconds as the bar draws them (tool without waiting, waiting capped at tool time). */
  ms: Record<Bucket, number>;
  /** Each bucket's share of the accounted time as shown ("45.5%"), the four adding up to 100.0%. */
  percent: Record<Bucket, string>;
  /** Tool time with its waiting: the sum of the tool and waiting shares as shown. */
  toolWithWaiting: string;
  accounted: number;
}

/** The one rule every legend, tooltip and diagnosis uses for the split. */
export function splitShares(split: SplitInput): SplitShares {
  const segments = splitSegments(split);
  const accounted = accountedMs(split);
  const ms = Object.fromEntries(BUCKETS.map((b) => [b, segments.find((s) => s.bucket === b)?.ms ?? 0])) as Record<Bucket, number>;
  const tenths = roundedTenths(BUCKETS.map((b) => ms[b]));
  const text = (t: number) => (accounted > 0 ? formatPercent(t, 1000) : DASH);
  const percent = Object.fromEntries(BUCKETS.map((b, i) => [b, text(tenths[i] ?? 0)])) as Record<Bucket, string>;
  return { segments, ms, percent, toolWithWaiting: text((tenths[1] ?? 0) + (tenths[2] ?? 0)), accounted };
}
