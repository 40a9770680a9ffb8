import { describe, expect, it } from "vitest";
import { formatSpan, formatWhen } from "./when";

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

describe("formatSpan", () => {
  const DEC_1 = new Date(2026, 11, 1).getTime();
  const DEC_2 = new Date(2026, 11, 2).getTime();
  const NOW = new Date(2026, 11, 20).getTime();
  it.each<[string, number | undefined, number | undefined, string]>([
    ["a day", DEC_1, DEC_2, "12-01"],
    ["a week of whole days", DEC_1, new Date(2026, 11, 8).getTime(), "12-01 – 12-07"],
    ["an hour", new Date(2026, 11, 1, 14).getTime(), new Date(2026, 11, 1, 15).getTime(), "12-01 14:00 – 15:00"],
    ["the last hour of a day", new Date(2026, 11, 1, 23).getTime(), DEC_2, "12-01 23:00 – 12-02"],
    ["an open end, in another year", new Date(2025, 11, 1, 9, 30).getTime(), undefined, "2025-12-01 09:30 起"],
    ["an open start", undefined, DEC_2, "12-02 前"],
  ])("writes the time of %s", (_name, since, until, text) => {
    expect(formatSpan(since, until, NOW)).toBe(text);
  });
});
