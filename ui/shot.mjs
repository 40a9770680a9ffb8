import { chromium } from "@playwright/test";
const b = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--no-sandbox", "--disable-gpu"] });
const p = await b.newPage({ viewport: { width: 1400, height: 900 } });
await p.goto(process.argv[2]); await p.waitForTimeout(1500);
if (process.argv[4]) { await p.evaluate((h) => { location.hash = h; }, process.argv[4]); await p.waitForTimeout(2000); }
await p.screenshot({ path: process.argv[3] ?? "/tmp/cr.png" }); await b.close();
