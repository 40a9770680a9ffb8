import { act, renderHook } from "@testing-library/react";
import { createElement, useState, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { formatAddress, parseAddress, withParams, type Address, type Params } from "./address";
import { AddressContext, useAddressChoice, useAddressParam, type HistoryMode } from "./useAddress";

describe("parseAddress", () => {
  it.each<[string, Address | null]>([
    ["#/overview", { view: "overview", params: {} }],
    ["#/tasks", { view: "tasks", params: {} }],
    ["#/benchmarks", { view: "benchmarks", params: {} }],
    ["#/sources", { view: "sources", params: {} }],
    ["#/settings", { view: "settings", params: {} }],
    ["/tasks/", { view: "tasks", params: {} }],
    ["#/task/45", { view: "task", id: 45, params: {} }],
    ["#/turn/123?from=x", { view: "turn", id: 123, params: { from: "x" } }],
    ["#/turn/9007199254740991", { view: "turn", id: 9007199254740991, params: {} }],
    ["#/overview?agent=workbuddy&window=30d&kinds=all", { view: "overview", params: { agent: "workbuddy", window: "30d", kinds: "all" } }],
    ["#/tasks?q=a&q=b&=orphan&group=", { view: "tasks", params: { q: "b", group: "" } }],
    ["#/tasks?q=%E5%89%8D%E7%AB%AF+a%26b%3Dc%23", { view: "tasks", params: { q: "前端 a&b=c#" } }],
    ["#/tasks?q=100%&x=%ZZ", { view: "tasks", params: { q: "100%", x: "%ZZ" } }],
    ["#/tasks?q=前端", { view: "tasks", params: { q: "前端" } }],
    // Names no page: the app shows the overview instead.
    ["", null],
    ["#", null],
    ["#/", null],
    ["#tasks", null],
    ["#token=abc", null],
    ["#/nope", null],
    ["#/Tasks", null],
    ["#/tasks/45", null],
    ["#/task", null],
    ["#/task/abc", null],
    ["#/turn/0", null],
    ["#/turn/-3", null],
    ["#/turn/1.5", null],
    ["#/turn/1e3", null],
    ["#/turn/007", null],
    ["#/turn/99999999999999999", null],
    ["#/turn/12/steps", null],
  ])("%j", (hash, expected) => {
    expect(parseAddress(hash)).toEqual(expected);
  });
});

describe("formatAddress", () => {
  it.each<[Address, string]>([
    [{ view: "overview", params: {} }, "#/overview"],
    [{ view: "task", id: 45, params: {} }, "#/task/45"],
    [{ view: "tasks", params: { list: "turns", kinds: "all" } }, "#/tasks?list=turns&kinds=all"],
  ])("%j is %s", (address, hash) => {
    expect(formatAddress(address)).toBe(hash);
  });

  it.each<[string, Params]>([
    ["Chinese text", { q: "修登录页 周报", group: "前端" }],
    ["the query's own characters", { q: "a&b=c?d#e/f+g%h", group: "x&y" }],
    ["quotes, spaces and emoji", { q: " \"引号\" 'x' <b> 🚀 ", group: "" }],
    ["keys that need escaping", { "a b": "1", ключ: "значение" }],
  ])("round-trips %s", (_name, params) => {
    for (const address of [
      { view: "tasks", params },
      { view: "turn", id: 7, params },
    ] as Address[]) {
      const hash = formatAddress(address);
      expect(hash).toMatch(/^#[\x21-\x7e]*$/);
      expect(parseAddress(hash)).toEqual(address);
    }
  });
});

describe("withParams", () => {
  it("sets, replaces in place and removes keys, leaving the others in their order", () => {
    const params = { list: "turns", kinds: "all", q: "x" };
    const next = withParams(params, { kinds: "main", q: null, group: "前端" });
    expect(Object.entries(next)).toEqual([
      ["list", "turns"],
      ["kinds", "main"],
      ["group", "前端"],
    ]);
    expect(params).toEqual({ list: "turns", kinds: "all", q: "x" });
  });
});

describe("address hooks", () => {
  /** A provider over plain state that records how each change was asked to land in history. */
  function provider(initial: Params) {
    const modes: HistoryMode[] = [];
    let current: Params = initial;
    function Wrapper({ children }: { children: ReactNode }) {
      const [params, setParamsState] = useState(initial);
      current = params;
      const value = {
        params,
        setParams: (change: Record<string, string | null>, mode: HistoryMode) => {
          modes.push(mode);
          setParamsState((p) => withParams(p, change));
        },
      };
      return createElement(AddressContext.Provider, { value }, children);
    }
    return { Wrapper, modes, params: () => current };
  }

  it.each<[string, Params, string]>([
    ["a known value", { window: "30d" }, "30d"],
    ["an unknown value as the fallback", { window: "forever" }, "7d"],
    ["a missing value as the fallback", {}, "7d"],
  ])("reads %s", (_name, params, expected) => {
    const { Wrapper } = provider(params);
    const { result } = renderHook(() => useAddressChoice("window", "7d", ["24h", "7d", "30d"]), { wrapper: Wrapper });
    expect(result.current[0]).toBe(expected);
  });

  it("writes a choice, leaves the fallback out, and pushes unless told to replace", () => {
    const { Wrapper, modes, params } = provider({ q: "x" });
    const { result } = renderHook(() => useAddressChoice("window", "7d", ["24h", "7d", "30d"]), { wrapper: Wrapper });
    act(() => result.current[1]("30d"));
    expect(params()).toEqual({ q: "x", window: "30d" });
    act(() => result.current[1]("7d", "replace"));
    expect(params()).toEqual({ q: "x" });
    expect(modes).toEqual(["push", "replace"]);
  });

  it("keeps the choices in memory for a view rendered without the app", () => {
    const { result } = renderHook(() => [useAddressParam("q"), useAddressChoice("list", "tasks", ["tasks", "turns"])] as const);
    act(() => result.current[0][1]("周报"));
    act(() => result.current[1][1]("turns"));
    expect([result.current[0][0], result.current[1][0]]).toEqual(["周报", "turns"]);
  });
});
