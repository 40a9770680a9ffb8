import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { AlertReport, SessionLink } from "../../bridge/results";
import type { FindTasksArgs } from "../../bridge/commands";
import type { Task } from "../../bridge/results";
import { findTasksIn, task, turnRow } from "../../testing/tasks";
import { ALERTS_LOOKED_KEY, READ_ALERTS_KEY, resetAlertsLook } from "./readState";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: () => () => undefined,
}));

const { TasksView } = await import("./TasksView");
const { TaskDetailView } = await import("./TaskDetailView");

const tasks = [
  task({ session_rowid: 1, title: "修登录页", group_name: "前端", tool_fail_count: 12, tool_call_count: 40, model_error_count: 1 }),
  task({ session_rowid: 2, title: "写周报", group_name: "文档", interaction_ms: 15 * 60_000 }),
  task({ session_rowid: 3, title: "整理依赖", group_name: "前端" }),
];

/** Answers each command with its value, or with what its function makes of the arguments. */
function answer(results: Record<string, unknown>) {
  invoke.mockImplementation((name: string, args: unknown) => {
    if (!(name in results)) return Promise.reject(new Error(`没有这个命令：${name}`));
    const result = results[name];
    return Promise.resolve(typeof result === "function" ? (result as (a: unknown) => unknown)(args) : result);
  });
}

/** What the store judged of `tasks`: 修登录页 fails badly, 写周报 waited; 99 is a task not read yet, in 文档. */
const report: AlertReport = {
  median_turn_ms: null,
  tasks: [
    {
      session_rowid: 1,
      group: "前端",
      alerts: [
        { rule: "tool-failures", severity: "critical" },
        { rule: "model-errors", severity: "notice" },
      ],
    },
    { session_rowid: 2, group: "文档", alerts: [{ rule: "user-wait", severity: "notice" }] },
    { session_rowid: 99, group: "文档", alerts: [{ rule: "context", severity: "warning" }] },
  ],
};
const quiet: AlertReport = { median_turn_ms: null, tasks: [] };

/** find_tasks over a fixed set of tasks, and the store's alerts for them. */
const finding = (all: Task[], alerts: AlertReport = quiet) => ({
  find_tasks: (args: FindTasksArgs) => findTasksIn(all, args),
  task_alerts: alerts,
});
const lastArgs = (name: string) => invoke.mock.calls.filter(([n]) => n === name).at(-1)?.[1];

beforeEach(() => {
  invoke.mockReset();
  window.localStorage.clear();
  resetAlertsLook();
});

const rowOf = (name: string) => screen.getByText(name).closest("tr") as HTMLElement;

