// Keeps the shown view in step with the URL hash: navigating writes a history entry, and Back, Forward or an
// address typed into the bar (popstate / hashchange) move the view.
import { useCallback, useEffect, useMemo, useState } from "react";
import { formatAddress, HOME, parseAddress, type Address } from "../lib/address";
import { saveScroll } from "../lib/historyPlace";
import type { HistoryMode } from "../lib/useAddress";

/**
 * Marks, in an entry's history state, that the entry before it is one of ours. A detail's "← 返回" goes back in
 * history only then; an address opened afresh (pasted, or the first page of a tab) has nothing of ours behind it.
 * The state survives a reload, so does the mark.
 */
const AFTER_OURS = "runtallyAfterOurs";

function isAfterOurs(state: unknown): boolean {
  return typeof state === "object" && state !== null && (state as Record<string, unknown>)[AFTER_OURS] === true;
}

function stamped(state: unknown, afterOurs: boolean): Record<string, unknown> {
  return { ...(typeof state === "object" && state !== null ? state : {}), [AFTER_OURS]: afterOurs };
}

/** Marks the current entry and replaces an address that names no view with the overview's. */
function settle(afterOurs: boolean): void {
  const state: unknown = window.history.state;
  const marked = typeof state === "object" && state !== null && AFTER_OURS in state;
  const valid = parseAddress(window.location.hash) !== null;
  if (!marked || !valid) {
    window.history.replaceState(marked ? state : stamped(state, afterOurs), "", valid ? undefined : formatAddress(HOME));
  }
}

export type Navigate = (next: Address | ((current: Address) => Address), mode: HistoryMode) => void;

/** How the shown address was reached: opened or reloaded, chosen in the page, or by Back and Forward. */
export type Arrival = "load" | "push" | "replace" | "pop";

export function useRouter(): { address: Address; arrival: Arrival; navigate: Navigate; back: (parent: Address) => void } {
  const [{ hash, arrival }, setShown] = useState<{ hash: string; arrival: Arrival }>(() => ({
    hash: window.location.hash,
    arrival: "load",
  }));
  const address = useMemo(() => parseAddress(hash) ?? HOME, [hash]);

  useEffect(() => {
    // The entry the app starts on: a reload keeps its mark, a fresh tab or pasted address has none.
    settle(false);
    // An entry without a mark met here was made by following a link or editing the hash within this page.
    const follow = () => {
      settle(true);
      setShown({ hash: window.location.hash, arrival: "pop" });
    };
    // A reload starts from the entry's state: the place is written into it on the way out.
    window.addEventListener("pagehide", saveScroll);
    window.addEventListener("popstate", follow);
    window.addEventListener("hashchange", follow);
    return () => {
      window.removeEventListener("pagehide", saveScroll);
      window.removeEventListener("popstate", follow);
      window.removeEventListener("hashchange", follow);
    };
  }, []);

  const navigate = useCallback<Navigate>((next, mode) => {
    // The address bar, not React state, is current even between two calls in one event.
    const current = parseAddress(window.location.hash) ?? HOME;
    const url = formatAddress(typeof next === "function" ? next(current) : next);
    if (url === window.location.hash) return;
    if (mode === "push") {
      // The entry left behind keeps its place for Back.
      saveScroll();
      window.history.pushState({ [AFTER_OURS]: true }, "", url);
    } else {
      window.history.replaceState(window.history.state, "", url);
    }
    setShown({ hash: window.location.hash, arrival: mode });
  }, []);

  const back = useCallback(
    (parent: Address) => (isAfterOurs(window.history.state) ? window.history.back() : navigate(parent, "push")),
    [navigate],
  );

  return { address, arrival, navigate, back };
}
