// Where the user was on a page, kept in its history entry so Back, Forward and a reload return there: how far the
// main area was scrolled, and how many rows each paged list had shown. The entry's state survives a reload.
const SCROLL = "runtallyScroll";
const ROWS = "runtallyRows";

function entryState(): Record<string, unknown> {
  const state: unknown = window.history.state;
  return typeof state === "object" && state !== null ? (state as Record<string, unknown>) : {};
}

function amend(change: Record<string, unknown>): void {
  try {
    window.history.replaceState({ ...entryState(), ...change }, "");
  } catch {
    // A browser that limits how often the state may change keeps the last place it took.
  }
}

let scroller: HTMLElement | null = null;

/** The element whose scroll is the page's place (the main area). */
export function setScroller(element: HTMLElement | null): void {
  scroller = element;
}

/** Writes the main area's scroll into the current entry, before leaving it. */
export function saveScroll(): void {
  if (scroller) amend({ [SCROLL]: Math.round(scroller.scrollTop) });
}

/** The scroll the current entry was left at, if any. */
export function savedScroll(): number | null {
  const value = entryState()[SCROLL];
  return typeof value === "number" && value > 0 ? value : null;
}

/**
 * Scrolls `element` to `top` once its content is tall enough, as rows arrive after the page opens; gives up after
 * `patienceMs`, or as soon as the user scrolls elsewhere. Returns a cancel function.
 */
export function restoreScroll(element: HTMLElement, top: number, patienceMs = 5000): () => void {
  const until = performance.now() + patienceMs;
  let set: number | null = null;
  let frame = 0;
  const step = () => {
    if (set !== null && Math.abs(element.scrollTop - set) > 2) return; // the user moved
    const reachable = Math.min(top, Math.max(0, element.scrollHeight - element.clientHeight));
    element.scrollTop = reachable;
    set = element.scrollTop;
    if (reachable < top && performance.now() < until) frame = requestAnimationFrame(step);
  };
  step();
  return () => cancelAnimationFrame(frame);
}

/** How many rows the list named `key` had shown in the current entry, if it had paged further than its first. */
export function savedRows(key: string): number {
  const rows = entryState()[ROWS];
  const value = typeof rows === "object" && rows !== null ? (rows as Record<string, unknown>)[key] : undefined;
  return typeof value === "number" && Number.isSafeInteger(value) && value > 0 ? value : 0;
}

/** Notes in the current entry how many rows the list named `key` shows; only one list's count is kept per entry. */
export function saveRows(key: string, count: number): void {
  if (savedRows(key) === count) return;
  amend({ [ROWS]: { [key]: count } });
}
