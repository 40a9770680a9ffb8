import { cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { useState } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { FindTurnsArgs } from "../../bridge/commands";
import { withParams, type Params } from "../../lib/address";
import { formatDuration } from "../../lib/format";
import { AddressContext } from "../../lib/useAddress";
import { turnRow } from "../../testing/tasks";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: () => () => undefined,
}));

const { TurnList } = await import("./TurnList");
const { TurnTable } = await import("./TurnTable");
const { SCAN_FIRST } = await import("../../kit/EmptyList");

const DEC_1 = new Date(2026, 11, 1).getTime();
const DEC_2 = new Date(2026, 11, 2).getTime();
const rows = [turnRow(1), turnRow(2)];

/** The page's address as the shell keeps it; `latest()` reads what the list last wrote. */
function renderOn(start: Params) {
  let current = start;
  function Page() {
    const [params, setParams] = useState(start);
    current = params;
    return (
      <AddressContext.Provider value={{ params, setParams: (change) => setParams((p) => withParams(p, change)) }}>
        <TurnList filter={{ kinds: ["main"] }} onOpenTurn={() => undefined} />
      </AddressContext.Provider>
    );
  }
  render(<Page />);
  return { latest: () => current };
}

const asked = () => invoke.mock.calls.filter(([name]) => name === "find_turns").map(([, args]) => args as FindTurnsArgs);
const chips = () =>
  within(screen.getByRole("group", { name: "当前筛选" }))
    .getAllByRole("button")
    .map((b) => b.textContent);

beforeEach(() => {
  invoke.mockReset();
  invoke.mockImplementation((name: string) =>
    name === "find_turns" ? Promise.resolve({ total: 2, rows }) : Promise.reject(new Error(`没有这个命令：${name}`)),
  );
});

