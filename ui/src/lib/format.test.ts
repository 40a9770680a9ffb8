import { describe, expect, it } from "vitest";
import { formatCosts, formatCount, formatDuration, formatMultiple, formatPercent, formatSpent, formatTokens } from "./format";

/** A formatter's call, named as it reads, with what it should write. */
function reads<A extends unknown[]>(format: (...args: A) => string, ...args: A) {
  const shown = args.map((a) => (typeof a === "object" && a !== null ? JSON.stringify(a) : String(a))).join(", ");
  return (text: string): [string, string, () => string] => [`${format.name}(${shown})`, text, () => format(...args)];
}

describe("formats", () => {
  it.each([
    reads(formatDuration, 0)("0 毫秒"),
    reads(formatDuration, 999.4)("999 毫秒"),
    reads(formatDuration, 1000)("1.0 秒"),
    reads(formatDuration, 59_949)("59.9 秒"),
    reads(formatDuration, 59_950)("1 分 0 秒"),
    reads(formatDuration, 78_400)("1 分 18 秒"),
    reads(formatDuration, 3_599_000)("59 分 59 秒"),
    reads(formatDuration, 3_599_600)("1.0 小时"),
    reads(formatDuration, 30_085_920_000)("8,357.2 小时"),
    reads(formatDuration, -1500)("-1.5 秒"),
    reads(formatDuration, -78_000)("-1 分 18 秒"),
    reads(formatDuration, null)("—"),
    reads(formatDuration, Number.NaN)("—"),

    reads(formatSpent, 0)("—"),
    reads(formatSpent, -5)("—"),
    reads(formatSpent, null)("—"),
    reads(formatSpent, 1)("1 毫秒"),
    reads(formatSpent, 780_000)("13 分 0 秒"),

    reads(formatCount, 1234567)("1,234,567"),
    reads(formatCount, null)("—"),

    reads(formatTokens, 9999)("9,999"),
    reads(formatTokens, 12_345)("1.2 万"),
    reads(formatTokens, 250_000_000)("2.50 亿"),
    reads(formatTokens, 22_625_000)("2,262.5 万"),
    reads(formatTokens, null)("—"),

    reads(formatPercent, 1, 3)("33.3%"),
    reads(formatPercent, 0, 10)("0.0%"),
    reads(formatPercent, 5, 0)("—"),
    // Tenths of a percent, as the share bar's legend rounds them.
    reads(formatPercent, 455, 1000)("45.5%"),

    reads(formatMultiple, 2.46)("2.5 倍"),
    reads(formatMultiple, 4)("4.0 倍"),
    reads(formatMultiple, Number.POSITIVE_INFINITY)("—"),

    // Units joined, unknown ones named, values that are not numbers left out.
    reads(formatCosts, { USD: 1.234, unknown: 2, "": 3, credits: null })("1.23 美元 + 2.00 未知单位 + 3.00 未知单位"),
    reads(formatCosts, { credit: 81904.37, EUR: 1 })("81,904.37 积分 + 1.00 EUR"),
    reads(formatCosts, {})("—"),
  ])("%s reads %s", (_call, text, format) => {
    expect(format()).toBe(text);
  });
});
