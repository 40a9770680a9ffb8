// A desktop started with LANG=C reports the language "C", which is no language tag: libraries that hand
// navigator.language to Intl at load (the chart's number format does) would throw and leave the window blank.
// Imported first, this puts a valid tag in its place; the interface's own formats name their locales anyway.

/** The language to report instead of `language`, or null when `language` is a valid tag. */
export function replacementLanguage(language: string | undefined): string | null {
  try {
    if (language && Intl.getCanonicalLocales(language).length > 0) return null;
  } catch {
    // Not a tag: fall through.
  }
  return "zh-CN";
}

const replacement = typeof navigator === "undefined" ? null : replacementLanguage(navigator.language);
if (replacement !== null) {
  try {
    Object.defineProperty(Navigator.prototype, "language", { configurable: true, get: () => replacement });
    Object.defineProperty(Navigator.prototype, "languages", { configurable: true, get: () => [replacement] });
  } catch {
    // A browser that refuses keeps its own value; nothing else depends on this.
  }
}
