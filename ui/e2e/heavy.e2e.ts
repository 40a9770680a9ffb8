// A heavy user's history, scaled so the sanitised build scans it in seconds: lists page by fifty without
// reading the shown rows again, and every view keeps its data on screen while everything is read again.
import type { Page } from "@playwright/test";
import { expect, snap, test } from "./runtally";

const goTo = (page: Page, name: string | RegExp) => page.getByRole("navigation", { name: "导航" }).getByRole("button", { name }).click();

test.use({ history: { sessions: 600, lines: 200_000 } });
test.setTimeout(180_000);

test("lists page by fifty, and the views stay on screen during a full re-read", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await goTo(page, /任务与轮次/);
  const tasks = page.locator(".table-wrap tbody tr.clickable");
  await expect(tasks).toHaveCount(50);
  // The alerts come in their own answer and are written into the rows: wait for them before reading the rows.
  await expect(page.locator(".unread-clear-btn, .tasks-all-read")).toBeVisible();
  const firstPage = await tasks.allTextContents();
  const asked: string[] = [];
  page.on("request", (request) => {
    if (request.method() === "POST") asked.push(request.postData() ?? "");
  });
  await page.getByRole("button", { name: "显示更多任务" }).click();
  await expect(tasks).toHaveCount(100);
  expect((await tasks.allTextContents()).slice(0, 50)).toEqual(firstPage);
  // "More" asked for the next fifty only.
  expect(asked.some((body) => body.includes('"offset":50'))).toBe(true);
  expect(asked.some((body) => body.includes('"limit":100'))).toBe(false);
  await snap(page, "heavy-tasks");

  await page.getByRole("group", { name: "列表" }).getByRole("button", { name: "轮次" }).click();
  const turns = page.locator(".block .table-wrap tbody tr");
  await expect(turns).toHaveCount(50);
  await page.getByRole("button", { name: "显示更多轮次" }).click();
  await expect(turns).toHaveCount(100);

  await goTo(page, /概览/);
  await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
  const turnCount = page.locator(".hero-cards .hud-card").first().locator(".value");
  await expect(turnCount).toHaveText(/\d/);

  await goTo(page, /设置/);
  await page.getByRole("button", { name: "重新读取全部数据" }).click();
  await page.getByRole("alertdialog", { name: "确认重新读取" }).getByRole("button", { name: "开始读取" }).click();
  // While the re-read runs, the views answer from what is stored: figures, never the loading text.
  await goTo(page, /概览/);
  await expect(page.locator(".hero-cards .hud-card").first().locator(".value")).toHaveText(/\d/);
  await expect(page.getByText("正在读取…")).toHaveCount(0);
  await goTo(page, /任务与轮次/);
  await expect(tasks.first()).toBeVisible();
  await expect(page.locator(".scan-status")).toHaveText(/^扫描完成/, { timeout: 150_000 });
  await expect(tasks.first()).toBeVisible();
  await snap(page, "heavy-after-reread");
});
