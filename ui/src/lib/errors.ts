// The text to show for a rejection: commands reject with an Error, the bridge may reject with a bare string.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