describe("the task list", () => {
  it("marks tasks by their worst alert, tints unread rows, and clears the tints for good", async () => {
    answer(finding(tasks, report));
    const { unmount } = render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    expect(within(rowOf("修登录页")).getByText("2").className).toBe("alert-badge alert-critical");
    expect(rowOf("修登录页").className).toContain("row-unread-critical");
    expect(rowOf("写周报").className).toContain("row-unread-notice");
    expect(rowOf("整理依赖").querySelector(".alert-badge")).toBeNull();
    // The worst alert is written out in the row, not only in a tooltip.
    expect(rowOf("修登录页").querySelector(".task-alert-line")!.textContent).toMatch(/^严重：.+（共 2 条）$/);

    // The count is the store's, over every task of the list, read or not.
    fireEvent.click(await screen.findByRole("button", { name: /4 条未读提醒/ }));
    expect(document.querySelector("tr[class*='row-unread']")).toBeNull();
    expect(JSON.parse(window.localStorage.getItem(READ_ALERTS_KEY) ?? "[]")).toHaveLength(4);
    // The badges stay: reading an alert does not make it go away.
    expect(rowOf("修登录页").querySelector(".alert-badge")).not.toBeNull();
    // One click can be taken back.
    fireEvent.click(screen.getByRole("button", { name: "撤销" }));
    expect(rowOf("修登录页").className).toContain("row-unread-critical");
    expect(JSON.parse(window.localStorage.getItem(READ_ALERTS_KEY) ?? "[]")).toHaveLength(0);
    fireEvent.click(screen.getByRole("button", { name: /4 条未读提醒/ }));

    unmount();
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    expect(document.querySelector("tr[class*='row-unread']")).toBeNull();
  });

  it("raises only the alerts of tasks active since the last look; older ones rest on their rows", async () => {
    const now = Date.now();
    window.localStorage.setItem(ALERTS_LOOKED_KEY, String(now - 3_600_000));
    const aged: AlertReport = {
      median_turn_ms: null,
      tasks: [
        { ...report.tasks[0]!, last_active_ms: now - 60_000 },
        { ...report.tasks[1]!, last_active_ms: now - 86_400_000 },
      ],
    };
    answer(finding(tasks, aged));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByRole("button", { name: /2 条未读提醒/ });
    expect(lastArgs("task_alerts")).toMatchObject({ with_last_active: true });
    expect(rowOf("修登录页").className).toContain("row-unread-critical");
    // 写周报 has not moved since the last look: its badge stays, its row is not raised.
    expect(rowOf("写周报").className).not.toContain("row-unread");
    expect(rowOf("写周报").querySelector(".alert-badge")).not.toBeNull();
    // This look is the next one's starting point.
    expect(Number(window.localStorage.getItem(ALERTS_LOOKED_KEY))).toBeGreaterThanOrEqual(now);
  });

  it("on the first look raises the alerts of the last week only", async () => {
    const now = Date.now();
    const aged: AlertReport = {
      median_turn_ms: null,
      tasks: [
        { ...report.tasks[0]!, last_active_ms: now - 8 * 86_400_000 },
        { ...report.tasks[1]!, last_active_ms: now - 86_400_000 },
      ],
    };
    answer(finding(tasks, aged));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByRole("button", { name: /1 条未读提醒/ });
    expect(rowOf("修登录页").className).not.toContain("row-unread");
  });

  it("filters by group tab and by search, counts matches, and says when nothing matches", async () => {
    answer(finding(tasks, report));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    const tabs = screen.getByRole("tablist", { name: "分组" });
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["全部3", "前端2", "文档1"]);
    // Dots mark the tabs with an unread warning, 文档's from a task not read yet.
    const dotted = () =>
      within(tabs)
        .getAllByRole("tab")
        .filter((t) => t.querySelector(".group-tab-dot"))
        .map((t) => t.textContent);
    await waitFor(() => expect(dotted()).toEqual(["全部3", "前端2", "文档1"]));

    fireEvent.click(within(tabs).getByRole("tab", { name: /前端/ }));
    await waitFor(() => expect(screen.queryByText("写周报")).toBeNull());
    expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ group: "前端" }));

    fireEvent.change(screen.getByRole("textbox", { name: "搜索任务" }), { target: { value: "依赖" } });
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    expect(await screen.findByText("找到 1 个任务")).toBeTruthy();
    expect(screen.queryByText("修登录页")).toBeNull();
    // The counts follow the search over the whole store.
    expect(
      within(tabs)
        .getAllByRole("tab")
        .map((t) => t.textContent),
    ).toEqual(["全部1", "前端1"]);

    fireEvent.change(screen.getByRole("textbox", { name: "搜索任务" }), { target: { value: "不存在" } });
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    await waitFor(() => expect(document.querySelector(".empty")?.textContent).toContain("没有任务匹配"));

    fireEvent.click(screen.getByRole("button", { name: "清除搜索" }));
    expect(await screen.findByText("修登录页")).toBeTruthy();
  });

  it("opens a task by pointer or keyboard and marks its alerts read", async () => {
    answer(finding(tasks, report));
    const open = vi.fn();
    render(<TasksView onOpenTask={open} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    fireEvent.keyDown(rowOf("修登录页"), { key: "Enter" });
    fireEvent.click(rowOf("写周报"));
    expect(open.mock.calls).toEqual([[1], [2]]);
    expect(document.querySelector("tr[class*='row-unread']")).toBeNull();
  });

  it("asks for more tasks when the page is full", async () => {
    answer(finding(Array.from({ length: 60 }, (_, i) => task({ session_rowid: i + 1, title: `任务 ${i}` }))));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    fireEvent.click(await screen.findByRole("button", { name: "显示更多任务" }));
    await waitFor(() =>
      expect(lastArgs("find_tasks")).toEqual({
        filter: { kinds: ["main"] },
        sort: "last_active",
        descending: true,
        limit: 50,
        offset: 50,
      }),
    );
    expect(await screen.findByText("显示 60 / 共 60 个任务")).toBeTruthy();
  });

  it("narrows both lists to one application and a recent window", async () => {
    answer(finding(tasks));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    fireEvent.click(within(screen.getByRole("group", { name: "来源" })).getByRole("button", { name: "千问办公" }));
    fireEvent.click(within(screen.getByRole("group", { name: "时间" })).getByRole("button", { name: "7 天" }));
    await waitFor(() =>
      expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ filter: expect.objectContaining({ agents: ["qwenwork"] }) })),
    );
    const since = (lastArgs("find_tasks") as FindTasksArgs).filter.since_ms ?? 0;
    expect(Date.now() - since).toBeGreaterThanOrEqual(7 * 86_400_000);
    expect(Date.now() - since).toBeLessThan(7 * 86_400_000 + 120_000);
  });

  it("shows one workspace's ungrouped tasks, as a project leads there, until the chip is taken away", async () => {
    answer(finding(tasks));
    window.history.replaceState(null, "", "/");
    const { AddressContext } = await import("../../lib/useAddress");
    let params: Record<string, string> = { group: "", ws: "9f8e7d6c5b4a" };
    const setParams = vi.fn((change: Record<string, string | null>) => {
      params = Object.fromEntries(Object.entries({ ...params, ...change }).filter((e): e is [string, string] => e[1] !== null));
    });
    const view = () => (
      <AddressContext.Provider value={{ params, setParams }}>
        <TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />
      </AddressContext.Provider>
    );
    const { rerender } = render(view());
    await waitFor(() => expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ group: null, workspace_hash: "9f8e7d6c5b4a" })));
    fireEvent.click(await screen.findByRole("button", { name: "去掉筛选：工作区 9f8e7d6c" }));
    rerender(view());
    await waitFor(() => expect(lastArgs("find_tasks")).not.toHaveProperty("workspace_hash"));
    // "ws=" names the ungrouped tasks of no known workspace.
    params = { group: "", ws: "" };
    rerender(view());
    await waitFor(() => expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ group: null, workspace_hash: null })));
    expect(screen.getByRole("button", { name: "去掉筛选：工作区未知" })).toBeTruthy();
  });

  it("says when the turn list applies a time a figure chose, and a window chosen here replaces it", async () => {
    answer({ ...finding(tasks), find_turns: { total: 0, rows: [] } });
    const { AddressContext } = await import("../../lib/useAddress");
    let params: Record<string, string> = { list: "turns", since: "1764547200000", until: "1764633600000" };
    const setParams = vi.fn((change: Record<string, string | null>) => {
      params = Object.fromEntries(Object.entries({ ...params, ...change }).filter((e): e is [string, string] => e[1] !== null));
    });
    render(
      <AddressContext.Provider value={{ params, setParams }}>
        <TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />
      </AddressContext.Provider>,
    );
    const time = within(screen.getByRole("group", { name: "时间" }));
    expect(time.getByRole("button", { pressed: true }).textContent).toBe("图上选的时间");
    fireEvent.click(time.getByRole("button", { name: "7 天" }));
    expect(params).toEqual({ list: "turns", window: "7d" });
  });

  it("breaks the list's time down by project, within its application and window", async () => {
    answer({
      ...finding(tasks),
      projects: [
        {
          group: "前端",
          workspace_hash: null,
          tasks: 2,
          turns: 9,
          active_ms: 3_600_000,
          split_ms: 3_600_000,
          model_ms: 2_000_000,
          tool_ms: 1_000_000,
          interaction_ms: 0,
          other_ms: 600_000,
          tool_failures: 1,
          model_errors: 0,
          cost_by_unit: {},
        },
      ],
    });
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    fireEvent.click(within(screen.getByRole("group", { name: "来源" })).getByRole("button", { name: "千问办公" }));
    fireEvent.click(within(screen.getByRole("group", { name: "列表" })).getByRole("button", { name: "项目" }));
    expect((await screen.findByRole("link", { name: "前端" })).getAttribute("href")).toBe(
      "#/tasks?agent=qwenwork&group=%E5%89%8D%E7%AB%AF",
    );
    expect(lastArgs("projects")).toEqual({ filter: { kinds: ["main"], agents: ["qwenwork"] } });
  });

  it("sorts over the whole store by any column, both ways", async () => {
    answer(finding(tasks));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    const header = () => within(screen.getByRole("table"));
    fireEvent.click(header().getByRole("button", { name: "任务" }));
    await waitFor(() => expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ sort: "name", descending: false })));
    fireEvent.click(header().getByRole("button", { name: /任务/ }));
    await waitFor(() => expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ sort: "name", descending: true })));
    fireEvent.click(header().getByRole("button", { name: "计入时间" }));
    await waitFor(() => expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ sort: "accounted", descending: true })));
    expect(screen.getByRole("columnheader", { name: /计入时间/ }).getAttribute("aria-sort")).toBe("descending");
  });
});

