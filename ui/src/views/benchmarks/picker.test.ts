import { describe, expect, it } from "vitest";
import { pickerQuery, turnMatches, turnName, type PickerTurn } from "./picker";

const untitled: PickerTurn = {
  id: 1,
  session_id: "abcdef0123456789",
  session_kind: "main",
  agent: "qwenwork",
  turn: { ordinal: 2, started_ms: 0, ended_ms: 1000 },
};
const row: PickerTurn = {
  id: 1,
  session_id: "abcdef0123456789",
  session_kind: "main",
  session_title: "重构 Login 模块",
  session_group: "后端",
  benchmark_label: "回归 A",
  agent: "qwenwork",
  turn: { ordinal: 2, started_ms: 0, ended_ms: 1000 },
};

describe("turnMatches", () => {
  it.each([
    ["", true],
    ["   ", true],
    ["login", true],
    ["LOGIN 后端", true],
    ["千问", true],
    ["qwenwork", true],
    ["回归", true],
    ["abcdef", true],
    ["#3", true],
    ["#2", false],
    ["login 前端", false],
    ["workbuddy", false],
  ])("%j keeps the row: %s", (search, kept) => {
    expect(turnMatches(row, search)).toBe(kept);
  });

  it("finds nothing in a title that titles being hidden took away", () => {
    expect(turnMatches(untitled, "login")).toBe(false);
  });
});

describe("turnName", () => {
  it("uses the title, else the application and the start of the session id", () => {
    expect([turnName(row), turnName(untitled)]).toEqual(["重构 Login 模块", "千问办公 任务 abcdef01"]);
  });
});

describe("pickerQuery", () => {
  it.each([
    ["", "", []],
    ["Login 回归", "login 回归", []],
    ["千问 login #3", "login", ["qwenwork"]],
    ["work", "", ["workbuddy", "qwenwork", "doubaowork"]],
    ["#12", "", []],
  ])("%j asks the store for %j in %j", (search, query, agents) => {
    expect(pickerQuery(search)).toEqual({ query, agents });
  });
});
