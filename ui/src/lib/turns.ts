// How the views number a session's turns.

/** Turns are counted from one, as the exported reports count them. */
export function turnNumber(ordinal: number): number {
  return ordinal + 1;
}
