// Fails the build when dist/ is not exactly the set of files the native side embeds and serves: the page, the
// icon, one stylesheet, the main script and the window-control script. An extra chunk or a lost file would
// otherwise only show up as a broken window.
import { readdirSync, readFileSync } from "node:fs";
import { join, relative } from "node:path";

const dist = process.argv[2] ?? "dist";
const files = [];
(function walk(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) walk(path);
    else files.push(relative(dist, path).split("\\").join("/"));
  }
})(dist);

const expected = [
  ["index.html", /^index\.html$/],
  ["app-icon.png", /^app-icon\.png$/],
  ["stylesheet", /^assets\/[\w-]+-[\w-]{8}\.css$/],
  ["main script", /^assets\/index-[\w-]{8}\.js$/],
  ["window-control script", /^assets\/windowControls-[\w-]{8}\.js$/],
];
const problems = [];
for (const [name, pattern] of expected) {
  const matches = files.filter((f) => pattern.test(f));
  if (matches.length !== 1) problems.push(`${name}: expected one file, found ${matches.length}`);
}
const unexpected = files.filter((f) => !expected.some(([, pattern]) => pattern.test(f)));
if (unexpected.length) problems.push(`unexpected files: ${unexpected.join(", ")}`);

const html = readFileSync(join(dist, "index.html"), "utf8");
for (const needle of ['lang="zh-CN"', 'type="module"', 'rel="stylesheet"', 'href="/app-icon.png"']) {
  if (!html.includes(needle)) problems.push(`index.html lacks ${needle}`);
}
if (/https?:\/\//.test(html)) problems.push("index.html refers to an outside address");

if (problems.length) {
  console.error(`check-dist: ${problems.join("; ")}`);
  process.exit(1);
}
