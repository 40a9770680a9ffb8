import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { UpdateInfo } from "../../bridge/results";

const invoke = vi.fn();
const handlers = new Map<string, (payload: unknown) => void>();
vi.mock("../../bridge/transport", () => ({
  invoke: (...args: unknown[]) => invoke(...args),
  listen: (event: string, handler: (payload: unknown) => void) => {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
}));

const { App } = await import("../App");

const newer: UpdateInfo = {
  current_version: "0.1.0",
  latest_version: "0.2.0",
  has_update: true,
  pub_date: "2026-12-01T08:00:00Z",
  notes: "- 更快的扫描\n- 新的概览",
  download_url: "https://example.invalid/RunTally-0.2.0.dmg",
  sha256: "ab".repeat(32),
  force: false,
  platform: "darwin-x86_64",
};

function answer(update: UpdateInfo, install: () => Promise<unknown>) {
  invoke.mockImplementation((name: string) => {
    if (name === "app_version") return Promise.resolve("0.1.0");
    if (name === "check_update") return Promise.resolve(update);
    if (name === "install_update") return install();
    return Promise.reject(new Error(`没有这个命令：${name}`));
  });
}

async function openDialog() {
  render(<App />);
  const button = await screen.findByRole("button", { name: /v0\.1\.0/ });
  await act(async () => fireEvent.click(button));
  return screen.getByRole("dialog", { name: "版本更新" });
}

describe("update dialog", () => {
  beforeEach(() => {
    invoke.mockReset();
    handlers.clear();
  });

  it("checks only when asked, then marks the version button, installs with the checked address and digest, and follows progress", async () => {
    let finish!: (v: null) => void;
    answer(newer, () => new Promise((resolve) => (finish = resolve)));
    render(<App />);
    const button = await screen.findByRole("button", { name: /v0\.1\.0/ });
    expect(invoke).not.toHaveBeenCalledWith("check_update");
    expect(button.className).toBe("version-btn");

    await act(async () => fireEvent.click(button));
    expect(button.className).toBe("version-btn has-update");
    expect(screen.getByText("新版本 v0.2.0 可用，点版本号更新")).toBeTruthy();
    const dialog = screen.getByRole("dialog", { name: "版本更新" });
    expect(within(dialog).getByText("v0.2.0").className).toBe("update-ver-new");
    expect(
      within(dialog)
        .getAllByRole("listitem")
        .map((li) => li.textContent),
    ).toEqual(["更快的扫描", "新的概览"]);

    fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" }));
    expect(invoke).toHaveBeenCalledWith("install_update", { downloadUrl: newer.download_url, sha256: newer.sha256 });
    expect(within(dialog).queryByRole("button", { name: "稍后" })).toBeNull();

    act(() => handlers.get("runtally://update-progress")!({ phase: "downloading", downloaded: 1_048_576, total: 4_194_304, percent: 25 }));
    expect(dialog.querySelector(".update-progress-label")!.textContent).toBe("正在下载 1.0 MB / 4.0 MB（25%）");
    expect(dialog.querySelector<HTMLElement>(".update-progress-track > span")!.style.width).toBe("25%");

    await act(async () => finish(null));
    expect(dialog.querySelector(".update-progress-label")!.textContent).toBe("安装完成，RunTally 即将重新启动…");
  });

  it("leaves the native failure text in the dialog and offers another try", async () => {
    answer(newer, () => Promise.reject(new Error("安装包校验失败")));
    const dialog = await openDialog();
    await act(async () => fireEvent.click(within(dialog).getByRole("button", { name: "立即更新" })));
    expect(dialog.querySelector(".update-error")!.textContent).toBe("安装包校验失败");
    expect(within(dialog).getByRole("button", { name: "重试" })).toHaveProperty("disabled", false);
  });

  it("takes the focus, keeps Tab inside and closes on Esc", async () => {
    answer(newer, () => Promise.resolve(null));
    const dialog = await openDialog();
    expect(document.activeElement).toBe(dialog);
    const buttons = within(dialog).getAllByRole("button");
    buttons[buttons.length - 1]!.focus();
    fireEvent.keyDown(dialog, { key: "Tab" });
    expect(document.activeElement).toBe(buttons[0]);
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(buttons[buttons.length - 1]);
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it.each([
    [
      "no network is a quiet state",
      "无法连接更新服务器：Could not resolve host: updates.example",
      "update-quiet",
      "没有连上更新服务器，可能没有联网。联网后再点一次检查即可。",
      "Could not resolve host: updates.example",
    ],
    ["a server's refusal is an error", "更新服务器返回状态码 503", "update-error", "更新服务器返回状态码 503", null],
  ])("a failed check: %s, with the library's text only under 详情", async (_name, failure, className, summary, detail) => {
    invoke.mockImplementation((name: string) => {
      if (name === "app_version") return Promise.resolve("0.1.0");
      if (name === "check_update") return Promise.reject(new Error(failure));
      return Promise.reject(new Error(`没有这个命令：${name}`));
    });
    const dialog = await openDialog();
    const line = dialog.querySelector<HTMLElement>(`.${className}`)!;
    expect(line.firstChild!.textContent).toBe(summary);
    expect(line.querySelector("details")?.textContent ?? null).toBe(detail === null ? null : `详情${detail}`);
  });

  it.each([
    ["an ordinary update can be put off", newer, ["稍后", "立即更新"]],
    ["a forced update cannot", { ...newer, force: true }, ["立即更新"]],
    ["without a newer version there is nothing to install", { ...newer, has_update: false }, ["关闭"]],
  ])("%s", async (_name, info, buttons) => {
    answer(info, () => Promise.resolve(null));
    const dialog = await openDialog();
    const actions = dialog.querySelector<HTMLElement>(".update-actions")!;
    expect(
      within(actions)
        .queryAllByRole("button")
        .map((b) => b.textContent),
    ).toEqual(buttons);
  });
});
