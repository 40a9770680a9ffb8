import { chromium } from "playwright-core";
const [url, tag] = [process.argv[2], process.argv[3]];
const b = await chromium.launch({ executablePath: "/usr/bin/chromium" });
const views = [
  ["tasks", "#/tasks?q=weekly&sort=active"],
  ["turns", "#/tasks?list=turns&failed=1&tool=Bash&tsort=duration"],
  ["overview-diag", "#/overview?window=all"],
];
for (const width of [1440, 760]) {
  const p = await b.newPage({ viewport: { width, height: 1000 } });
  await p.goto(url);
  await p.waitForTimeout(1200);
  for (const [name, hash] of views) {
    await p.evaluate((h) => { location.hash = h; }, hash);
    await p.waitForTimeout(2000);
    if (name === "overview-diag") await p.locator(".diag-card").first().scrollIntoViewIfNeeded();
    await p.screenshot({ path: `/tmp/v-${name}-${tag}-${width}.png` });
  }
  await p.close();
}
await b.close();
