// A counter that grows whenever the store's content may have changed (a finished scan, the background sync).
// Views fetch again when it changes.
import { createContext, useContext } from "react";

export const DataVersionContext = createContext(0);

export function useDataVersion(): number {
  return useContext(DataVersionContext);
}
