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

export function unreadOf<A extends { key: string }>(alerts: A[], read: Set<string>): A[] {
  return alerts.filter((a) => !read.has(a.key));
}
