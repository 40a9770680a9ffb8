import { describe, expect, it } from "vitest";
import { formatCosts, formatCount, formatDuration, formatPercent, formatSpent, formatTokens } from "./format";

describe("formatDuration", () => {
  it.each([
    [0, "0 毫秒"],
    [999.4, "999 毫秒"],
    [1000, "1.0 秒"],
    [59_949, "59.9 秒"],
    [59_950, "1 分 0 秒"],
    [78_400, "1 分 18 秒"],
    [3_599_000, "59 分 59 秒"],
    [3_599_600, "1.0 小时"],
    [30_085_920_000, "8,357.2 小时"],
    [-1500, "-1.5 秒"],
    [-78_000, "-1 分 18 秒"],
    [null, "—"],
    [Number.NaN, "—"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatDuration(ms)).toBe(text);
  });
});

describe("formatSpent", () => {
  it.each([
    [0, "—"],
    [-5, "—"],
    [null, "—"],
    [1, "1 毫秒"],
    [780_000, "13 分 0 秒"],
  ])("%s ms reads %s", (ms, text) => {
    expect(formatSpent(ms)).toBe(text);
  });
});

describe("counts and tokens", () => {
  it.each([
    [formatCount, 1234567, "1,234,567"],
    [formatCount, null, "—"],
    [formatTokens, 9999, "9,999"],
    [formatTokens, 12_345, "1.2 万"],
    [formatTokens, 250_000_000, "2.50 亿"],
    [formatTokens, 22_625_000, "2,262.5 万"],
    [formatTokens, null, "—"],
  ])("%o(%s) reads %s", (format, n, text) => {
    expect(format(n)).toBe(text);
  });
});

describe("formatPercent", () => {
  it.each([
    [1, 3, "33.3%"],
    [0, 10, "0.0%"],
    [5, 0, "—"],
  ])("%s of %s reads %s", (part, whole, text) => {
    expect(formatPercent(part, whole)).toBe(text);
  });
});

describe("formatCosts", () => {
  it("joins the units, names unknown ones and leaves out values that are not numbers", () => {
    expect(formatCosts({ USD: 1.234, unknown: 2, "": 3, credits: null })).toBe("1.23 美元 + 2.00 未知单位 + 3.00 未知单位");
    expect(formatCosts({ credit: 81904.37, EUR: 1 })).toBe("81,904.37 积分 + 1.00 EUR");
    expect(formatCosts({})).toBe("—");
  });
});
