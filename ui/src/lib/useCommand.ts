// Runs a command for a view and keeps its last result while a newer one is fetched, so tables can show the old
// rows as stale instead of blanking.
import { useEffect, useState } from "react";
import { useDataVersion } from "../shell/dataVersion";
import { errorMessage } from "./errors";

export interface CommandState<T> {
  data: T | null;
  error: string | null;
  /** True until the answer to the current request has arrived. */
  loading: boolean;
}

interface Settled<T> {
  request: string;
  data: T | null;
  error: string | null;
}

/** How long an answer asked for ahead stays ready for the view that will ask for it. */
const AHEAD_MS = 10_000;
const ahead = new Map<string, Promise<unknown>>();

/** `run`'s answer for `request`: one asked for ahead (and not yet stale) if there is one, else a new one. */
function answerFor<T>(request: string, run: () => Promise<T>): Promise<T> {
  const pending = ahead.get(request) as Promise<T> | undefined;
  ahead.delete(request);
  return pending ?? run();
}

/**
 * Asks for `key`'s answer now, for a part of the page that is drawn only later (below figures still being read), so
 * the two requests run side by side instead of one after the other; that part's useCommand with the same key takes
 * the answer.
 */
export function useCommandAhead(key: string, run: () => Promise<unknown>): void {
  const request = `${useDataVersion()}:${key}`;
  useEffect(() => {
    if (ahead.has(request)) return;
    const answer = run();
    answer.catch(() => undefined);
    ahead.set(request, answer);
    // Left unclaimed (the part was never drawn), it goes, so a later view asks afresh.
    setTimeout(() => ahead.get(request) === answer && ahead.delete(request), AHEAD_MS);
    // `run` is a fresh closure each render; `request` names what it asks for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);
}

/** `key` identifies the request: when it (or the data version) changes, `run` is called again. */
export function useCommand<T>(key: string, run: () => Promise<T>): CommandState<T> {
  const dataVersion = useDataVersion();
  const request = `${dataVersion}:${key}`;
  const [settled, setSettled] = useState<Settled<T>>({ request: "", data: null, error: null });

  useEffect(() => {
    let current = true;
    answerFor(request, run).then(
      (data) => current && setSettled({ request, data, error: null }),
      (error: unknown) => current && setSettled((s) => ({ request, data: s.data, error: errorMessage(error) })),
    );
    return () => {
      current = false;
    };
    // `run` is a fresh closure each render; `request` names what it asks for.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [request]);

  return { data: settled.data, error: settled.error, loading: settled.request !== request };
}
