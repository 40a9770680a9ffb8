import { describe, expect, it } from "vitest";
import { windowOf, windowOptions, windowSince } from "./timeWindows";

const NOW = Date.UTC(2026, 0, 15, 12, 30, 45);
const MINUTE = Date.UTC(2026, 0, 15, 12, 30);
const DAY = 86_400_000;
const listed = (all: "first" | "last") => windowOptions(all).map((o) => `${o.value} ${o.label}`);

describe("time windows", () => {
  it.each<[string, () => unknown, unknown]>([
    ["24 小时 counts back a day from the minute", () => windowSince("24h", NOW), MINUTE - DAY],
    ["7 天 counts back a week", () => windowSince("7d", NOW), MINUTE - 7 * DAY],
    ["30 天 counts back thirty days", () => windowSince("30d", NOW), MINUTE - 30 * DAY],
    ["全部 has no start", () => windowSince("all", NOW), undefined],
    ["the minute's first instant", () => windowSince("7d", MINUTE), MINUTE - 7 * DAY],
    ["the minute's last instant asks for the same window", () => windowSince("7d", MINUTE + 59_999), MINUTE - 7 * DAY],
    ["the next minute moves it on", () => windowSince("7d", MINUTE + 60_000), MINUTE + 60_000 - 7 * DAY],
    ["an address's window", () => windowOf("30d", "all"), "30d"],
    ["全部 in the address over another default", () => windowOf("all", "7d"), "all"],
    ["an unknown value reads as the default", () => windowOf("forever", "7d"), "7d"],
    ["a name every object has is no window", () => windowOf("toString", "all"), "all"],
    ["no value reads as the default", () => windowOf(undefined, "7d"), "7d"],
    ["全部 last", () => listed("last"), ["24h 24 小时", "7d 7 天", "30d 30 天", "all 全部"]],
    ["全部 first", () => listed("first"), ["all 全部", "24h 24 小时", "7d 7 天", "30d 30 天"]],
  ])("%s", (_, actual, expected) => {
    expect(actual()).toEqual(expected);
  });
});
