import { readFile, readdir } from "node:fs/promises";
import path from "node:path";
import { expect, snap, test } from "./runtally";

test.describe("an empty store", () => {
  test.use({ scanned: false });

  test("a scan from the scan box shows its progress, then the overview fills in", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
    await expect(page.locator(".empty")).toBeVisible();
    // Record every text the status line shows: a small scan can pass a phase between two polls.
    await page.evaluate(() => {
      const status = document.querySelector(".scan-status");
      const seen: string[] = [];
      (window as unknown as { seenStatus: string[] }).seenStatus = seen;
      if (status)
        new MutationObserver(() => seen.push(status.textContent ?? "")).observe(status, {
          childList: true,
          characterData: true,
          subtree: true,
        });
    });
    await page.getByRole("button", { name: "立即扫描" }).click();
    await expect(page.locator(".scan-status")).toHaveText(/^扫描完成：更新 \d+ 个会话/);
    const seen = await page.evaluate(() => (window as unknown as { seenStatus: string[] }).seenStatus);
    expect(seen.some((t) => t.startsWith("正在解析 WorkBuddy："))).toBe(true);
    await expect(page.locator(".hero-cards .value").first()).toHaveText(/\d/);
  });
});

test("a tab opened on the bare address says how to get in, and offers nothing that would be refused", async ({ page, runtally }) => {
  await page.goto(runtally.url.split("#")[0]!);
  await expect(page.getByText(/^这个页面没有带上访问口令/)).toBeVisible();
  await expect(page.getByRole("button")).toHaveCount(0);
});

test("an export saves the report into Downloads and shows where it went", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
  await expect(page.locator(".hero-cards")).toBeVisible();
  await page.getByRole("button", { name: "导出 Markdown" }).click();
  const notice = page.locator(".notice");
  await expect(notice).toContainText(path.join(runtally.home, "Downloads"));
  const [saved] = await readdir(path.join(runtally.home, "Downloads"));
  expect(saved).toMatch(/\.md$/);
  const report = await readFile(path.join(runtally.home, "Downloads", saved!), "utf8");
  expect(report).toContain("活跃时间");
  // The file manager was asked to show the saved file's folder.
  expect(await readFile(runtally.revealLog, "utf8")).toContain(encodeURI(path.join(runtally.home, "Downloads")));
});

test.describe("a newer version on the update service", () => {
  test.use({
    updateManifest: {
      version: "9.9.0",
      notes: "- 更快的扫描\n- 新的步骤时间线",
      pub_date: "2026-12-01T08:00:00Z",
      url: "{base}/RunTally-update.zip",
      sha256: "0".repeat(64),
    },
  });

  test("the version button checks, leads to the notes, and a package that fails its check is refused", async ({ page, runtally }) => {
    await page.goto(runtally.url);
    const version = page.locator(".version-btn");
    // Nothing is asked of the network until the user asks.
    await expect(version).toHaveText(/^v\d/);
    await expect(version).not.toHaveClass(/has-update/);
    await version.click();
    await expect(version).toHaveClass(/has-update/);
    const dialog = page.getByRole("dialog", { name: "版本更新" });
    await expect(dialog.locator(".update-ver-new")).toHaveText("v9.9.0");
    await expect(dialog.locator(".update-notes li")).toHaveText(["更快的扫描", "新的步骤时间线"]);
    await snap(page, "update-dialog");
    await dialog.getByRole("button", { name: "立即更新" }).click();
    await expect(dialog.locator(".update-error")).toHaveText("安装包校验失败（SHA-256 不匹配），请稍后重试");
  });
});
