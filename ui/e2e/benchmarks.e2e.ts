import { expect, snap, test } from "./runtally";

test("turns tagged in the picker show up in the comparison, and lose their tag again", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await page.getByRole("navigation", { name: "导航" }).getByRole("button", { name: "基准" }).click();
  await expect(page.getByText("还没有基准。在上面勾选轮次并打上标签。")).toBeVisible();

  const list = page.getByRole("list", { name: "可选的轮次" });
  const items = list.locator("li");
  await expect(items.first()).toBeVisible();
  await items.nth(0).getByRole("checkbox").check();
  await items.nth(1).getByRole("checkbox").check();
  await expect(page.locator(".picker-footer")).toContainText("已选 2 轮");
  await page.getByRole("combobox", { name: "标签" }).fill("  重构登录 ");
  await page.getByRole("button", { name: "给所选轮次打标签" }).click();
  await expect(page.locator(".notice")).toHaveText("已给 2 个轮次打上「重构登录」");

  // The comparison: one table for the label, one row for WorkBuddy, with its meter and provenance badge.
  const table = page.getByRole("table", { name: "基准 重构登录" });
  const row = table.locator("tbody tr");
  await expect(row).toHaveCount(1);
  await expect(row.locator("td").nth(0)).toHaveText("WorkBuddy");
  await expect(row.locator("td").nth(1)).toHaveText("2");
  await expect(row.locator(".badge")).toHaveText("推定");
  await expect(row.locator(".bench-meter > span")).toHaveAttribute("style", "width: 100%;");
  await expect(page.locator(".bench-label h3")).toContainText("共 2 次运行");
  // The picker shows the new tags and offers the label as a preset.
  await expect(items.locator(".tag-pill", { hasText: "重构登录" })).toHaveCount(2);
  await expect(page.getByRole("group", { name: "已用的标签" }).getByRole("button")).toHaveText(["重构登录"]);
  await snap(page, "benchmarks-1440");

  // Narrow: the picker's two fields stack, and the comparison scrolls inside its frame.
  await page.setViewportSize({ width: 760, height: 900 });
  const fields = page.locator(".picker-field");
  const [a, b] = [await fields.nth(0).boundingBox(), await fields.nth(1).boundingBox()];
  expect(a && b && Math.abs(a.x - b.x) < 1 && b.y > a.y).toBe(true);
  const frame = await page.locator(".bench-label .table-wrap").boundingBox();
  const main = await page.locator(".main").boundingBox();
  expect(frame && main && frame.x + frame.width <= main.x + main.width).toBe(true);
  await snap(page, "benchmarks-760");
  await page.setViewportSize({ width: 1440, height: 900 });

  // Removing the tag of one run leaves one run under the label.
  await items.nth(0).getByRole("checkbox").check();
  await page.getByRole("button", { name: "移除所选的标签" }).click();
  await expect(page.locator(".notice")).toHaveText("已移除 1 个轮次的标签");
  await expect(row.locator("td").nth(1)).toHaveText("1");

  // The picker's search keeps what matches and says so when nothing does.
  await page.getByRole("searchbox", { name: "筛选轮次" }).fill("重构登录");
  await expect(items).toHaveCount(1);
  await page.getByRole("searchbox", { name: "筛选轮次" }).fill("没有这样的轮次");
  await expect(page.locator(".picker .empty")).toHaveText("没有轮次符合“没有这样的轮次”");
});

test("tags set on a task and on a turn of it are found in the comparison", async ({ page, runtally }) => {
  const nav = page.getByRole("navigation", { name: "导航" });
  await page.goto(runtally.url);
  await nav.getByRole("button", { name: "任务与轮次" }).click();
  // A task of several turns, so that its last turn is not the one the task's tag lands on.
  const tasks = page.locator(".table-wrap tbody tr.clickable");
  await expect(tasks.first()).toBeVisible();
  const turnCounts = await tasks.evaluateAll((trs) => trs.map((tr) => Number(tr.children[1]?.textContent ?? 0)));
  await tasks.nth(turnCounts.findIndex((n) => n >= 2)).click();

  // The task's tag goes on one representative turn of it.
  const taskBar = page.getByRole("group", { name: "任务基准标签" });
  await taskBar.getByRole("combobox").fill("整个任务");
  await taskBar.getByRole("button", { name: "打标签" }).click();
  await expect(taskBar.locator(".tag-pill")).toHaveText("整个任务");

  await page.locator(".table-wrap tbody tr.clickable").last().click();
  const turnBar = page.getByRole("group", { name: "轮次基准标签" });
  await expect(turnBar).toBeVisible();
  await turnBar.getByRole("combobox").fill("单独一轮");
  await turnBar.getByRole("button", { name: /标签$/ }).first().click();
  await expect(turnBar.locator(".tag-pill")).toHaveText("单独一轮");
  // The tag refetches the turn; the screenshot waits until it is drawn at full strength again.
  await expect(page.locator(".detail-body.stale")).toHaveCount(0);
  await snap(page, "turn-tag-bar");

  await nav.getByRole("button", { name: "基准" }).click();
  for (const label of ["整个任务", "单独一轮"]) {
    const row = page.getByRole("table", { name: `基准 ${label}` }).locator("tbody tr");
    await expect(row).toHaveCount(1);
    await expect(row.locator("td").nth(1)).toHaveText("1");
  }
  await expect(page.getByRole("group", { name: "已用的标签" }).getByRole("button")).toHaveText(["单独一轮", "整个任务"]);
});
