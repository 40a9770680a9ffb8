import type { Page } from "@playwright/test";
import { expect, snap, test } from "./runtally";

const goTo = (page: Page, name: string) =>
  page.getByRole("navigation", { name: "导航" }).getByRole("button", { name, exact: true }).click();
/** What a turn is called when its task has no title. */
const UNTITLED = /^WorkBuddy 任务 \S{1,8}$/;

test("switching titles off takes every title away", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await goTo(page, "基准");
  const names = page.locator(".picker-list .turn-title");
  await expect(names.first()).toBeVisible();
  expect((await names.allTextContents()).some((t) => !UNTITLED.test(t))).toBe(true);

  await goTo(page, "设置");
  const toggle = page.getByRole("switch", { name: "显示会话标题" });
  await expect(toggle).toHaveAttribute("aria-checked", "true");
  await snap(page, "settings-1440");
  await toggle.click();
  await page.getByRole("alertdialog", { name: "确认关掉标题" }).getByRole("button", { name: "确定关掉" }).click();
  await expect(toggle).toHaveAttribute("aria-checked", "false");
  await expect(toggle).not.toHaveClass(/\bon\b/);

  await goTo(page, "基准");
  await expect(names.first()).toBeVisible();
  for (const text of await names.allTextContents()) expect(text).toMatch(UNTITLED);
});

test.describe("a store with a tagged turn", () => {
  test.use({
    storeSql:
      "INSERT INTO benchmarks (agent, session_id, ordinal, started_ms, label, updated_at_ms) " +
      "SELECT s.agent, s.session_id, t.ordinal, t.started_ms, '留存标签', 0 " +
      "FROM turns t JOIN sessions s ON s.id = t.session_rowid ORDER BY t.id LIMIT 1;",
  });

  test("clearing the store asks first, then every view is empty but the tags stay", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    await goTo(page, "设置");
    await page.getByRole("button", { name: "清空数据库" }).click();
    const confirm = page.getByRole("alertdialog", { name: "确认清空" });
    await expect(confirm).toBeVisible();
    await page.setViewportSize({ width: 760, height: 900 });
    await snap(page, "settings-760");
    await page.setViewportSize({ width: 1440, height: 900 });
    await confirm.getByRole("button", { name: "取消" }).click();
    await expect(confirm).toHaveCount(0);

    // Cancelling kept the data.
    await goTo(page, "基准");
    await expect(page.locator(".picker-list li").first()).toBeVisible();
    await expect(page.getByRole("table", { name: "基准 留存标签" })).toBeVisible();

    await goTo(page, "设置");
    await page.getByRole("button", { name: "清空数据库" }).click();
    await page.getByRole("alertdialog", { name: "确认清空" }).getByRole("button", { name: "确定清空" }).click();
    await expect(page.locator(".notice")).toHaveText(/^数据库已清空/);

    await goTo(page, "概览");
    await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
    await expect(page.getByText(/^还没有读到任何轮次：点左下角「立即扫描」/)).toBeVisible();
    await goTo(page, "基准");
    await expect(page.getByText("还没有轮次可选。先扫描一次。")).toBeVisible();
    // Tags outlive the data they were set on and come back with it on the next scan.
    await expect(page.getByText(/^已用的标签眼下对不上任何轮次/)).toBeVisible();
    await expect(page.getByRole("group", { name: "已用的标签" }).getByRole("button")).toHaveText(["留存标签"]);
    await goTo(page, "数据源");
    const workbuddy = page.getByRole("region", { name: "WorkBuddy", exact: true });
    await expect(workbuddy.locator(".pill.warn", { hasText: "还没扫描到数据" })).toBeVisible();
    await expect(workbuddy.locator(".facts dd").nth(5)).toHaveText("0");

    await page.getByRole("button", { name: "立即扫描" }).click();
    await expect(page.locator(".scan-status")).toHaveText(/^扫描完成/);
    await goTo(page, "基准");
    await expect(page.getByRole("table", { name: "基准 留存标签" }).locator("tbody tr")).toHaveCount(1);

    // Reading everything again asks first, saying how long it may take, then runs as the scan box's scan.
    await goTo(page, "设置");
    await page.getByRole("button", { name: "重新读取全部数据" }).click();
    const reread = page.getByRole("alertdialog", { name: "确认重新读取" });
    await expect(reread).toContainText(/按库里现有的 [\d,]+ 轮估计，需要几秒钟/);
    await reread.getByRole("button", { name: "开始读取" }).click();
    await expect(page.locator(".scan-status")).toHaveText(/^扫描完成：更新 \d+ 个会话/);
  });
});

test.describe("a store written by a newer RunTally", () => {
  test.use({ storeSql: "PRAGMA user_version = 99;" });

  test("the settings view shows the refusal in its banner and offers no switch", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    await goTo(page, "设置");
    await expect(page.locator(".banner")).toHaveText(/这个数据库是更新版本的程序创建的/);
    await expect(page.getByRole("switch", { name: "显示会话标题" })).toBeDisabled();
  });
});
