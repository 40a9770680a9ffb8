import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge/transport", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { exportReport } = await import("./exportFlow");

describe("exportReport", () => {
  beforeEach(() => invoke.mockReset());

  it("saves the produced text and reveals the path the save returned", async () => {
    invoke.mockResolvedValueOnce("/home/u/Downloads/overview.md").mockResolvedValueOnce(null);
    await expect(exportReport(async () => "# 报告", "overview.md")).resolves.toEqual({
      path: "/home/u/Downloads/overview.md",
      revealError: null,
    });
    expect(invoke.mock.calls).toEqual([
      ["save_export", { filename: "overview.md", content: "# 报告" }],
      ["reveal_in_finder", { path: "/home/u/Downloads/overview.md" }],
    ]);
  });

  it("still reports the saved file when the file manager cannot show it", async () => {
    invoke.mockResolvedValueOnce("/home/u/Downloads/t.csv").mockRejectedValueOnce(new Error("无法打开访达：没有 xdg-open"));
    await expect(exportReport(async () => "a,b", "t.csv")).resolves.toEqual({
      path: "/home/u/Downloads/t.csv",
      revealError: "无法打开访达：没有 xdg-open",
    });
  });

  it.each([
    ["producing", () => Promise.reject(new Error("没有这个命令：export_overview")), [], 0],
    ["saving", () => Promise.resolve("x"), [new Error("无法写入下载文件夹")], 1],
  ])("stops at the first failure (%s) and passes its message on", async (_step, produce, failures, calls) => {
    for (const f of failures) invoke.mockRejectedValueOnce(f);
    await expect(exportReport(produce, "a.csv")).rejects.toThrow(/没有这个命令|无法写入/);
    expect(invoke).toHaveBeenCalledTimes(calls);
  });
});
