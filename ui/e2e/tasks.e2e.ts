import { execFile } from "node:child_process";
import { readdir, readFile } from "node:fs/promises";
import path from "node:path";
import { promisify } from "node:util";
import type { Page } from "@playwright/test";
import { expect, snap, storePath, test } from "./runtally";

const run = promisify(execFile);

async function openTasks(page: Page, url: string): Promise<void> {
  await page.goto(url);
  await page
    .locator(".nav")
    .getByRole("button", { name: /任务与轮次/ })
    .click();
  await expect(page.locator(".task-name").first()).toBeVisible();
}

/** The turn with the most steps among the task's turns, so the timeline has rows to compare. */
async function openBusiestTurn(page: Page): Promise<void> {
  const rows = page.locator(".table-wrap tbody tr.clickable");
  await expect(rows.first()).toBeVisible();
  const steps = await rows.evaluateAll((trs) => trs.map((tr) => Number(tr.children[4]?.textContent?.replace(/,/g, "") ?? 0)));
  await rows.nth(steps.indexOf(Math.max(...steps))).click();
  await expect(page.locator(".steps tbody tr").first()).toBeVisible();
}

test("open a task, then a turn: the timeline bars share one scale", async ({ page, runtally }) => {
  await openTasks(page, runtally.url);
  await expect(page.locator(".group-tab.on")).toContainText("全部");
  await snap(page, "tasks-1440");

  await page.locator(".table-wrap tbody tr.clickable").first().click();
  await expect(page.locator(".task-detail-title-row .task-name")).toBeVisible();
  await expect(page.locator(".tag-bar")).toBeVisible();
  await expect(page.locator(".cards .card")).toHaveCount(4);
  await snap(page, "task-detail-1440");

  await openBusiestTurn(page);
  await expect(page.locator(".facts")).toContainText("时长");
  await expect(page.locator(".facts .badge").first()).toBeVisible();
  await expect(page.locator(".ctx-breakdown")).toBeVisible();
  await expect(page.locator(".mcp-skill-section")).toBeVisible();

  // Every track spans the same interval: same left edge and width, and each bar sits where its own times put it
  // on that scale (the bar is placed inside the track's 1 px border; a bar is at least 2 px wide).
  const geometry = await page.locator(".steps").evaluate((wrap) => {
    const span = Number((wrap as HTMLElement).dataset["spanMs"]);
    return {
      span,
      rows: [...wrap.querySelectorAll<HTMLElement>(".tl-track")].map((track) => {
        const bar = track.querySelector<HTMLElement>(".tl-bar");
        const t = track.getBoundingClientRect();
        const b = bar?.getBoundingClientRect();
        return {
          trackX: t.x,
          trackW: t.width,
          barX: b?.x ?? NaN,
          barW: b?.width ?? NaN,
          start: Number(bar?.dataset["startMs"]),
          end: Number(bar?.dataset["endMs"]),
        };
      }),
    };
  });
  expect(geometry.rows.length).toBeGreaterThan(2);
  expect(geometry.span).toBeGreaterThan(0);
  const [first] = geometry.rows;
  for (const r of geometry.rows) {
    expect(Math.abs(r.trackX - first!.trackX)).toBeLessThan(0.5);
    expect(Math.abs(r.trackW - first!.trackW)).toBeLessThan(0.5);
    const inner = r.trackW - 2;
    const expectedX = r.trackX + 1 + Math.min((r.start / geometry.span) * inner, inner - 2);
    const expectedW = Math.max(2, ((r.end - r.start) / geometry.span) * inner);
    expect(Math.abs(r.barX - expectedX)).toBeLessThan(1.5);
    expect(Math.abs(r.barW - expectedW)).toBeLessThan(1.5);
    expect(r.barW).toBeGreaterThanOrEqual(1.99);
  }
  // The axis labels the same interval: first at the track's start, last at its end.
  const axis = await page.locator(".steps th.tl .axis span").evaluateAll((spans) => spans.map((s) => s.getBoundingClientRect()));
  expect(Math.abs(axis[0]!.x - first!.trackX)).toBeLessThan(12);
  expect(Math.abs(axis.at(-1)!.right - (first!.trackX + first!.trackW))).toBeLessThan(12);
  // The split's share bar fills its card; only share bars inside table cells are kept compact.
  const fill = await page
    .locator(".card > .share-bar")
    .evaluate((bar) => bar.getBoundingClientRect().width / (bar.parentElement?.getBoundingClientRect().width ?? 1));
  expect(fill).toBeGreaterThan(0.9);
  await snap(page, "turn-detail-1440");
  await page.locator(".ctx-breakdown").scrollIntoViewIfNeeded();
  await snap(page, "turn-detail-context");

  // Narrow: the tables stay inside their frames, the sidebar keeps its icons.
  await page.setViewportSize({ width: 760, height: 900 });
  await page.locator(".main").evaluate((m) => m.scrollTo(0, 0));
  expect((await page.locator(".sidebar").boundingBox())?.width).toBe(72);
  const steps = await page.locator(".steps").boundingBox();
  const main = await page.locator(".main").boundingBox();
  expect(steps && main && steps.x + steps.width <= main.x + main.width).toBe(true);
  await snap(page, "turn-detail-760");
  await page.getByRole("button", { name: "← 返回" }).click();
  await expect(page.locator(".task-detail-title-row")).toBeVisible();
  await snap(page, "task-detail-760");
  await page.getByRole("button", { name: "← 返回" }).click();
  await expect(page.locator(".task-search-form")).toBeVisible();
  await snap(page, "tasks-760");
});

