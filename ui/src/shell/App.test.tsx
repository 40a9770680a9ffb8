import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Overview } from "../bridge/results";
import { overview as makeOverview } from "../testing/overview";
import type { FindTasksArgs } from "../bridge/commands";
import { findTasksIn, task, turnRow } from "../testing/tasks";

const invoke = vi.fn();
const handlers = new Map<string, Set<(payload: unknown) => void>>();
vi.mock("../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  keepAnswers: () => undefined,
  forgetAnswers: () => undefined,
  listen: (event: string, handler: (payload: unknown) => void) => {
    const set = handlers.get(event) ?? new Set();
    handlers.set(event, set);
    set.add(handler);
    return () => set.delete(handler);
  },
}));

const { App } = await import("./App");

const distribution = { count: 4, min: 1_000, p50: 30_000, p90: 90_000, max: 120_000 };
const overview: Overview = makeOverview({
  sessions: 3,
  turns: 4,
  turns_with_end_marker: 4,
  turns_with_reported_duration: 1,
  turns_with_estimated_duration: 0,
  turns_without_split: 0,
  calendar_ms: 7_200_000,
  active_ms: 1_800_000,
  split_ms: 1_800_000,
  idle_ms: 5_400_000,
  model_ms: 900_000,
  tool_ms: 600_000,
  interaction_ms: 200_000,
  other_ms: 300_000,
  steps: 40,
  steps_with_usage: 40,
  tool_calls: 25,
  tool_failures: 2,
  model_errors: 1,
  input_tokens: 120_000,
  cached_tokens: null,
  output_tokens: 8_000,
  session_context_tokens: null,
  turn_duration_ms: distribution,
  step_latency_ms: distribution,
  by_tool: [{ tool: "read_file_with_a_very_long_name_that_must_be_cut", calls: 20, failures: 2, ms: 500_000 }],
  by_model: [{ model: "glm-4.6", steps: 40, ms: 900_000, input_tokens: 120_000, output_tokens: 8_000, cost: null }],
});
overview.sources.turn_duration = "estimated";
function answer(results: Record<string, unknown>) {
  invoke.mockImplementation((name: string) =>
    name in results
      ? results[name] instanceof Error
        ? Promise.reject(results[name])
        : Promise.resolve(results[name])
      : Promise.reject(new Error(`没有这个命令：${name}`)),
  );
}

const overviewCalls = () => invoke.mock.calls.filter(([name]) => name === "overview");

beforeEach(() => {
  invoke.mockReset();
  handlers.clear();
  // Every test opens a fresh tab on the bare page.
  window.history.replaceState(null, "", "/");
});

