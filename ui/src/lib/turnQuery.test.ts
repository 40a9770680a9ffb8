import { describe, expect, it } from "vitest";
import type { FindTurnsArgs } from "../bridge/commands";
import { parseAddress } from "./address";
import { bucketLinks, findTurnsArgs, linkScope, turnChips, turnQueryOf, turnsAddress, type TurnsLink } from "./turnQuery";

const BASE = { kinds: ["main" as const] };
const DEC_1 = new Date(2026, 11, 1).getTime();
const DEC_2 = new Date(2026, 11, 2).getTime();
const NOW = new Date(2026, 11, 20).getTime();

/** The query of a turn-list address, as the list reads it. */
function queryOf(search: string) {
  const address = parseAddress(`#/tasks?list=turns&${search}`);
  if (!address) throw new Error(`not an address: ${search}`);
  return turnQueryOf(address.params);
}

const plain = { filter: BASE, sort: "started", descending: true } as const;

describe("the turn list's address", () => {
  it.each<[string, string, Omit<FindTurnsArgs, "limit" | "offset">]>([
    ["nothing: the newest turns of the list's sessions", "", plain],
    ["a tool and a model", "tool=Read&model=glm-4.6", { ...plain, tool: "Read", model: "glm-4.6" }],
    ["failed and waiting turns", "failed=1&waiting=1", { ...plain, failed: true, waiting: true }],
    ["a group; a workspace means nothing beside it", "group=docs&ws=9f8e", { ...plain, project: { group: "docs" } }],
    ["the ungrouped sessions of a workspace", "group=&ws=9f8e7d6c", { ...plain, project: { group: null, workspace_hash: "9f8e7d6c" } }],
    ["the ungrouped sessions of no known workspace", "group=&ws=", { ...plain, project: { group: null, workspace_hash: null } }],
    ["every ungrouped session, as the task list's tab means it", "group=", { ...plain, project: { group: null } }],
    [
      "an application and a time, narrowing the list's filter",
      `agent=qwenwork&since=${DEC_1}&until=${DEC_2}`,
      { ...plain, filter: { ...BASE, agents: ["qwenwork"], since_ms: DEC_1, until_ms: DEC_2 } },
    ],
    ["search words, trimmed", "tq=+%E7%99%BB%E5%BD%95+Read+", { ...plain, query: "登录 Read" }],
    ["a sort, turned around", "tsort=duration&tdesc=0", { ...plain, sort: "duration", descending: false }],
    ["any other sort key", "tsort=tool_calls", { ...plain, sort: "tool_calls" }],
    // An old or hand-typed address: what the list cannot use is left out.
    ["flags other than 1", "failed=true&waiting=0", plain],
    ["empty names and blank words", "tool=&model=&tq=+++", plain],
    ["an unknown application, times that are no milliseconds", "agent=claude&since=yesterday&until=1e12", plain],
    ["negative and fractional times", "since=-5&until=1.5", plain],
    ["an unknown sort, a direction other than 0", "tsort=cost&tdesc=no", plain],
  ])("%s", (_name, search, args) => {
    expect(findTurnsArgs(BASE, queryOf(search))).toEqual(args);
  });

  it("writes the list's defaults nowhere, so a plain link stays short", () => {
    expect(turnsAddress()).toBe("#/tasks?list=turns");
    expect(turnsAddress({ tool: "Read", sort: "started", desc: true })).toBe("#/tasks?list=turns&tool=Read");
    expect(turnsAddress({ waiting: true, agent: "workbuddy", since: 5, subagents: true })).toBe(
      "#/tasks?list=turns&kinds=all&agent=workbuddy&since=5&waiting=1",
    );
    expect(turnsAddress({ project: { group: null, workspace_hash: null } })).toBe("#/tasks?list=turns&group=&ws=");
    expect(turnsAddress({ project: { group: null } })).toBe("#/tasks?list=turns&group=");
  });

  it.each<[string, TurnsLink]>([
    ["a tool with the query's own characters", { tool: "mcp__a&b=c#?/ 工具" }],
    ["a group", { project: { group: "文档" } }],
    ["a workspace", { project: { group: null, workspace_hash: "9f8e7d6c5b4a" } }],
    ["a day of one application", { agent: "doubaowork", since: DEC_1, until: DEC_2 }],
    ["everything at once", { model: "glm-4.6", failed: true, waiting: true, text: "周报 a+b", sort: "input_tokens", desc: false }],
  ])("a link opens the list on the same turns: %s", (_name, link) => {
    expect(queryOf(turnsAddress(link).split("?")[1]!)).toEqual(link);
  });

  it("carries a page's filter into its links only where one link can say it", () => {
    expect(linkScope({ agents: ["qwenwork"], kinds: ["main", "subagent"], since_ms: DEC_1 })).toEqual({
      agent: "qwenwork",
      since: DEC_1,
      subagents: true,
    });
    expect(linkScope({ agents: ["qwenwork", "workbuddy"], kinds: ["main"], since_ms: null })).toEqual({});
  });
});

describe("the turn list's chips", () => {
  it("name every active filter, and clear all the keys behind it", () => {
    const q = queryOf(
      `tool=Read&model=glm-4.6&failed=1&waiting=1&group=&ws=9f8e7d6c5b4a&agent=workbuddy&since=${DEC_1}&until=${DEC_2}&tq=x&tsort=steps`,
    );
    expect(turnChips(q, NOW)).toEqual([
      { label: "工具：Read", clear: { tool: null } },
      { label: "模型：glm-4.6", clear: { model: null } },
      { label: "失败的轮次", clear: { failed: null } },
      { label: "等待用户的轮次", clear: { waiting: null } },
      { label: "项目：未分组 · 工作区 9f8e7d6c", clear: { group: null, ws: null } },
      { label: "应用：WorkBuddy", clear: { agent: null } },
      { label: "时间：12-01", clear: { since: null, until: null } },
    ]);
  });

  it("name a sort by a bucket of the time split, which has no column to show it", () => {
    expect(turnChips(queryOf("tsort=tool_time"), NOW)).toEqual([
      { label: "按工具时间（不含等待）排序（最长在前）", clear: { tsort: null, tdesc: null } },
    ]);
    expect(turnChips(queryOf("tsort=wrap_up_time&tdesc=0"), NOW)[0]!.label).toBe("按收尾时间排序（最短在前）");
  });

  it("lead each bucket of the share bar to the turns behind it", () => {
    expect(bucketLinks({ agent: "qwenwork" })).toEqual({
      model: "#/tasks?list=turns&agent=qwenwork&tsort=model_time",
      tool: "#/tasks?list=turns&agent=qwenwork&tsort=tool_time",
      interaction: "#/tasks?list=turns&agent=qwenwork&waiting=1",
      other: "#/tasks?list=turns&agent=qwenwork&tsort=wrap_up_time",
    });
  });
});
