// Points in time as the views show them: local time, the year only when it is not the current one.
import { DASH } from "./format";

const pad = (n: number) => String(n).padStart(2, "0");
const timeOf = (d: Date) => `${pad(d.getHours())}:${pad(d.getMinutes())}`;
const atMidnight = (ms: number) => timeOf(new Date(ms)) === "00:00";

/** "12-01", or "2025-12-01" in another year than `nowMs`'s. */
function dayOf(d: Date, nowMs: number): string {
  const day = `${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
  return d.getFullYear() === new Date(nowMs).getFullYear() ? day : `${d.getFullYear()}-${day}`;
}

/** "12-01 14:05", or "2025-12-01 14:05" in another year. */
export function formatWhen(ms: number | null | undefined, nowMs: number = Date.now()): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return DASH;
  const d = new Date(ms);
  return `${dayOf(d, nowMs)} ${timeOf(d)}`;
}

/** A bound of a time filter: the day alone at local midnight, else the day and the minute. */
function formatBound(ms: number, nowMs: number): string {
  return atMidnight(ms) ? dayOf(new Date(ms), nowMs) : formatWhen(ms, nowMs);
}

/** "12-01" (one whole day), "12-01 – 12-07" (whole days, the last one named), "12-01 14:00 – 15:00", "12-01 起", "12-02 前". */
export function formatSpan(since: number | undefined, until: number | undefined, nowMs: number = Date.now()): string {
  if (since !== undefined && until !== undefined && until > since && atMidnight(since) && atMidnight(until)) {
    // Whole days end at the next midnight; the reader counts the days themselves.
    const last = new Date(until);
    last.setDate(last.getDate() - 1);
    const first = formatBound(since, nowMs);
    return last.getTime() <= since ? first : `${first} – ${formatBound(last.getTime(), nowMs)}`;
  }
  if (since !== undefined && until !== undefined) {
    // Within one day the end needs only its time.
    const sameDay = !atMidnight(since) && new Date(since).toDateString() === new Date(until).toDateString();
    return `${formatBound(since, nowMs)} – ${sameDay ? timeOf(new Date(until)) : formatBound(until, nowMs)}`;
  }
  if (since !== undefined) return `${formatBound(since, nowMs)} 起`;
  return until !== undefined ? `${formatBound(until, nowMs)} 前` : "";
}