describe("App", () => {
  it("opens on the overview with the version, figures, provenance and a cut tool name", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    expect(await screen.findByText("30 分 0 秒")).toBeTruthy();
    expect(screen.getByText("v0.1.0")).toBeTruthy();
    expect(document.documentElement.querySelector(".shell")).toBeTruthy();
    const hero = screen.getByText(/^计入时间/).closest(".card")!;
    expect(within(hero as HTMLElement).getAllByText("推定")[0]?.className).toBe("badge badge-inferred");
    const segments = [...document.querySelectorAll<HTMLElement>(".share-bar > span")];
    expect(segments.map((s) => [s.className, s.style.width])).toEqual([
      ["seg-model", "50%"],
      ["seg-tool", `${(400 / 1800) * 100}%`],
      ["seg-interaction", `${(200 / 1800) * 100}%`],
      ["seg-other", `${(300 / 1800) * 100}%`],
    ]);
    expect(screen.getByTitle("read_file_with_a_very_long_name_that_must_be_cut").className).toBe("ellipsis");
    expect(overviewCalls()[0]?.[1]).toMatchObject({ filter: { agents: [], kinds: ["main"] } });
  });

  it.each([
    ["a rejected overview shows its text in a banner", new Error("存储已损坏"), "存储已损坏"],
    ["a result without turns shows the empty block", { ...overview, turns: 0 }, "所选范围内没有轮次。换个时间范围或来源试试。"],
  ])("%s", async (_name, result, text) => {
    answer({ app_version: "0.1.0", overview: result });
    render(<App />);
    expect(await screen.findByText(text)).toBeTruthy();
  });

  it("says which applications have no data in the source filter", async () => {
    const status = (agent: string, turns: number) => ({ agent, turns });
    answer({ app_version: "0.1.0", overview, status: [status("workbuddy", 12), status("qwenwork", 0), status("doubaowork", 0)] });
    render(<App />);
    const sources = await screen.findByRole("group", { name: "来源" });
    await screen.findByRole("button", { name: "千问办公 · 无数据" });
    expect([...sources.querySelectorAll("button")].map((b) => b.textContent)).toEqual([
      "全部",
      "WorkBuddy",
      "千问办公 · 无数据",
      "豆包工作 · 无数据",
    ]);
  });

  it("says, with subagents included, that their time overlaps the parent's calls that waited for them", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    await screen.findByText("30 分 0 秒");
    expect(screen.queryByText(/^含子代理：/)).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "含子代理" }));
    expect(await screen.findByText(/^含子代理：子代理会话的时间另外计入/)).toBeTruthy();
  });

  it("offers no export of an empty view", async () => {
    answer({ app_version: "0.1.0", overview: { ...overview, turns: 0 } });
    render(<App />);
    await screen.findByText("所选范围内没有轮次。换个时间范围或来源试试。");
    for (const name of [/导出 Markdown/, /导出 CSV/]) {
      expect(screen.getByRole("button", { name })).toHaveProperty("disabled", true);
    }
  });

  it("asks again with the new filter when a segment is chosen, and after the background sync", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    await screen.findByText("30 分 0 秒");
    fireEvent.click(screen.getByRole("button", { name: "千问办公" }));
    await waitFor(() => expect(overviewCalls()).toHaveLength(2));
    expect(overviewCalls()[1]?.[1]).toMatchObject({ filter: { agents: ["qwenwork"] } });

    act(() => handlers.get("data-updated")?.forEach((h) => h({ agents: [] })));
    await waitFor(() => expect(overviewCalls()).toHaveLength(3));
    expect(overviewCalls()[2]?.[1]).toMatchObject({ filter: { agents: ["qwenwork"] } });
  });

  it("reads the trend by day, by hour for a day's window, and the projects, for the overview's filter", async () => {
    answer({ app_version: "0.1.0", overview, trend: { step: "day", placement: "start", points: [] }, projects: [] });
    render(<App />);
    await screen.findByText("所选范围内没有项目。");
    const calls = (name: string) => invoke.mock.calls.filter(([n]) => n === name).map(([, args]) => args);
    expect(calls("trend").at(-1)).toMatchObject({ step: "day", filter: { kinds: ["main"] } });
    fireEvent.click(screen.getByRole("button", { name: "24 小时" }));
    await waitFor(() => expect(calls("trend").at(-1)).toMatchObject({ step: "hour" }));
    expect(calls("projects").at(-1)).toEqual({ filter: overviewCalls().at(-1)?.[1].filter });
  });

  it("leads a project's name to its tasks within the overview's window, application and sessions", async () => {
    const row = {
      group: "前端",
      workspace_hash: null,
      tasks: 2,
      turns: 9,
      active_ms: 3_600_000,
      split_ms: 3_600_000,
      model_ms: 0,
      tool_ms: 0,
      interaction_ms: 0,
      other_ms: 0,
      tool_failures: 0,
      model_errors: 0,
      cost_by_unit: {},
    };
    answer({ app_version: "0.1.0", overview, trend: { step: "day", placement: "start", points: [] }, projects: [row] });
    window.history.replaceState(null, "", "/#/overview?window=7d&agent=workbuddy&kinds=all");
    render(<App />);
    expect((await screen.findByRole("link", { name: "前端" })).getAttribute("href")).toBe(
      "#/tasks?agent=workbuddy&window=7d&kinds=all&group=%E5%89%8D%E7%AB%AF",
    );
  });

  it("moves the highlight and the main area with the navigation", async () => {
    answer({ app_version: "0.1.0", overview });
    render(<App />);
    const nav = screen.getByRole("navigation", { name: "导航" });
    fireEvent.click(within(nav).getByRole("button", { name: "设置" }));
    expect(within(nav).getByRole("button", { name: "设置" }).className).toBe("on");
    expect(within(nav).getByRole("button", { name: "概览" }).className).toBe("");
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("设置");
  });
});

