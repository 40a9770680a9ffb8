// Benchmark labels as the native side stores them: trimmed, and an empty label means "no tag".

/** The label to send for what the user typed: trimmed, or null (which removes the tag) when nothing is left. */
export function labelToSend(text: string): string | null {
  const trimmed = text.trim();
  return trimmed === "" ? null : trimmed;
}
