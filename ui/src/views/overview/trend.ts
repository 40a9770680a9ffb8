// The trend's points as the chart's columns: the four buckets stacked (each column the sum of the buckets up to
// it, so the bars can be drawn tallest first), the turns and the median turn, in the unit the axis reads.
import type { Trend, TrendPoint } from "../../bridge/results";
import { BUCKETS, splitShares, type Bucket } from "../../lib/timeSplit";

export interface TrendColumns {
  /** Seconds since the epoch, as the chart's time axis counts. */
  x: number[];
  /** Milliseconds per unit of the bars' axis: hours by day, minutes by hour. */
  unitMs: number;
  unitLabel: string;
  /** Per bucket, in bar order, the running sum up to and including it, in axis units. */
  stacked: Record<Bucket, number[]>;
  /** Per bucket, its own milliseconds as the bar draws them. */
  ms: Record<Bucket, number[]>;
  turns: number[];
  /** The median turn in minutes, on an axis of its own; null where the day has no turn. */
  p50: (number | null)[];
}

const HOUR_MS = 3_600_000;
const MINUTE_MS = 60_000;

export function trendColumns(trend: Trend): TrendColumns {
  const unitMs = trend.step === "day" ? HOUR_MS : MINUTE_MS;
  const stacked = Object.fromEntries(BUCKETS.map((b) => [b, [] as number[]])) as Record<Bucket, number[]>;
  const ms = Object.fromEntries(BUCKETS.map((b) => [b, [] as number[]])) as Record<Bucket, number[]>;
  for (const point of trend.points) {
    // The same rule as every other split: tool time without waiting, waiting capped at tool time.
    const shares = splitShares(point);
    let sum = 0;
    for (const bucket of BUCKETS) {
      sum += shares.ms[bucket];
      stacked[bucket].push(sum / unitMs);
      ms[bucket].push(shares.ms[bucket]);
    }
  }
  return {
    x: trend.points.map((p) => p.start_ms / 1000),
    unitMs,
    unitLabel: trend.step === "day" ? "小时" : "分钟",
    stacked,
    ms,
    turns: trend.points.map((p) => p.turns),
    p50: trend.points.map((p) => (p.p50_turn_ms === null ? null : p.p50_turn_ms / MINUTE_MS)),
  };
}

/** How a point is named in the readout and the table: its day, or its day and hour. */
export function pointLabel(point: TrendPoint, step: Trend["step"]): string {
  return step === "day" ? point.label : point.label.slice(5);
}

/** The time a point covers: from its start to the next point's, or one day (one hour) on for the last one. */
export function pointSpan(trend: Trend, index: number): { since: number; until: number } | null {
  const point = trend.points[index];
  if (!point) return null;
  const next = trend.points[index + 1]?.start_ms;
  if (next !== undefined) return { since: point.start_ms, until: next };
  if (trend.step === "hour") return { since: point.start_ms, until: point.start_ms + HOUR_MS };
  // A local day, which is not always 24 hours long.
  const end = new Date(point.start_ms);
  end.setDate(end.getDate() + 1);
  return { since: point.start_ms, until: end.getTime() };
}