describe("the address", () => {
  const tasks = [
    task({ session_rowid: 1, title: "修登录页", group_name: "前端" }),
    task({ session_rowid: 2, title: "写周报", group_name: "文档" }),
    task({ session_rowid: 3, title: "整理依赖", group_name: "前端" }),
  ];
  const taskDetail = (rowid: number) => ({
    ...task({ session_rowid: rowid, title: `任务 ${rowid}` }),
    turns: [],
    tool_stats: {},
    model_stats: {},
  });
  const turnDetail = { ...turnRow(7), session_rowid: 3, session_cost: null, session_context_tokens: null };
  const everything: Record<string, unknown> = {
    app_version: "0.1.0",
    overview,
    status: [],
    turn: turnDetail,
    count: 0,
    turns: [],
    find_turns: { total: 0, rows: [] },
  };

  const nav = () => screen.getByRole("navigation", { name: "导航" });
  const lit = () => nav().querySelector("button.on")?.textContent;
  const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
  const pressed = (group: string) => within(screen.getByRole("group", { name: group })).getByRole("button", { pressed: true }).textContent;
  const lastCall = (name: string) => invoke.mock.calls.filter(([n]) => n === name).at(-1)?.[1];

  function startOn(hash: string, results = everything) {
    window.history.replaceState(null, "", `/${hash}`);
    invoke.mockImplementation((name: string, args?: { sessionRowid?: number }) =>
      name === "task" && args?.sessionRowid
        ? Promise.resolve(taskDetail(args.sessionRowid))
        : name === "find_tasks"
          ? Promise.resolve(findTasksIn(tasks, args as FindTasksArgs))
          : name in results
            ? Promise.resolve(results[name])
            : Promise.reject(new Error(`没有这个命令：${name}`)),
    );
    return render(<App />);
  }

  function goTo(hash: string) {
    act(() => {
      window.history.pushState(null, "", hash);
      window.dispatchEvent(new HashChangeEvent("hashchange"));
    });
  }

  it.each([
    ["#/settings", "设置", "设置", "#/settings"],
    ["#/sources", "数据源", "数据源", "#/sources"],
    ["#/task/3", "任务 3", "任务与轮次", "#/task/3"],
    ["#/turn/7", "第 8 轮", "任务与轮次", "#/turn/7"],
    ["", "概览", "概览", "#/overview"],
    ["#/nope", "概览", "概览", "#/overview"],
    ["#/turn/abc", "概览", "概览", "#/overview"],
    ["#/task/", "概览", "概览", "#/overview"],
  ])("%j opens %s with %s lit, at %j", async (hash, title, entry, settled) => {
    startOn(hash);
    await waitFor(() => expect(heading()).toBe(title));
    expect(lit()).toBe(entry);
    expect(window.location.hash).toBe(settled);
  });

  it("opens each view's choices from the address, an unknown value as the default", async () => {
    startOn("#/overview?agent=qwenwork&window=forever&kinds=all");
    await screen.findByText("30 分 0 秒");
    expect([pressed("来源"), pressed("时间"), pressed("会话")]).toEqual(["千问办公", "7 天", "含子代理"]);
    expect(lastCall("overview")).toMatchObject({ filter: { agents: ["qwenwork"], kinds: ["main", "subagent"] } });

    goTo("#/tasks?kinds=all&group=%E5%89%8D%E7%AB%AF&q=%E4%BE%9D%E8%B5%96");
    await screen.findByText("整理依赖");
    expect(screen.queryByText("修登录页")).toBeNull();
    expect(screen.getByRole("tab", { selected: true }).textContent).toBe("前端1");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "搜索任务" }).value).toBe("依赖");
    expect(lastCall("find_tasks")).toMatchObject({ filter: { kinds: ["main", "subagent"] } });
  });

  it("follows the hash: the main area and the highlight move, and a bad hash shows the overview", async () => {
    startOn("#/overview");
    await screen.findByText("30 分 0 秒");
    goTo("#/tasks?list=turns");
    expect(heading()).toBe("任务与轮次");
    expect(pressed("列表")).toBe("轮次");
    goTo("#/settings");
    expect(heading()).toBe("设置");
    expect(lit()).toBe("设置");
    // Nothing held the focus (as when the row opened with Enter is gone): the new page's main area takes it.
    expect(document.activeElement).toBe(document.querySelector("main"));
    goTo("#/turn/-4");
    expect(heading()).toBe("概览");
    expect(window.location.hash).toBe("#/overview");
  });

  it("writes each choice into the address, where Back takes it back; a search only once it is sent", async () => {
    startOn("#/overview");
    await screen.findByText("30 分 0 秒");
    fireEvent.click(screen.getByRole("button", { name: "30 天" }));
    fireEvent.click(screen.getByRole("button", { name: "含子代理" }));
    expect(window.location.hash).toBe("#/overview?window=30d&kinds=all");
    act(() => window.history.back());
    await waitFor(() => expect(pressed("会话")).toBe("主会话"));
    expect(pressed("时间")).toBe("30 天");
    expect(window.location.hash).toBe("#/overview?window=30d");

    fireEvent.click(within(nav()).getByRole("button", { name: "任务与轮次" }));
    await screen.findByText("修登录页");
    expect(window.location.hash).toBe("#/tasks");
    const search = screen.getByRole("textbox", { name: "搜索任务" });
    fireEvent.change(search, { target: { value: "a&b=c #?/ 周报" } });
    expect(window.location.hash).toBe("#/tasks");
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    expect(new URLSearchParams(window.location.hash.split("?")[1]).get("q")).toBe("a&b=c #?/ 周报");
    fireEvent.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(window.location.hash).toBe("#/tasks");
    act(() => window.history.back());
    await waitFor(() => expect(screen.getByRole<HTMLInputElement>("textbox", { name: "搜索任务" }).value).toBe("a&b=c #?/ 周报"));
  });

  it("returns from a task, by its back link or the browser's Back, to the list as it was left", async () => {
    startOn("#/tasks");
    await screen.findByText("修登录页");
    fireEvent.click(within(screen.getByRole("group", { name: "会话" })).getByRole("button", { name: "含子代理" }));
    fireEvent.click(screen.getByRole("tab", { name: /前端/ }));
    fireEvent.change(screen.getByRole("textbox", { name: "搜索任务" }), { target: { value: "依赖" } });
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    const list = window.location.hash;
    expect(list).toBe("#/tasks?kinds=all&group=%E5%89%8D%E7%AB%AF&q=%E4%BE%9D%E8%B5%96");

    for (const leave of [() => fireEvent.click(screen.getByRole("button", { name: "← 返回" })), () => window.history.back()]) {
      fireEvent.click(screen.getByText("整理依赖"));
      expect(window.location.hash).toBe("#/task/3");
      expect(await screen.findByRole("heading", { name: "任务 3" })).toBeTruthy();
      expect(lit()).toBe("任务与轮次");
      act(leave);
      await waitFor(() => expect(window.location.hash).toBe(list));
      expect(await screen.findByText("整理依赖")).toBeTruthy();
      expect(screen.queryByText("修登录页")).toBeNull();
      expect(screen.getByRole("tab", { selected: true }).textContent).toBe("前端1");
      expect(screen.getByRole<HTMLInputElement>("textbox", { name: "搜索任务" }).value).toBe("依赖");
      expect(pressed("会话")).toBe("含子代理");
    }
  });

  it.each([
    ["a task", "#/task/3", {}, "任务 3", "← 返回", "#/tasks"],
    ["a turn", "#/turn/7", {}, "第 8 轮", "← 返回", "#/task/3"],
    ["a turn that is gone", "#/turn/9", { turn: null }, /^这一轮已经不在了/, "返回上一页", "#/tasks"],
  ])("sends the way back from %s opened afresh to its parent", async (_name, hash, results, shown, link, parent) => {
    startOn(hash, { ...everything, ...results });
    await screen.findByText(shown);
    fireEvent.click(screen.getByRole("button", { name: link }));
    expect(window.location.hash).toBe(parent);
    // A new entry: Back returns to the detail.
    act(() => window.history.back());
    await waitFor(() => expect(window.location.hash).toBe(hash));
  });

  it("keeps the place and the way back over a reload", async () => {
    const first = startOn("#/tasks?list=turns");
    await waitFor(() => expect(pressed("列表")).toBe("轮次"));
    fireEvent.click(screen.getByRole("button", { name: "任务" }));
    await screen.findByText("修登录页");
    fireEvent.click(screen.getByText("写周报"));
    first.unmount();

    render(<App />);
    expect(await screen.findByRole("heading", { name: "任务 2" })).toBeTruthy();
    expect(window.location.hash).toBe("#/task/2");
    fireEvent.click(screen.getByRole("button", { name: "← 返回" }));
    await waitFor(() => expect(window.location.hash).toBe("#/tasks"));
    act(() => window.history.back());
    await waitFor(() => expect(pressed("列表")).toBe("轮次"));
  });
});
