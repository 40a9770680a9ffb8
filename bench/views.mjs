#!/usr/bin/env node
// Times the views as a person waits for them: Chromium on a real `runtally serve`, from the address change until
// the view's rows are on screen and no request is still in flight. Median of ROUNDS (default 3) per view after the
// first open, read afresh (after a reload, so nothing the page kept helps) and opened again within the page; the
// server's resident memory after the first open and its peak once every view has been shown.
// Usage: node bench/views.mjs HOME [RUNTALLY_BINARY]   (HOME holds a scanned history, e.g. from reads_during_scan.sh)
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import path from "node:path";
import { defaultBinary, openPage, startServe } from "./serve_page.mjs";

const home = process.argv[2];
const binary = process.argv[3] ?? defaultBinary;
const rounds = Number(process.env["ROUNDS"] ?? 3);
if (!home) {
  console.error("usage: node bench/views.mjs HOME [RUNTALLY_BINARY]");
  process.exit(2);
}

const store = path.join(home, "Library/Application Support/com.halvoren.runtally/runtally.db");
const sql = (query) => execFileSync("sqlite3", ["-readonly", store, query]).toString().trim();
const biggestTask = sql("SELECT session_rowid FROM turns GROUP BY session_rowid ORDER BY count(*) DESC LIMIT 1");
const longestTurn = sql("SELECT id FROM turns ORDER BY step_count DESC LIMIT 1");
const turnCount = sql("SELECT count(*) FROM turns");

const { server, url } = await startServe(binary, home);
const memory = (field) => Number(/(\d+) kB/.exec(readFileSync(`/proc/${server.pid}/status`, "utf8").split("\n").find((l) => l.startsWith(field)) ?? "")?.[1] ?? 0) / 1024;
const { browser, page } = await openPage();
// The event stream stays open for the page's life; every other request counts until it has its answer.
let inFlight = 0;
const counted = (request) => !request.url().includes("/ipc/events");
page.on("request", (r) => counted(r) && inFlight++);
page.on("requestfinished", (r) => counted(r) && inFlight--);
page.on("requestfailed", (r) => counted(r) && inFlight--);

// With DETAIL=1, each view's commands and the time each took on the wire, for its last fresh read.
const detail = process.env["DETAIL"] === "1";
let answered = [];
page.on("requestfinished", (request) => {
  const name = /\/ipc\/(\w+)/.exec(request.url())?.[1];
  const timing = request.timing();
  if (detail && name && name !== "events") answered.push(`${name} ${(timing.responseEnd - timing.requestStart).toFixed(0)}`);
});

/** Milliseconds until `selector` is shown and nothing is in flight, after `start` ran. */
async function timed(start, selector) {
  const t0 = performance.now();
  await start();
  await page.locator(selector).first().waitFor({ state: "visible", timeout: 60_000 });
  while (inFlight > 0) await new Promise((r) => setTimeout(r, 2));
  return performance.now() - t0;
}

const go = (hash) => () => page.evaluate((h) => (window.location.hash = h), hash);
// Each view is opened from the settings, which ask for little, so every round draws the view afresh.
const views = [
  ["overview 7 天", "#/overview", ".hero-cards .value"],
  ["overview 30 天", "#/overview?window=30d", ".hero-cards .value"],
  ["overview 全部", "#/overview?window=all", ".hero-cards .value"],
  ["tasks", "#/tasks", ".task-name"],
  ["tasks by time accounted", "#/tasks?sort=accounted", ".task-name"],
  ["task search 内存", `#/tasks?q=${encodeURIComponent("内存")}`, ".task-name"],
  ["turns", "#/tasks?list=turns", ".turn-title"],
  ["projects", "#/tasks?list=projects", ".block .table-wrap tbody tr"],
  [`the biggest task`, `#/task/${biggestTask}`, ".table-wrap tbody tr"],
  [`the longest turn`, `#/turn/${longestTurn}`, ".steps tbody tr"],
];

const rows = [];
const firstOpen = await timed(() => page.goto(url), ".hero-cards .value");
const afterFirst = memory("VmRSS");
const median = (times) => times.sort((a, b) => a - b)[Math.floor(times.length / 2)];
for (const [name, hash, selector] of views) {
  const first = [];
  const again = [];
  for (let i = 0; i < rounds; i++) {
    // A reload on the settings page forgets the answers the page keeps, so the view is read afresh; opened a
    // second time from the settings, it may draw from what it kept.
    await go("#/settings")();
    await page.reload();
    await page.locator(".main h1").first().waitFor();
    while (inFlight > 0) await new Promise((r) => setTimeout(r, 2));
    answered = [];
    first.push(await timed(go(hash), selector));
    if (detail && i === rounds - 1) console.log(`${name}: ${answered.join(", ")}; peak ${memory("VmHWM").toFixed(0)} MB`);
    await timed(go("#/settings"), ".main h1");
    again.push(await timed(go(hash), selector));
  }
  rows.push([name, median(first), median(again)]);
}
const peak = memory("VmHWM");
await browser.close();
server.kill("SIGTERM");

console.log(`${turnCount} turns; median of ${rounds}, address change to rows on screen with nothing in flight`);
console.log(`| view | read afresh, ms | opened again, ms |\n|---|---:|---:|`);
console.log(`| first open (page load + overview 7 天) | ${firstOpen.toFixed(0)} | |`);
for (const [name, first, again] of rows) console.log(`| ${name} | ${first.toFixed(0)} | ${again.toFixed(0)} |`);
console.log(`\nruntally serve: ${afterFirst.toFixed(0)} MB after the first open, peak ${peak.toFixed(0)} MB after every view`);
