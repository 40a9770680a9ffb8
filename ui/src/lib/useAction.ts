// Runs a command that writes to the store on the user's request: keeps it from running twice at once, keeps the
// rejection text for the view's banner, and tells every view to fetch again once the store has changed.
import { useCallback, useRef, useState } from "react";
import { useDataChanged } from "../shell/dataVersion";
import { errorMessage } from "./errors";

export interface Action {
  busy: boolean;
  error: string | null;
  /** Resolves with the command's result, or with `undefined` when it was rejected (the text is in `error`). */
  run: <T>(command: () => Promise<T>) => Promise<T | undefined>;
  clearError: () => void;
}

export function useAction(): Action {
  const dataChanged = useDataChanged();
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const running = useRef(false);

  const run = useCallback(
    async <T>(command: () => Promise<T>): Promise<T | undefined> => {
      if (running.current) return undefined;
      running.current = true;
      setBusy(true);
      setError(null);
      try {
        return await command();
      } catch (e: unknown) {
        setError(errorMessage(e));
        return undefined;
      } finally {
        running.current = false;
        setBusy(false);
        // Even a failed command may have changed something (a task's tags go before its new one is set).
        dataChanged();
      }
    },
    [dataChanged],
  );

  return { busy, error, run, clearError: useCallback(() => setError(null), []) };
}
