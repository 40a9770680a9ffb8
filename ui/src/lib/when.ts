// Points in time as the views show them: local time, the year only when it is not the current one.

const pad = (n: number) => String(n).padStart(2, "0");

export function formatWhen(ms: number | null | undefined, nowMs: number = Date.now()): string {
  if (ms === null || ms === undefined || !Number.isFinite(ms)) return "—";
  const d = new Date(ms);
  const day = `${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
  return d.getFullYear() === new Date(nowMs).getFullYear() ? day : `${d.getFullYear()}-${day}`;
}