test("the turn list counts the turns and opens one", async ({ page, runtally }) => {
  await openTasks(page, runtally.url);
  await page.getByRole("group", { name: "列表" }).getByRole("button", { name: "轮次" }).click();
  await expect(page.locator(".block h2 .thin")).toHaveText(/^显示 \d+ \/ 共 [\d,]+ 轮$/);
  await expect(page.locator(".turn-title").first()).toBeVisible();
  await snap(page, "turns-1440");
  await page.locator(".table-wrap tbody tr.clickable").first().click();
  await expect(page.locator(".steps")).toBeVisible();
  // The turn's export lands in Downloads with one row per timeline entry.
  await page.getByRole("button", { name: "导出 CSV" }).click();
  await expect(page.locator(".notice")).toContainText(path.join(runtally.home, "Downloads"));
  const [saved] = await readdir(path.join(runtally.home, "Downloads"));
  const csv = await readFile(path.join(runtally.home, "Downloads", saved!), "utf8");
  expect(csv).toContain("序号");
  // Back returns to the list it came from.
  await page.getByRole("button", { name: "← 返回" }).click();
  await expect(page.locator(".turn-title").first()).toBeVisible();
});

test("a tool leads from the overview to the turns that used it; the address keeps the filter over a reload", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await page.getByRole("group", { name: "时间" }).getByRole("button", { name: "全部" }).click();
  await page.locator(`a[href*="tool="]:visible`).first().click();
  // The tool the link named, from the address it led to (the table may have been redrawn meanwhile).
  await expect(page).toHaveURL(/list=turns/);
  const name = new URLSearchParams(new URL(page.url()).hash.split("?")[1]).get("tool") ?? "";
  const chip = page.getByRole("button", { name: `去掉筛选：工具：${name}` });
  await expect(chip).toBeVisible();
  await expect(page.locator(".turn-title").first()).toBeVisible();
  expect(page.url()).toContain("list=turns");
  expect(page.url()).not.toContain("token=");
  await page.reload();
  await expect(chip).toBeVisible();
  await expect(page.locator(".turn-title").first()).toBeVisible();
  // The slowest first, over the whole store.
  await page.getByRole("columnheader", { name: /时长/ }).getByRole("button").click();
  await expect(page.getByRole("columnheader", { name: /时长/ })).toHaveAttribute("aria-sort", "descending");
  await page.goBack();
  await page.goBack();
  await expect(page.locator(".hero-cards")).toBeVisible();
});

test("a task or turn that is gone shows the empty block with a way back", async ({ page, runtally }) => {
  await openTasks(page, runtally.url);
  await page.locator(".table-wrap tbody tr.clickable").first().click();
  await expect(page.locator(".task-detail-title-row")).toBeVisible();
  // The source went away while the task was open: the store no longer has any turn.
  await run("sqlite3", [storePath(runtally.home), "PRAGMA busy_timeout = 5000; DELETE FROM turns;"]);
  await page.locator(".table-wrap tbody tr.clickable").first().click();
  await expect(page.locator(".empty.gone")).toContainText("这一轮已经不在了");
  await snap(page, "turn-gone");
  await page.getByRole("button", { name: "返回上一页" }).click();
  await expect(page.locator(".empty.gone")).toContainText("这个任务已经不在了");
  await page.getByRole("button", { name: "返回上一页" }).click();
  await expect(page.locator(".empty")).toContainText("还没有读到任何轮次");
});

test("Back and a reload return to the place: the rows shown, the scroll, a turn's steps filter", async ({ page, runtally }) => {
  await page.goto(runtally.url);
  await page.evaluate(() => (window.location.hash = "#/tasks?list=turns"));
  const rows = page.locator(".block .table-wrap tbody tr.clickable");
  await expect(rows).toHaveCount(50);
  await page.getByRole("button", { name: "显示更多轮次" }).click();
  await expect.poll(() => rows.count()).toBeGreaterThan(50);
  const shown = await rows.count();
  const main = page.locator("main.main");
  await main.evaluate((m) => (m.scrollTop = m.scrollHeight));
  const scrolled = await main.evaluate((m) => m.scrollTop);
  expect(scrolled).toBeGreaterThan(500);

  // A turn near the bottom opens at its own top.
  await rows
    .nth(shown - 2)
    .locator("td")
    .first()
    .click();
  await expect(page.locator(".steps tbody tr").first()).toBeVisible();
  expect(await main.evaluate((m) => m.scrollTop)).toBe(0);
  // Its steps filter survives a reload.
  const failed = page.getByRole("group", { name: "显示" }).getByRole("button", { name: /^工具失败 [1-9]/ });
  if ((await failed.count()) > 0) {
    await failed.click();
    await page.reload();
    await expect(page.getByRole("group", { name: "显示" }).getByRole("button", { name: /^工具失败/ })).toHaveAttribute(
      "aria-pressed",
      "true",
    );
    await page.goBack();
  }

  await page.goBack();
  await expect(rows).toHaveCount(shown);
  await expect.poll(() => main.evaluate((m) => m.scrollTop)).toBeGreaterThan(scrolled - 5);
  await page.reload();
  await expect(rows).toHaveCount(shown);
  await expect.poll(() => main.evaluate((m) => m.scrollTop)).toBeGreaterThan(scrolled - 5);
});
