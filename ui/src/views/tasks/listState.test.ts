import { describe, expect, it } from "vitest";
import type { Alert } from "./alerts";
import { groupArg, paramOfTab, tabOfParam, tabsOfCounts } from "./groups";
import { loadReadAlerts, markRead, READ_ALERTS_CAP, READ_ALERTS_KEY, unreadOf } from "./readState";

describe("group tabs", () => {
  it("take the store's counts: all first as their sum, the ungrouped last and only beside groups", () => {
    const tabs = tabsOfCounts(
      [
        { group: "学习", count: 1 },
        { group: "工作", count: 2 },
        { group: null, count: 1 },
      ],
      new Set(["g:学习"]),
    );
    expect(tabs.map((t) => [t.id, t.label, t.count, t.dot])).toEqual([
      ["all", "全部", 4, true],
      ["g:学习", "学习", 1, true],
      ["g:工作", "工作", 2, false],
      ["none", "未分组", 1, false],
    ]);
    expect(tabsOfCounts([{ group: null, count: 3 }], new Set()).map((t) => t.label)).toEqual(["全部"]);
  });

  it.each<[string | null, object]>([
    [null, {}],
    ["", { group: null }],
    ["工作", { group: "工作" }],
  ])("an address's group %j asks %j", (param, arg) => {
    expect(groupArg(param)).toEqual(arg);
    expect(paramOfTab(tabOfParam(param))).toBe(param);
  });
});

describe("read alerts", () => {
  const alert = (key: string): Alert => ({ key, rule: "context", severity: "notice", text: "" });

  function memoryStorage(initial: Record<string, string> = {}): Storage {
    const data = new Map(Object.entries(initial));
    return {
      get length() {
        return data.size;
      },
      clear: () => data.clear(),
      getItem: (k) => data.get(k) ?? null,
      key: (i) => [...data.keys()][i] ?? null,
      removeItem: (k) => void data.delete(k),
      setItem: (k, v) => void data.set(k, v),
    };
  }

  it("survives a reload through the storage", () => {
    const store = memoryStorage();
    const read = markRead(loadReadAlerts(store), [alert("1:context:notice")], store);
    expect(unreadOf([alert("1:context:notice"), alert("2:context:notice")], read).map((a) => a.key)).toEqual(["2:context:notice"]);
    expect(loadReadAlerts(store)).toEqual(read);
  });

  it.each([["not json"], ['{"a":1}'], ['["ok", 3, null]']])("reads a damaged entry %j as what it can", (raw) => {
    const read = loadReadAlerts(memoryStorage({ [READ_ALERTS_KEY]: raw }));
    expect([...read].every((k) => k === "ok")).toBe(true);
  });

  it("drops the keys read longest ago beyond the cap", () => {
    const store = memoryStorage();
    const many = Array.from({ length: READ_ALERTS_CAP + 2 }, (_, i) => alert(`k${i}`));
    const read = markRead(new Set(), many, store);
    expect(read.size).toBe(READ_ALERTS_CAP);
    expect(read.has("k0") || read.has("k1")).toBe(false);
    expect(read.has(`k${READ_ALERTS_CAP + 1}`)).toBe(true);
  });

  it("keeps working without storage", () => {
    expect(markRead(new Set(), [alert("x")], null).has("x")).toBe(true);
    expect(loadReadAlerts(null).size).toBe(0);
  });
});
