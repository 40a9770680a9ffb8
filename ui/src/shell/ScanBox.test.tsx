import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { ScanProgress } from "../bridge/results";

const invoke = vi.fn();
const handlers = new Map<string, (payload: unknown) => void>();
vi.mock("../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  keepAnswers: () => undefined,
  forgetAnswers: () => undefined,
  listen: (event: string, handler: (payload: unknown) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
}));

const { ScanBox } = await import("./ScanBox");
const { resetScanState, startScan } = await import("../lib/scanRun");

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

const bar = () => document.querySelector<HTMLElement>(".progress > span")!;

describe("ScanBox", () => {
  beforeEach(() => {
    invoke.mockReset();
    handlers.clear();
    resetScanState();
  });

  it("scans changed sessions only, follows progress events only while running, then reports and notifies", async () => {
    const scan = deferred<unknown>();
    invoke.mockReturnValue(scan.promise);
    const onScanned = vi.fn();
    render(<ScanBox onScanned={onScanned} />);
    expect(handlers.has("scan-progress")).toBe(false);

    fireEvent.click(screen.getByRole("button", { name: "立即扫描" }));
    expect(invoke).toHaveBeenCalledWith("scan", { force: false });
    expect(screen.getByRole("button", { name: "扫描中…" })).toHaveProperty("disabled", true);

    const progress: ScanProgress = { agent: "workbuddy", phase: "parsing", done: 1, total: 4 };
    act(() => handlers.get("scan-progress")!(progress));
    expect(screen.getByRole("status").textContent).toBe("正在解析 WorkBuddy：1 / 4");
    expect(bar().style.width).toBe("25%");

    await act(async () => scan.resolve({ agents: [] }));
    expect(onScanned).toHaveBeenCalledTimes(1);
    expect(screen.getByRole("status").textContent).toMatch(/^扫描完成/);
    expect(handlers.has("scan-progress")).toBe(false);
    expect(screen.getByRole("button", { name: "立即扫描" })).toHaveProperty("disabled", false);
  });

  it("shows a full re-read started elsewhere, and starts nothing beside it", async () => {
    const scan = deferred<unknown>();
    invoke.mockReturnValue(scan.promise);
    const onScanned = vi.fn();
    render(<ScanBox onScanned={onScanned} />);
    const fromSettings = vi.fn();
    act(() => void startScan(true, fromSettings));
    expect(screen.getByRole("status").textContent).toBe("正在准备重新读取全部数据…");
    const button = screen.getByRole("button", { name: "扫描中…" });
    expect(button).toHaveProperty("disabled", true);
    await act(async () => startScan(false, onScanned));
    expect(invoke).toHaveBeenCalledTimes(1);
    expect(invoke).toHaveBeenCalledWith("scan", { force: true });

    await act(async () => scan.resolve({ agents: [] }));
    expect(fromSettings).toHaveBeenCalledTimes(1);
    expect(onScanned).not.toHaveBeenCalled();
    expect(screen.getByRole("status").textContent).toMatch(/^扫描完成/);
  });

  it("shows the native rejection text and lets the user try again", async () => {
    invoke.mockRejectedValueOnce(new Error("已经有一个扫描在进行了"));
    const onScanned = vi.fn();
    render(<ScanBox onScanned={onScanned} />);
    await act(async () => fireEvent.click(screen.getByRole("button", { name: "立即扫描" })));
    const status = screen.getByRole("status");
    expect(status.textContent).toBe("已经有一个扫描在进行了");
    expect(status.className).toContain("error");
    expect(onScanned).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "立即扫描" })).toHaveProperty("disabled", false);
  });
});
