// Number formats of the views. Durations read like the exported reports, so the window and a saved report agree.

export const DASH = "—";

/** A number with thousands separators and exactly `digits` decimals: "8,357.2". */
export function grouped(n: number, digits: number): string {
  return n.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

/** Milliseconds as "850 毫秒", "12.3 秒", "4 分 18 秒", "5 分 0 秒" or "8,357.2 小时". */
export function formatDuration(ms: number | null | undefined): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return DASH;
  const sign = ms < 0 ? "-" : "";
  const abs = Math.abs(ms);
  if (abs < 1000) return `${Math.round(ms)} 毫秒`;
  if (abs < 59_950) return `${sign}${(abs / 1000).toFixed(1)} 秒`;
  const seconds = Math.round(abs / 1000);
  if (seconds < 3600) {
    const minutes = Math.floor(seconds / 60);
    const rest = seconds % 60;
    // Always minutes and seconds, so a column never mixes "13 分钟" with "12 分 58 秒".
    return `${sign}${minutes} 分 ${rest} 秒`;
  }
  return `${sign}${grouped(abs / 3_600_000, 1)} 小时`;
}

/** Time spent in some part (a bucket, a tool): the dash where none was, rather than "0 毫秒". */
export function formatSpent(ms: number | null | undefined): string {
  return ms === null || ms === undefined || !(ms > 0) ? DASH : formatDuration(ms);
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
  if (abs >= 1e8) return `${grouped(n / 1e8, 2)} 亿`;
  if (abs >= 1e4) return `${grouped(n / 1e4, 1)} 万`;
  return formatCount(n);
}

/** `part` as a percentage of `whole` with one decimal; the dash when there is no whole. */
export function formatPercent(part: number, whole: number): string {
  if (!Number.isFinite(part) || !Number.isFinite(whole) || whole <= 0) return DASH;
  return `${((part / whole) * 100).toFixed(1)}%`;
}

/** How many times one figure is another, with one decimal: "2.5 倍". */
export function formatMultiple(ratio: number): string {
  return Number.isFinite(ratio) ? `${ratio.toFixed(1)} 倍` : DASH;
}

// Cost units as the sources write them, in the interface's words.
const COST_UNITS: Record<string, string> = {
  credit: "积分",
  credits: "积分",
  USD: "美元",
  usd: "美元",
  CNY: "元",
  cny: "元",
  RMB: "元",
};

/** A cost unit in the interface's words: "积分" for credits, "未知单位" for "unknown" and the empty unit. */
export function costUnitLabel(unit: string): string {
  if (unit === "" || unit === "unknown") return "未知单位";
  return COST_UNITS[unit] ?? unit;
}

/** Costs per unit, e.g. "1.23 美元 + 1,040.00 积分". */
export function formatCosts(byUnit: Record<string, number | null>): string {
  const parts = Object.entries(byUnit)
    .filter((entry): entry is [string, number] => entry[1] !== null && Number.isFinite(entry[1]))
    .map(([unit, value]) => `${grouped(value, 2)} ${costUnitLabel(unit)}`);
  return parts.length ? parts.join(" + ") : DASH;
}
