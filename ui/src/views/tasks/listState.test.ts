import { describe, expect, it } from "vitest";
import { task } from "../../testing/tasks";
import type { Alert } from "./alerts";
import { groupTabs, inTab } from "./groups";
import { loadReadAlerts, markRead, READ_ALERTS_CAP, READ_ALERTS_KEY, unreadOf } from "./readState";
import { matchesTask } from "./search";

describe("search", () => {
  const t = task({ title: "Refactor Login 页面", group_name: "前端", dominant_model: "glm-4.6", top_tool: "Bash" });
  it.each<[string, boolean]>([
    ["", true],
    ["   ", true],
    ["login", true],
    ["LOGIN 页面", true],
    ["前端 glm", true],
    ["bash", true],
    ["5f2c9a1e", true],
    ["login 后端", false],
    ["logout", false],
  ])("%j matches: %s", (query, expected) => {
    expect(matchesTask(t, query)).toBe(expected);
  });
});

describe("groupTabs", () => {
  const tasks = [
    task({ session_rowid: 1, group_name: "工作" }),
    task({ session_rowid: 2, group_name: "学习" }),
    task({ session_rowid: 3, group_name: "工作" }),
    task({ session_rowid: 4 }, "group_name"),
  ];

  it("counts the tasks per group in pinyin order, with all first and the ungrouped last", () => {
    const tabs = groupTabs(tasks, (t) => t.session_rowid === 2);
    expect(tabs.map((t) => [t.label, t.count, t.dot])).toEqual([
      ["全部", 4, true],
      ["工作", 2, false],
      ["学习", 1, true],
      ["未分组", 1, false],
    ]);
    expect(tasks.filter((t) => inTab(t, tabs[1]!.id)).map((t) => t.session_rowid)).toEqual([1, 3]);
    expect(tasks.filter((t) => inTab(t, tabs[3]!.id)).map((t) => t.session_rowid)).toEqual([4]);
  });

  it("shows no ungrouped tab when no task has a group", () => {
    expect(groupTabs([task({}, "group_name")], () => false).map((t) => t.label)).toEqual(["全部"]);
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
    expect(unreadOf([alert("1:context:notice"), alert("2:context:notice")], read).map((a) => a.key)).toEqual([
      "2:context:notice",
    ]);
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
