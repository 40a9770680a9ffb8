import { expect, snap, test } from "./runtally";

test.describe("a source whose data changed shape since it was acknowledged", () => {
  // An empty baseline: everything the scan met counts as new.
  test.use({ storeSql: `UPDATE fingerprints SET baseline_json = '{"kinds":[],"fields":{}}' WHERE agent = 'workbuddy';` });

  test("shows each application's capabilities and facts, and the drift box goes once reviewed", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    await page.getByRole("navigation", { name: "导航" }).getByRole("button", { name: "数据源" }).click();
    const blocks = page.locator(".source-block");
    await expect(blocks.locator(".source-head h2")).toHaveText(["WorkBuddy", "千问办公", "豆包工作"]);

    const workbuddy = page.getByRole("region", { name: "WorkBuddy", exact: true });
    const capability = workbuddy.locator(".capabilities li", { hasText: "轮次起止" });
    await expect(capability.locator(".badge")).toHaveText("推定");
    await expect(capability.locator(".capability-note")).toHaveText("转录里每个事件都有毫秒时间戳");
    await expect(workbuddy.locator(".facts")).toContainText("轮次");
    await expect(workbuddy.locator(".pill.warn", { hasText: "数据结构有变化" })).toBeVisible();
    const drift = workbuddy.getByRole("region", { name: "WorkBuddy 的结构变化" });
    await expect(drift.locator("li").first()).toHaveText(/^新的事件类型：/);
    await snap(page, "sources-1440");
    await page.setViewportSize({ width: 760, height: 900 });
    await drift.scrollIntoViewIfNeeded();
    await snap(page, "sources-760");

    await drift.getByRole("button", { name: "已知悉，设为新基线" }).click();
    await expect(drift).toHaveCount(0);
    await expect(workbuddy.locator(".pill.warn", { hasText: "数据结构有变化" })).toHaveCount(0);
    // The other applications were never scanned here and have no baseline to review.
    await expect(page.locator(".drift-box")).toHaveCount(0);
  });
});
