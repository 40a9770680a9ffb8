import { fireEvent, render, screen, within } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import type { Step } from "../../bridge/results";
import { AddressContext } from "../../lib/useAddress";
import { parseZoom, StepsTable, ZOOM_FROM_STEPS } from "./StepsTable";

const step = (seq: number, at_ms: number, duration_ms: number, over: Partial<Step> = {}): Step => ({
  seq,
  at_ms,
  kind: "model_output",
  bucket: "model",
  duration_ms,
  step_index: seq,
  is_step_start: true,
  has_error: false,
  ...over,
});

function bars(container: HTMLElement) {
  return [...container.querySelectorAll<HTMLElement>(".tl-bar")].map((b) => [Number(b.dataset["startMs"]), Number(b.dataset["endMs"])]);
}

describe("the steps table", () => {
  it("places every bar on the turn's one scale, stretched to a step that began before the turn", () => {
    const { container } = render(
      <StepsTable
        turn={{ started_ms: 1000, ended_ms: 5000 }}
        steps={[step(0, 1500, 1000), step(1, 5000, 500, { bucket: "tool", tool: "Read" })]}
      />,
    );
    expect(container.querySelector<HTMLElement>(".steps")?.dataset["spanMs"]).toBe("4500");
    expect(bars(container)).toEqual([
      [0, 1000],
      [4000, 4500],
    ]);
    expect([...container.querySelectorAll(".axis span")].map((s) => s.textContent)).toEqual(["0", "1.1秒", "2.3秒", "3.4秒", "4.5秒"]);
    expect(container.querySelectorAll(".tl-bar.seg-tool")).toHaveLength(1);
  });

  it("draws a turn of zero duration as marks at the start under a single label", () => {
    const { container } = render(<StepsTable turn={{ started_ms: 1000, ended_ms: 1000 }} steps={[step(0, 1000, 0), step(1, 1000, 0)]} />);
    expect(container.querySelector(".tl-title")?.textContent).toContain("没有可度量的时长");
    expect([...container.querySelectorAll(".axis span")].map((s) => s.textContent)).toEqual(["0"]);
    expect(bars(container)).toEqual([
      [0, 0],
      [0, 0],
    ]);
  });

  it("says so when the turn has no steps", () => {
    const { container } = render(<StepsTable turn={{ started_ms: 0, ended_ms: 10 }} steps={[]} />);
    expect(container.querySelector(".empty")?.textContent).toBe("这一轮没有记录到步骤。");
  });

  it("marks failed calls and model errors apart, in Chinese and in colour, and filters to either or to the waits", () => {
    const { container } = render(
      <StepsTable
        turn={{ started_ms: 0, ended_ms: 5000 }}
        steps={[
          step(0, 1000, 1000, { model: "glm-5", has_error: true }),
          // As the store sends a failed call: its status says so, has_error is the model's flag.
          step(1, 2000, 1000, { kind: "tool_result", bucket: "tool", tool: "Read", status: "failed" }),
          step(2, 4000, 2000, { kind: "tool_result", bucket: "interaction", tool: "AskUserQuestion", status: "completed" }),
          step(3, 5000, 1000, { kind: "tool_result", bucket: "tool", tool: "Bash", status: "failed" }),
        ]}
      />,
    );
    const marks = [...container.querySelectorAll("tbody tr")].map((r) => r.querySelector(".step-error-mark")?.textContent ?? "");
    expect(marks).toEqual([" 报错", " 失败", "", " 失败"]);
    expect([...container.querySelectorAll(".step-error td.ellipsis")].map((td) => td.textContent)).toEqual([
      "glm-5",
      "Read · 失败",
      "Bash · 失败",
    ]);
    expect(container.querySelectorAll(".tl-bar.tl-failed")).toHaveLength(3);

    fireEvent.click(screen.getByRole("button", { name: "工具失败 2" }));
    expect(bars(container)).toEqual([
      [1000, 2000],
      [4000, 5000],
    ]);
    fireEvent.click(screen.getByRole("button", { name: "模型报错 1" }));
    expect(bars(container)).toEqual([[0, 1000]]);
    fireEvent.click(screen.getByRole("button", { name: "等待用户 1" }));
    expect(bars(container)).toEqual([[2000, 4000]]);
    fireEvent.click(screen.getByRole("button", { name: "全部 4" }));
    expect(bars(container)).toHaveLength(4);
  });

  it("opens with the filter, zoom and folding the address keeps, so Back and a reload return to them", () => {
    const steps = Array.from({ length: ZOOM_FROM_STEPS }, (_, i) =>
      step(i, (i + 1) * 1000, 1000, i % 10 === 0 ? { kind: "tool_result", bucket: "tool", tool: "Bash", status: "failed" } : {}),
    );
    const setParams = vi.fn();
    const { container } = render(
      <AddressContext.Provider value={{ params: { steps: "tool_failed", zoom: "500-1000", merge: "1" }, setParams }}>
        <StepsTable turn={{ started_ms: 0, ended_ms: ZOOM_FROM_STEPS * 1000 }} steps={steps} />
      </AddressContext.Provider>,
    );
    // The failed calls of the second half, those ending at 21 s and 31 s, placed from the window's start at 20 s.
    expect(bars(container)).toEqual([
      [0, 1000],
      [10_000, 11_000],
    ]);
    expect((screen.getByRole("checkbox") as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "整轮" }));
    expect(setParams).toHaveBeenLastCalledWith({ zoom: null }, "replace");
    fireEvent.click(screen.getByRole("button", { name: /^全部/ }));
    expect(setParams).toHaveBeenLastCalledWith({ steps: null }, "push");
  });

  it.each([
    [null, [0, 1000]],
    ["120-480", [120, 480]],
    ["480-120", [0, 1000]],
    ["0-1001", [0, 1000]],
    ["-5-10", [0, 1000]],
    ["abc", [0, 1000]],
  ])("reads the zoom %s as %s", (text, zoom) => {
    expect(parseZoom(text)).toEqual(zoom);
  });

  it("gives a long turn an overview strip whose sliders zoom the table to a window of the turn", () => {
    const steps = Array.from({ length: ZOOM_FROM_STEPS }, (_, i) => step(i, (i + 1) * 1000, 1000));
    const { container } = render(<StepsTable turn={{ started_ms: 0, ended_ms: ZOOM_FROM_STEPS * 1000 }} steps={steps} />);
    expect(container.querySelectorAll(".strip-mark")).toHaveLength(ZOOM_FROM_STEPS);
    fireEvent.change(screen.getByRole("slider", { name: "时间线从" }), { target: { value: "750" } });
    // The last quarter: steps ending from 30 s on, the first of them cut at the window's start.
    expect(container.querySelectorAll("tbody tr")).toHaveLength(11);
    expect(container.querySelector(".axis span")?.textContent).toBe("30秒");
    fireEvent.click(screen.getByRole("button", { name: "整轮" }));
    expect(container.querySelectorAll("tbody tr")).toHaveLength(ZOOM_FROM_STEPS);
  });

  it("folds runs of like steps on request, keeps failed steps apart, and opens a run again", () => {
    const steps = [
      ...Array.from({ length: 8 }, (_, i) => step(i, (i + 1) * 1000, 1000, { model: "glm-4.6" })),
      step(8, 9000, 1000, { kind: "tool_result", bucket: "tool", tool: "Read", status: "failed" }),
      step(9, 10_000, 1000, { model: "glm-4.6" }),
      step(10, 11_000, 1000, { model: "glm-4.6" }),
    ];
    const { container } = render(<StepsTable turn={{ started_ms: 0, ended_ms: 11_000 }} steps={steps} />);
    fireEvent.click(screen.getByRole("checkbox", { name: /合并相邻的同类步骤/ }));
    const rows = () => [...container.querySelectorAll("tbody tr")].map((r) => r.querySelector("td")?.textContent);
    expect(rows()).toEqual(["0–7", "8", "9", "10"]);
    fireEvent.click(screen.getByRole("button", { name: "模型输出 × 8" }));
    expect(rows()).toHaveLength(12); // the "收起" row and the eight steps, then the rest
    fireEvent.click(screen.getByRole("button", { name: "收起 模型输出 × 8" }));
    expect(rows()).toEqual(["0–7", "8", "9", "10"]);
  });
});

describe("a call that started a subagent", () => {
  it("links to the subagent from its row, and keeps its own row when like steps are folded", () => {
    const open = vi.fn();
    const steps = Array.from({ length: 12 }, (_, i) => step(i, 1000 + i * 100, 100, { kind: "tool_result", bucket: "tool", tool: "Task" }));
    const subagent = {
      session_rowid: 5,
      session_id: "b7",
      title: "查找依赖",
      started_ms: 1000,
      ended_ms: 2000,
      turn_count: 1,
      active_ms: 78_000,
      turn_id: 9,
      turn_ordinal: 1,
      step_seq: 4,
    };
    render(<StepsTable turn={{ started_ms: 1000, ended_ms: 2200 }} steps={steps} subagents={new Map([[4, subagent]])} onOpenTask={open} />);
    fireEvent.click(screen.getByRole("checkbox", { name: /合并相邻的同类步骤/ }));
    const link = screen.getByRole("button", { name: "子代理 · 1 分 18 秒 →" });
    expect(within(link.closest("tr") as HTMLElement).getAllByRole("cell")[0]!.textContent).toBe("4");
    fireEvent.click(link);
    expect(open).toHaveBeenCalledWith(5);
  });
});
