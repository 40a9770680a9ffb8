import { describe, expect, it } from "vitest";
import { ALL_TAB, splitTabs, tabsOfCounts } from "./groups";

describe("group tabs", () => {
  const tabs = tabsOfCounts(
    [
      { group: "a", count: 1 },
      { group: "b", count: 9 },
      { group: "c", count: 5 },
      { group: "d", count: 7 },
      { group: null, count: 3 },
    ],
    new Set(["g:a"]),
  );

  it("keep every tab a button while they fit", () => {
    expect(splitTabs(tabs, ALL_TAB, 10).rest).toEqual([]);
  });

  it("show the largest groups and the active one as buttons, the rest in the store's order in a list", () => {
    const { buttons, rest } = splitTabs(tabs, "g:a", 3);
    expect(buttons.map((t) => t.id)).toEqual([ALL_TAB, "g:a", "g:b", "g:d"]);
    expect(rest.map((t) => t.id)).toEqual(["g:c", "none"]);
  });
});
