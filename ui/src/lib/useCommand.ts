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

/** `key` identifies the request: when it (or the data version) changes, `run` is called again. */
export function useCommand<T>(key: string, run: () => Promise<T>): CommandState<T> {
  const dataVersion = useDataVersion();
  const request = `${dataVersion}:${key}`;
  const [settled, setSettled] = useState<Settled<T>>({ request: "", data: null, error: null });

  useEffect(() => {
    let current = true;
    run().then(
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