describe("the turn list", () => {
  it("reads a page at a time with the number of every match, and stops asking once all are shown", async () => {
    // Two full pages: only the total says there is no third.
    const rows = Array.from({ length: 100 }, (_, i) => turnRow(i + 1));
    invoke.mockImplementation((name: string, args: { limit: number; offset: number }) =>
      name === "find_turns"
        ? Promise.resolve({ total: rows.length, rows: rows.slice(args.offset, args.offset + args.limit) })
        : name === "find_tasks"
          ? Promise.resolve({ total: tasks.length, groups: [], rows: tasks })
          : Promise.resolve(tasks),
    );
    const lastTurnsCall = () => invoke.mock.calls.filter(([name]) => name === "find_turns").at(-1)?.[1];
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    fireEvent.click(within(screen.getByRole("group", { name: "列表" })).getByRole("button", { name: "轮次" }));
    expect(await screen.findByText("显示 50 / 共 100 轮")).toBeTruthy();
    fireEvent.click(within(screen.getByRole("group", { name: "会话" })).getByRole("button", { name: "含子代理" }));
    await waitFor(() => expect(lastTurnsCall()).toMatchObject({ filter: { kinds: ["main", "subagent"] }, offset: 0 }));
    // The task list is not shown, so its rows are not asked for with the new choice.
    expect(invoke.mock.calls.filter(([name, args]) => name === "find_tasks" && args.filter.kinds.length === 2)).toEqual([]);
    fireEvent.click(await screen.findByRole("button", { name: "显示更多轮次" }));
    await waitFor(() => expect(lastTurnsCall()).toMatchObject({ limit: 50, offset: 50 }));
    expect(await screen.findByText("显示 100 / 共 100 轮")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "显示更多轮次" })).toBeNull();
  });
});

