import { fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DataChangedContext } from "../../shell/dataVersion";

const invoke = vi.fn();
vi.mock("../../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  keepAnswers: () => undefined,
  forgetAnswers: () => undefined,
  listen: () => () => undefined,
}));

const { SettingsView } = await import("./SettingsView");
const { resetScanState } = await import("../../lib/scanRun");

function answer(results: Record<string, unknown>) {
  invoke.mockImplementation((name: string) =>
    results[name] instanceof Error ? Promise.reject(results[name]) : Promise.resolve(results[name]),
  );
}
const commands = () => invoke.mock.calls.map(([name]) => name as string);

describe("SettingsView", () => {
  beforeEach(() => {
    invoke.mockReset();
    resetScanState();
  });

  it("reads everything again only once confirmed, saying how long it may take, and tells the views", async () => {
    answer({ settings: { show_titles: true }, count: 103720, scan: { agents: [] } });
    const changed = vi.fn();
    render(
      <DataChangedContext.Provider value={changed}>
        <SettingsView />
      </DataChangedContext.Provider>,
    );
    fireEvent.click(screen.getByRole("button", { name: "重新读取全部数据" }));
    const confirm = await screen.findByRole("alertdialog", { name: "确认重新读取" });
    await waitFor(() => expect(confirm.textContent).toContain("按库里现有的 103,720 轮估计，需要约 1 分钟"));
    expect(commands()).not.toContain("scan");

    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "重新读取全部数据" }));
    await waitFor(() => expect(screen.getByRole("alertdialog").textContent).toContain("103,720"));
    fireEvent.click(screen.getByRole("button", { name: "开始读取" }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(invoke).toHaveBeenCalledWith("scan", { force: true });
  });

  it("switches titles with the opposite of the stored value and tells the views", async () => {
    answer({ settings: { show_titles: true }, set_show_titles: { show_titles: false } });
    const changed = vi.fn();
    render(
      <DataChangedContext.Provider value={changed}>
        <SettingsView />
      </DataChangedContext.Provider>,
    );
    // The switch is a new element once the setting is known, so it is looked up again.
    const toggle = () => screen.getByRole("switch", { name: "显示会话标题" });
    await waitFor(() => expect(toggle().getAttribute("aria-checked")).toBe("true"));
    // Turning titles off deletes them, so it asks first; cancelling keeps them.
    fireEvent.click(toggle());
    const confirm = screen.getByRole("alertdialog", { name: "确认关掉标题" });
    fireEvent.click(within(confirm).getByRole("button", { name: "取消" }));
    expect(commands()).not.toContain("set_show_titles");
    fireEvent.click(toggle());
    fireEvent.click(screen.getByRole("button", { name: "确定关掉" }));
    await waitFor(() => expect(changed).toHaveBeenCalled());
    expect(invoke).toHaveBeenCalledWith("set_show_titles", { show: false });
  });

  it("clears the store only once confirmed", async () => {
    answer({ settings: { show_titles: true }, clear_store: null });
    render(<SettingsView />);
    fireEvent.click(screen.getByRole("button", { name: "清空数据库" }));
    fireEvent.click(screen.getByRole("button", { name: "取消" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(commands()).not.toContain("clear_store");

    fireEvent.click(screen.getByRole("button", { name: "清空数据库" }));
    fireEvent.click(screen.getByRole("button", { name: "确定清空" }));
    expect(await screen.findByText(/^数据库已清空/)).toBeTruthy();
    expect(commands().filter((c) => c === "clear_store")).toHaveLength(1);
  });

  it.each([
    ["a refused read disables the switch", { settings: new Error("本地数据库打不开（x）") }, "本地数据库打不开（x）", null],
    [
      "a refused clear keeps the confirmation away and shows the text",
      { settings: { show_titles: false }, clear_store: new Error("database error: disk I/O error") },
      "database error: disk I/O error",
      "确定清空",
    ],
  ])("%s", async (_name, results, text, press) => {
    answer(results);
    render(<SettingsView />);
    if (press) {
      fireEvent.click(screen.getByRole("button", { name: "清空数据库" }));
      fireEvent.click(screen.getByRole("button", { name: press }));
    }
    expect((await screen.findByRole("alert")).textContent).toBe(text);
    expect(screen.queryByText(/^数据库已清空/)).toBeNull();
    if (!press) expect(screen.getByRole("switch")).toHaveProperty("disabled", true);
  });
});
