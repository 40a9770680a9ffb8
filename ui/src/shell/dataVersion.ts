// A counter that grows whenever the store's content may have changed (a finished scan, the background sync, a
// command that wrote to the store). Views fetch again when it changes.
import { createContext, useContext } from "react";

export const DataVersionContext = createContext(0);

export function useDataVersion(): number {
  return useContext(DataVersionContext);
}

/** Tells every view that the store changed, after a view's own command wrote to it (tags, titles, clearing). */
export const DataChangedContext = createContext<() => void>(() => undefined);

export function useDataChanged(): () => void {
  return useContext(DataChangedContext);
}