describe("subagents", () => {
  const link = (over: Partial<SessionLink>): SessionLink => ({
    session_rowid: 1,
    session_id: "5f2c9a1e-0b7d-4c1a-9e55-3b2f1d0c8a77",
    started_ms: 1_760_000_000_000,
    ended_ms: 1_760_000_600_000,
    turn_count: 2,
    active_ms: 18 * 60_000,
    turn_id: null,
    turn_ordinal: null,
    step_seq: null,
    ...over,
  });

  it("the list includes subagent sessions on request, tagged as such", async () => {
    answer(finding([...tasks, task({ session_rowid: 8, session_kind: "subagent", title: "查找依赖", group_name: "前端" })]));
    render(<TasksView onOpenTask={() => undefined} onOpenTurn={() => undefined} />);
    await screen.findByText("修登录页");
    fireEvent.click(within(screen.getByRole("group", { name: "会话" })).getByRole("button", { name: "含子代理" }));
    await waitFor(() =>
      expect(lastArgs("find_tasks")).toEqual(expect.objectContaining({ filter: { kinds: ["main", "subagent"] }, offset: 0 })),
    );
    expect(within(await screen.findByText("查找依赖").then((e) => e.closest("tr") as HTMLElement)).getByText("子代理")).toBeTruthy();
  });

  it("a subagent leads back to the turn that started it; a task lists its subagents and the calls that started them", async () => {
    const openTask = vi.fn();
    const openTurn = vi.fn();
    answer({
      task: { ...task({ session_rowid: 5, session_kind: "subagent", title: "查找依赖" }), turns: [], tool_stats: {}, model_stats: {} },
      subagents: { parent: link({ session_rowid: 1, title: "整理周报", turn_id: 77, turn_ordinal: 2, step_seq: 12 }), subagents: [] },
    });
    const { unmount } = render(<TaskDetailView sessionRowid={5} onBack={() => undefined} onOpenTurn={openTurn} onOpenTask={openTask} />);
    const line = (await screen.findByText(/中的调用启动/)).closest(".subagent-parent") as HTMLElement;
    expect(line.textContent).toBe("子代理：由整理周报的第 3 轮中的调用启动");
    fireEvent.click(within(line).getByRole("button", { name: "第 3 轮" }));
    fireEvent.click(within(line).getByRole("button", { name: "整理周报" }));
    expect(openTurn).toHaveBeenCalledWith(77);
    expect(openTask).toHaveBeenCalledWith(1);
    unmount();

    answer({
      task: { ...task({ session_rowid: 1, title: "整理周报" }), turns: [], tool_stats: {}, model_stats: {} },
      subagents: {
        parent: null,
        subagents: [
          link({ session_rowid: 5, title: "查找依赖", turn_id: 77, turn_ordinal: 2, step_seq: 12 }),
          link({ session_rowid: 6, title: "另一个" }),
        ],
      },
    });
    render(<TaskDetailView sessionRowid={1} onBack={() => undefined} onOpenTurn={openTurn} onOpenTask={openTask} />);
    const row = (await screen.findByRole("button", { name: "查找依赖" })).closest("tr") as HTMLElement;
    expect(within(row).getByText("18 分 0 秒")).toBeTruthy();
    fireEvent.click(within(row).getByRole("button", { name: "第 3 轮 · 步骤 12" }));
    fireEvent.click(within(row).getByRole("button", { name: "查找依赖" }));
    expect(openTurn).toHaveBeenLastCalledWith(77);
    expect(openTask).toHaveBeenLastCalledWith(5);
    expect(within(screen.getByRole("button", { name: "另一个" }).closest("tr") as HTMLElement).getByText("没有找到")).toBeTruthy();
    expect(screen.queryByText(/中的调用启动/)).toBeNull();
  });
});

describe("a detail that is gone", () => {
  it("a task shows the empty block with a way back", async () => {
    answer({ task: null });
    const back = vi.fn();
    render(<TaskDetailView sessionRowid={9} onBack={back} onOpenTurn={() => undefined} onOpenTask={() => undefined} />);
    expect((await screen.findByText(/这个任务已经不在了/)).closest(".empty")).not.toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "返回上一页" }));
    expect(back).toHaveBeenCalledOnce();
  });
});
