import { describe, expect, it } from "vitest";
import { formatWhen } from "./when";

describe("formatWhen", () => {
  const now = new Date(2026, 11, 13, 9, 0).getTime();
  it.each<[number | null, string]>([
    [new Date(2026, 0, 5, 7, 3).getTime(), "01-05 07:03"],
    [new Date(2025, 11, 31, 23, 59).getTime(), "2025-12-31 23:59"],
    [null, "—"],
    [Number.NaN, "—"],
  ])("%s → %s", (ms, text) => {
    expect(formatWhen(ms, now)).toBe(text);
  });
});
