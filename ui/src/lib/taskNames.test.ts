import { describe, expect, it } from "vitest";
import type { Task } from "../bridge/results";
import { task } from "../testing/tasks";
import { taskName } from "./taskNames";

describe("taskName", () => {
  it.each<[Task, string]>([
    [task({ title: "周报" }), "周报"],
    [task({ title: "  " }), "会话 5f2c9a1e"],
    [task({}, "title"), "会话 5f2c9a1e"],
  ])("names %o as %s", (t, name) => {
    expect(taskName(t)).toBe(name);
  });
});
