// The trend's points as the chart's columns: the four buckets stacked (each column the sum of the buckets up to
// it, so the bars can be drawn tallest first), the turns and the median turn, in the unit the axis reads.
import type { Trend, TrendPoint } from "../../bridge/results";
import { grouped } from "../../lib/format";
import { BUCKETS, splitShares, type Bucket } from "../../lib/timeSplit";

export interface TrendColumns {
  /**
   * The middle of each point's day (or hour), in seconds since the epoch as the chart's time axis counts: a bar is
   * drawn centred on its x, so this keeps each bar within its own day.
   */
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
    x: trend.points.map((p, i) => {
      const span = pointSpan(trend, i) ?? { since: p.start_ms, until: p.start_ms };
      return (span.since + span.until) / 2 / 1000;
    }),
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

/** Room an axis label needs, in CSS pixels: "12月10日" with a gap either side. */
const LABEL_PX = 76;

/** Where the time axis puts its labels: under the bars, every bar while they fit, else every second, third... */
export function axisSplits(columns: TrendColumns, widthPx: number): number[] {
  const every = Math.max(1, Math.ceil((columns.x.length * LABEL_PX) / Math.max(1, widthPx)));
  return columns.x.filter((_, i) => i % every === 0);
}

/**
 * A label of the time axis, in Chinese: "12月10日" by day, "14:00" by hour. The year comes first on the first label
 * and wherever it changes, when the labels span more than one year.
 */
export function axisLabels(splitsSeconds: number[], step: Trend["step"]): string[] {
  const dates = splitsSeconds.map((s) => new Date(s * 1000));
  const years = new Set(dates.map((d) => d.getFullYear()));
  return dates.map((d, i) => {
    const day = `${d.getMonth() + 1}月${d.getDate()}日`;
    const previous = dates[i - 1];
    const newYear = years.size > 1 && (!previous || previous.getFullYear() !== d.getFullYear());
    const dated = newYear ? `${d.getFullYear()}年${day}` : day;
    if (step === "day") return dated;
    const hour = `${String(d.getHours()).padStart(2, "0")}:00`;
    const newDay = !previous || previous.toDateString() !== d.toDateString();
    return newDay ? `${dated} ${hour}` : hour;
  });
}

/** The labels of a value axis, with as many decimals as its tick step needs, so no two ticks read alike. */
export function tickLabels(ticks: number[]): string[] {
  const step = ticks.length > 1 ? Math.abs((ticks[1] ?? 0) - (ticks[0] ?? 0)) : 1;
  let digits = 0;
  while (digits < 3 && Math.abs(step * 10 ** digits - Math.round(step * 10 ** digits)) > 1e-6) digits += 1;
  return ticks.map((t) => grouped(t, digits));
}

/** The time a point accounts for, the sum of its bar's parts. */
export function accountedAt(ms: Record<Bucket, number[]>, index: number): number {
  return BUCKETS.reduce((sum, bucket) => sum + (ms[bucket][index] ?? 0), 0);
}
