// Number formats of the views. Durations read like the exported reports, so the window and a saved report agree.

export const DASH = "—";

/** Milliseconds as "850 毫秒", "12.3 秒", "4.5 分" or "1.2 小时". */
export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return DASH;
  const s = ms / 1000;
  if (Math.abs(s) < 1) return `${Math.round(ms)} 毫秒`;
  if (Math.abs(s) < 60) return `${s.toFixed(1)} 秒`;
  if (Math.abs(s) < 3600) return `${(s / 60).toFixed(1)} 分`;
  return `${(s / 3600).toFixed(1)} 小时`;
}

/** Whole counts with thousands separators. */
export function formatCount(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return DASH;
  return Math.round(n).toLocaleString("en-US");
}

/** Token counts the way Chinese readers group them: 万 (1e4) and 亿 (1e8). */
export function formatTokens(n: number | null | undefined): string {
  if (n === null || n === undefined || !Number.isFinite(n)) return DASH;
  const abs = Math.abs(n);
  if (abs >= 1e8) return `${(n / 1e8).toFixed(2)} 亿`;
  if (abs >= 1e4) return `${(n / 1e4).toFixed(1)} 万`;
  return formatCount(n);
}

/** `part` as a percentage of `whole` with one decimal; the dash when there is no whole. */
export function formatPercent(part: number, whole: number): string {
  if (!Number.isFinite(part) || !Number.isFinite(whole) || whole <= 0) return DASH;
  return `${((part / whole) * 100).toFixed(1)}%`;
}

/** Costs per unit, e.g. "1.23 USD + 40.00 credits"; "unknown" and the empty unit read as "未知单位". */
export function formatCosts(byUnit: Record<string, number | null>): string {
  const parts = Object.entries(byUnit)
    .filter((entry): entry is [string, number] => entry[1] !== null && Number.isFinite(entry[1]))
    .map(([unit, value]) => `${value.toFixed(2)} ${unit === "" || unit === "unknown" ? "未知单位" : unit}`);
  return parts.length ? parts.join(" + ") : DASH;
}
