// Which alerts the user has read, kept in the browser's local storage so a reload does not raise them again.
export const READ_ALERTS_KEY = "runtally.read-alerts";
/** Old keys beyond this many are dropped, oldest first, so the stored list cannot grow without bound. */
export const READ_ALERTS_CAP = 5000;

/** Storage that may be missing or refuse access (private windows, disabled storage); reads then find nothing. */
function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function loadReadAlerts(store: Storage | null = storage()): Set<string> {
  try {
    const parsed: unknown = JSON.parse(store?.getItem(READ_ALERTS_KEY) ?? "[]");
    return new Set(Array.isArray(parsed) ? parsed.filter((k): k is string => typeof k === "string") : []);
  } catch {
    return new Set();
  }
}

/** Adds the alerts to the read set, stores it and returns it. */
export function markRead(read: Set<string>, alerts: { key: string }[], store: Storage | null = storage()): Set<string> {
  const next = new Set(read);
  for (const a of alerts) {
    // Re-adding moves a key to the end, so the cap drops the keys read longest ago.
    next.delete(a.key);
    next.add(a.key);
  }
  return saveReadAlerts(next, store);
}

/** Stores the read set as it is (an undo puts an earlier one back) and returns what was kept. */
export function saveReadAlerts(read: Set<string>, store: Storage | null = storage()): Set<string> {
  const kept = [...read].slice(-READ_ALERTS_CAP);
  try {
    store?.setItem(READ_ALERTS_KEY, JSON.stringify(kept));
  } catch {
    // A full or refused storage keeps the read state for this page only.
  }
  return new Set(kept);
}

/** When the user last looked at the alerts, kept so the next look raises only what is new since. */
export const ALERTS_LOOKED_KEY = "runtally.alerts-looked";
/** The first look raises the alerts of the last week; older ones rest. */
export const FIRST_LOOK_MS = 7 * 86_400_000;

let lookedSince: number | null = null;

/**
 * The time before which alerts rest: when the user last opened this page, or a week back on the first look. Read
 * once per page load, which then counts as the new look, so leaving a task and coming Back keeps the same alerts.
 */
export function alertsNewSince(store: Storage | null = storage(), now = Date.now()): number {
  if (lookedSince !== null) return lookedSince;
  let stored = Number.NaN;
  try {
    stored = Number(store?.getItem(ALERTS_LOOKED_KEY) ?? Number.NaN);
  } catch {
    // Unreadable storage: a first look.
  }
  lookedSince = Number.isFinite(stored) && stored > 0 ? Math.min(stored, now) : now - FIRST_LOOK_MS;
  try {
    store?.setItem(ALERTS_LOOKED_KEY, String(now));
  } catch {
    // A refused storage makes every page load a first look.
  }
  return lookedSince;
}

/** Forgets this page load's look; for tests, which share this module. */
export function resetAlertsLook(): void {
  lookedSince = null;
}

/** The read set with the keys of alerts that rest: those of tasks not active since `since`. */
export function withRested(
  read: Set<string>,
  tasks: Iterable<{ findings: { key: string }[]; lastActiveMs?: number }>,
  since: number,
): Set<string> {
  const seen = new Set(read);
  for (const task of tasks) {
    if (task.lastActiveMs === undefined || task.lastActiveMs > since) continue;
    for (const f of task.findings) seen.add(f.key);
  }
  return seen;
}

export function unreadOf<A extends { key: string }>(alerts: A[], read: Set<string>): A[] {
  return alerts.filter((a) => !read.has(a.key));
}
