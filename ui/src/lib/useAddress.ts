// A view's choices live in the address's query (see address.ts). The shell provides them; a view rendered on its
// own (as in its tests) keeps them in memory instead.
import { createContext, useContext, useState } from "react";
import { withParams, type Params } from "./address";

/** "push" leaves the old choice one Back away; "replace" rewrites the current entry. */
export type HistoryMode = "push" | "replace";

export interface AddressParams {
  params: Params;
  setParams: (change: Readonly<Record<string, string | null>>, mode: HistoryMode) => void;
}

export const AddressContext = createContext<AddressParams | null>(null);

/** All of the page's choices, for a view that changes several keys in one step (one history entry). */
export function useAddressParams(): AddressParams {
  const shared = useContext(AddressContext);
  const [own, setOwn] = useState<Params>({});
  return shared ?? { params: own, setParams: (change) => setOwn((p) => withParams(p, change)) };
}

/** One free-text choice (a search, a group name); null when the address has none. */
export function useAddressParam(key: string): [string | null, (value: string | null, mode?: HistoryMode) => void] {
  const { params, setParams } = useAddressParams();
  return [params[key] ?? null, (value, mode = "push") => setParams({ [key]: value }, mode)];
}

/**
 * One choice among `allowed`. A value the view does not know (an old or mistyped address) reads as `fallback`,
 * and choosing `fallback` leaves the key out, so plain addresses stay short.
 */
export function useAddressChoice<T extends string>(
  key: string,
  fallback: T,
  allowed: readonly T[],
): [T, (value: T, mode?: HistoryMode) => void] {
  const [raw, setRaw] = useAddressParam(key);
  const value = allowed.find((a) => a === raw) ?? fallback;
  return [value, (next, mode) => setRaw(next === fallback ? null : next, mode)];
}
