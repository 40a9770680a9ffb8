#!/usr/bin/env node
// A full re-read started from the page against the same from the terminal, on a scanned history: `runtally scan
// --force` first, then `runtally serve` in Debian's Chromium, the settings page's "重新读取全部数据" clicked and timed
// until the scan box says it finished. Reports the CPU each process spent meanwhile, so a page that draws while
// it waits shows up. With READS=1 a second re-read runs while the page opens the overview, the tasks and the turns
// in turn (each from the settings page) and times each until its rows are on screen.
// Usage: [READS=1] node bench/window_scan.mjs HOME [RUNTALLY_BINARY]
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { defaultBinary, openPage, startServe } from "./serve_page.mjs";

const home = process.argv[2];
const binary = process.argv[3] ?? defaultBinary;
if (!home) {
  console.error("usage: [READS=1] node bench/window_scan.mjs HOME [RUNTALLY_BINARY]");
  process.exit(2);
}
const env = { ...process.env, HOME: home };
const ticks = 100; // USER_HZ on Linux

/** CPU seconds a process has spent, children it waited for included. */
function cpuSeconds(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
    return (Number(fields[11]) + Number(fields[12])) / ticks;
  } catch {
    return 0;
  }
}

/** This process's descendants, found by their parent chain. */
function descendants(rootPid) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      parents.set(Number(name), Number(readFileSync(`/proc/${name}/stat`, "utf8").split(") ")[1].split(" ")[1]));
    } catch {
      // gone meanwhile
    }
  }
  const ours = new Set([rootPid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const [pid, parent] of parents) {
      if (!ours.has(pid) && ours.has(parent)) {
        ours.add(pid);
        grew = true;
      }
    }
  }
  ours.delete(rootPid);
  return [...ours];
}

const t0 = performance.now();
execFileSync(binary, ["scan", "--force"], { env, stdio: "ignore" });
const terminal = (performance.now() - t0) / 1000;
console.log(`runtally scan --force: ${terminal.toFixed(1)} s`);

const { server, url } = await startServe(binary, home);
const { browser, page } = await openPage();
await page.goto(url);
await page.locator(".hero-cards .value").first().waitFor({ timeout: 60_000 });

const go = (hash) => page.evaluate((h) => (window.location.hash = h), hash);
const finished = () => page.locator(".scan-status", { hasText: "扫描完成" }).waitFor({ timeout: 0 });

/** Starts the re-read from the settings page; resolves when the click went through. */
async function startReread() {
  await go("#/settings");
  await page.getByRole("button", { name: "重新读取全部数据" }).click();
  await page.getByRole("button", { name: "开始读取" }).click();
  await page.getByRole("button", { name: "正在重新读取…" }).waitFor();
}

// Chromium's processes are this script's descendants other than the server.
function cpuNow() {
  const pids = descendants(process.pid).filter((pid) => pid !== server.pid);
  return { server: cpuSeconds(server.pid), chromium: pids.reduce((sum, pid) => sum + cpuSeconds(pid), 0) };
}

// Settle after the first open so the summary and the page's first draw are not counted, then see what the page
// costs while nothing happens.
await go("#/settings");
await new Promise((r) => setTimeout(r, 3000));
const idle0 = cpuNow();
await new Promise((r) => setTimeout(r, 10_000));
const before = cpuNow();
console.log(`Chromium on the idle settings page: ${((before.chromium - idle0.chromium) / 10).toFixed(2)} CPU s a second`);
const s0 = performance.now();
await startReread();
await finished();
const fromPage = (performance.now() - s0) / 1000;
const after = cpuNow();
console.log(`re-read from the page: ${fromPage.toFixed(1)} s (${(fromPage / terminal).toFixed(2)}x the terminal's)`);
console.log(
  `  CPU meanwhile: runtally serve ${(after.server - before.server).toFixed(1)} s, ` +
    `Chromium ${(after.chromium - before.chromium).toFixed(1)} s`,
);

if (process.env["READS"] === "1") {
  const views = [
    ["overview", "#/overview", ".hero-cards .value"],
    ["tasks", "#/tasks", ".task-name"],
    ["turns", "#/tasks?list=turns", ".turn-title"],
  ];
  const times = new Map(views.map(([name]) => [name, []]));
  // Each command's own time, from the request leaving until its answer arrived, to tell the server's share.
  const commands = new Map();
  page.on("requestfinished", (request) => {
    const name = /\/ipc\/(\w+)/.exec(request.url())?.[1];
    const timing = request.timing();
    if (!name || name === "events" || timing.responseEnd < 0) return;
    if (!commands.has(name)) commands.set(name, []);
    commands.get(name).push(timing.responseEnd - timing.requestStart);
  });
  let done = false;
  await startReread();
  const scanning = finished().then(() => (done = true));
  while (!done) {
    for (const [name, hash, selector] of views) {
      await go("#/settings");
      await page.locator(".main h1").first().waitFor();
      const r0 = performance.now();
      await go(hash);
      await page.locator(selector).first().waitFor({ state: "visible", timeout: 60_000 });
      times.get(name).push(performance.now() - r0);
    }
  }
  await scanning;
  const at = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
  const all = [...times.values()].flat().sort((a, b) => a - b);
  console.log(`views opened during a second re-read: ${all.length}`);
  console.log("| view | reads | p50 | p99 |\n|---|---:|---:|---:|");
  const table = (rows) => {
    for (const [name, list] of rows) {
      const sorted = [...list].sort((a, b) => a - b);
      console.log(`| ${name} | ${sorted.length} | ${at(sorted, 0.5).toFixed(0)} | ${at(sorted, 0.99).toFixed(0)} |`);
    }
  };
  table([...times, ["all", all]]);
  console.log("\n| command | answers | p50 | p99 |\n|---|---:|---:|---:|");
  table([...commands].sort(([a], [b]) => a.localeCompare(b)));
}

await browser.close();
server.kill("SIGTERM");