describe("the turn list", () => {
  it("asks for the address's turns, shows each filter as a chip, and forgets a removed one", async () => {
    const page = renderOn({
      list: "turns",
      tool: "Read",
      model: "glm-4.6",
      failed: "1",
      group: "docs",
      agent: "workbuddy",
      since: String(DEC_1),
      until: String(DEC_2),
    });
    expect(await screen.findByText("显示 2 / 共 2 轮")).toBeTruthy();
    expect(asked()[0]).toEqual({
      filter: { kinds: ["main"], agents: ["workbuddy"], since_ms: DEC_1, until_ms: DEC_2 },
      tool: "Read",
      model: "glm-4.6",
      failed: true,
      project: { group: "docs" },
      sort: "started",
      descending: true,
      limit: 50,
      offset: 0,
    });
    expect(chips()).toEqual([
      "工具：Read×",
      "模型：glm-4.6×",
      "失败的轮次×",
      "项目：docs×",
      "应用：WorkBuddy×",
      "时间：12-01×",
      "全部去掉（6）",
    ]);

    fireEvent.click(screen.getByRole("button", { name: "去掉筛选：时间：12-01" }));
    expect(page.latest()).not.toHaveProperty("since");
    expect(page.latest()).not.toHaveProperty("until");
    await waitFor(() => expect(asked().at(-1)?.filter).toEqual({ kinds: ["main"], agents: ["workbuddy"] }));

    fireEvent.click(screen.getByRole("button", { name: "去掉筛选：失败的轮次" }));
    expect(screen.getByRole("button", { name: "失败的轮次" }).getAttribute("aria-pressed")).toBe("false");
    await waitFor(() => expect(asked().at(-1)).not.toHaveProperty("failed"));

    fireEvent.click(screen.getByRole("button", { name: /^全部去掉/ }));
    expect(page.latest()).toEqual({ list: "turns" });
    expect(screen.queryByRole("group", { name: "当前筛选" })).toBeNull();
  });

  it("sets failed and waiting with its own switches, and searches only once the words are sent", async () => {
    const page = renderOn({ list: "turns" });
    await screen.findByText("显示 2 / 共 2 轮");
    fireEvent.click(screen.getByRole("button", { name: "等待用户的轮次" }));
    expect(page.latest()).toEqual({ list: "turns", waiting: "1" });
    expect(chips()).toEqual(["等待用户的轮次×"]);

    fireEvent.change(screen.getByRole("textbox", { name: "搜索轮次" }), { target: { value: " 周报 " } });
    expect(page.latest()).not.toHaveProperty("tq");
    fireEvent.click(screen.getByRole("button", { name: "搜索" }));
    expect(page.latest()).toMatchObject({ tq: "周报" });
    await waitFor(() => expect(asked().at(-1)).toMatchObject({ query: "周报", waiting: true }));
  });

  it("sorts over the whole store by a heading: a new column from the largest, the same one turned around", async () => {
    const page = renderOn({ list: "turns" });
    await screen.findByText("显示 2 / 共 2 轮");
    expect(screen.getByRole("columnheader", { name: /开始/ }).getAttribute("aria-sort")).toBe("descending");

    fireEvent.click(screen.getByRole("button", { name: "时长" }));
    await waitFor(() => expect(asked().at(-1)).toMatchObject({ sort: "accounted", descending: true, offset: 0 }));
    fireEvent.click(screen.getByRole("button", { name: /时长/ }));
    await waitFor(() => expect(asked().at(-1)).toMatchObject({ sort: "accounted", descending: false }));
    expect(page.latest()).toEqual({ list: "turns", tsort: "accounted", tdesc: "0" });
    expect(screen.getByRole("columnheader", { name: /时长/ }).getAttribute("aria-sort")).toBe("ascending");

    fireEvent.click(screen.getByRole("button", { name: "工具调用 / 失败" }));
    await waitFor(() => expect(asked().at(-1)).toMatchObject({ sort: "tool_failures", descending: true }));
    fireEvent.click(screen.getByRole("button", { name: "开始" }));
    expect(page.latest()).toEqual({ list: "turns" });
  });

  it("shows the time it sorts by as a column when the sort follows one bucket of the split", async () => {
    renderOn({ list: "turns", tsort: "tool_time" });
    await screen.findByText("显示 2 / 共 2 轮");
    const heading = screen.getByRole("columnheader", { name: /工具时间（不含等待）/ });
    expect(heading.getAttribute("aria-sort")).toBe("descending");
    const column = [...heading.parentElement!.children].indexOf(heading);
    const cells = [...document.querySelectorAll("tbody tr")].map((r) => r.children[column]?.textContent);
    // Tool time without the waiting inside it, as the bar's tool segment draws it.
    expect(cells).toEqual(
      rows.map((r) => formatDuration(Math.max(0, r.turn.tool_ms) - Math.min(Math.max(0, r.turn.tool_ms), r.turn.interaction_ms))),
    );
  });

  it("says when nothing matches, apart from an empty store, which says how to fill it whatever the filter", async () => {
    let turns = 5;
    invoke.mockImplementation((name: string) =>
      Promise.resolve(
        name === "status"
          ? [{ agent: "workbuddy", implemented: true, root: "~/.workbuddy", root_found: true, turns }]
          : { total: 0, rows: [] },
      ),
    );
    renderOn({ list: "turns", tool: "Nope" });
    expect(await screen.findByText("没有符合这些条件的轮次。")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "去掉筛选：工具：Nope" }));
    expect(await screen.findByText("所选范围内没有轮次。换个时间范围或来源试试。")).toBeTruthy();
    cleanup();
    turns = 0;
    renderOn({ list: "turns", tool: "Nope" });
    expect(await screen.findByText(SCAN_FIRST)).toBeTruthy();
  });
});

describe("a task's turn table", () => {
  it("has no sorting headings: it shows the task's turns in their order", () => {
    render(<TurnTable rows={rows} showTask={false} stale={false} onOpen={() => undefined} />);
    expect(within(screen.getAllByRole("row")[0]!).queryAllByRole("button")).toEqual([]);
  });
});
