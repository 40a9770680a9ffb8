import { fireEvent, render, screen, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DataChangedContext } from "../shell/dataVersion";

const invoke = vi.fn();
vi.mock("../bridge/transport", () => ({ invoke: (...args: unknown[]) => invoke(...args) }));

const { TagBar } = await import("./TagBar");

function answer(tag: (args: { label: string | null }) => Promise<string | null>) {
  invoke.mockImplementation((name: string, args: { label: string | null }) =>
    name === "benchmark_labels" ? Promise.resolve(["回归 A", "重构"]) : tag(args),
  );
}

describe("TagBar", () => {
  beforeEach(() => {
    invoke.mockReset();
  });

  it.each([
    ["turn", "set_benchmark", { id: 7, label: "回归 B" }],
    ["task", "set_task_benchmark", { sessionRowid: 7, label: "回归 B" }],
  ] as const)("a %s sends the trimmed label with %s and shows the stored one", async (scope, command, args) => {
    answer(({ label }) => Promise.resolve(label));
    const changed = vi.fn();
    render(
      <DataChangedContext.Provider value={changed}>
        <TagBar scope={scope} id={7} label={null} />
      </DataChangedContext.Provider>,
    );
    expect(screen.getByText("未标记")).toBeTruthy();
    const input = screen.getByRole("combobox");
    const submit = screen.getByRole("button", { name: "打标签" }) as HTMLButtonElement;
    fireEvent.change(input, { target: { value: "   " } });
    expect(submit.disabled).toBe(true);
    fireEvent.change(input, { target: { value: "  回归 B " } });
    fireEvent.click(submit);
    expect(await screen.findByText("回归 B")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith(command, args);
    expect(changed).toHaveBeenCalled();
    expect((input as HTMLInputElement).value).toBe("");
  });

  it("removes the current label by sending null", async () => {
    answer(() => Promise.resolve(null));
    render(<TagBar scope="turn" id={3} label="重构" />);
    expect(screen.getByText("重构").className).toBe("tag-pill");
    fireEvent.click(screen.getByRole("button", { name: "移除标签" }));
    expect(await screen.findByText("未标记")).toBeTruthy();
    expect(invoke).toHaveBeenCalledWith("set_benchmark", { id: 3, label: null });
  });

  it("keeps the label and shows the native text when the command is rejected", async () => {
    answer(() => Promise.reject(new Error("没有编号为 9 的轮次")));
    render(<TagBar scope="turn" id={9} label="重构" />);
    fireEvent.change(screen.getByRole("combobox"), { target: { value: "新标签" } });
    fireEvent.click(screen.getByRole("button", { name: "改标签" }));
    expect((await screen.findByRole("alert")).textContent).toBe("没有编号为 9 的轮次");
    expect(screen.getByText("重构").className).toBe("tag-pill");
    await waitFor(() => expect(screen.getByRole("combobox")).toHaveProperty("value", "新标签"));
  });
});
