import { expect, snap, test } from "./runtally";

test("the overview shows the scanned history's figures, wide and narrow", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
  const hero = page.locator(".hero-cards .hud-card");
  await expect(hero).toHaveCount(2);
  await expect(hero.first().locator(".value")).toHaveText(/\d/);
  await expect(page.locator(".share-bar .seg-model").first()).toBeVisible();
  // The trend draws its days and the projects list their time.
  await expect(page.locator(".trend-plot canvas").first()).toBeVisible();
  await expect(page.locator(".table-wrap:visible").first().locator("tbody tr").first()).toBeVisible();
  await snap(page, "overview-1440");
  await page.locator(".box-plots").scrollIntoViewIfNeeded();
  await expect(page.locator(".box-plot svg")).toHaveCount(2);
  await snap(page, "overview-distributions");

  // The insight panels: the optimisation prompt can be edited and copied as edited.
  await expect(page.locator(".diag-card")).toHaveCount(6);
  await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
  await page.getByRole("button", { name: "生成优化提示词" }).click();
  const prompt = page.getByRole("textbox", { name: "优化提示词" });
  await expect(prompt).toHaveValue(/^你是我的编程智能体/);
  await prompt.fill("只改测试，不动接口。");
  await page.getByRole("button", { name: "复制提示词" }).click();
  await expect(page.locator(".copy-btn.copied")).toHaveText("已复制");
  expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("只改测试，不动接口。");
  await page.locator(".optimize-hero").scrollIntoViewIfNeeded();
  await snap(page, "overview-insight");

  // Narrow: the hero cards stack, the sidebar keeps only its icons (their names still reach every user) and the
  // main area scrolls instead of the page.
  await page.setViewportSize({ width: 760, height: 900 });
  const [a, b] = [await hero.nth(0).boundingBox(), await hero.nth(1).boundingBox()];
  expect(a && b && Math.abs(a.x - b.x) < 1 && b.y > a.y).toBe(true);
  expect((await page.locator(".sidebar").boundingBox())?.width).toBe(72);
  await expect(page.locator(".nav-label").first()).toBeHidden();
  await expect(page.getByRole("button", { name: "任务与轮次" })).toBeVisible();
  await page.locator(".main").evaluate((m) => m.scrollTo(0, 0));
  await snap(page, "overview-760");
  await page.locator(".cards:not(.hero-cards)").scrollIntoViewIfNeeded();
  await snap(page, "overview-760-figures");

  // The task and turn tables leave out columns instead of scrolling sideways.
  await page.getByRole("button", { name: "任务与轮次" }).click();
  const wrap = page.locator(".table-wrap").first();
  await expect(wrap.locator("tbody tr").first()).toBeVisible();
  expect(await wrap.evaluate((w) => w.scrollWidth <= w.clientWidth + 1)).toBe(true);
  await snap(page, "tasks-760");
  await page.getByRole("group", { name: "列表" }).getByRole("button", { name: "轮次" }).click();
  await expect(page.locator(".turn-title").first()).toBeVisible();
  expect(
    await page
      .locator(".table-wrap")
      .first()
      .evaluate((w) => w.scrollWidth <= w.clientWidth + 1),
  ).toBe(true);
  await snap(page, "turns-760");
});

test.describe("a store written by a newer RunTally", () => {
  test.use({ storeSql: "PRAGMA user_version = 99;" });

  test("refuses the overview, and the view shows the native text in its banner", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    await expect(page.locator(".banner")).toHaveText(/：这个数据库是更新版本的程序创建的，当前版本不打开它$/);
  });
});
